/*
 * Fetches http and https resources over one reused libcurl easy handle, run through a multi handle
 * so a cancel flag can end it, or through curl_easy_perform when no multi handle exists. get and
 * getToFile each build a Sink that points at a buffer or a file, and Impl::perform then sets the
 * per-request options, attaches onBody and onHeader, runs the transfer and records lastStatus.
 * Options that hold for every request are set once in the constructor: cookies, redirects,
 * protocols and encoding. Request fields are rebuilt into a curl_slist only when setRequestHeaders
 * changes them.
 */
#include "platform/CurlHttpClient.h"

#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace lumaro {

namespace {

// curl_global_init must run once per process before any easy handle is made and is not
// thread-safe, so call_once guards it for every constructor.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body of the current transfer goes; the body of an error status is dropped. (The bodies of
// redirects that are followed never reach it.)
struct Sink {
    // Needed by dropBody, which reads the status of the answer that is arriving at that moment.
    CURL* handle = nullptr;
    QByteArray* buffer = nullptr;
    QFile* file = nullptr;
    bool writeFailed = false;
    qint64 maxBytes = 0; // above 0: more ends the transfer
    // Counts every byte of a non-error answer, even after a file write has failed, so the limit
    // check here and in perform sees the full size.
    qint64 received = 0;

    bool dropBody() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code >= 400;
    }
};

// Returning n tells curl the chunk was taken, and any other value ends the transfer. Example: with
// maxBytes 1000 and two 600-byte chunks, the first is stored (received 600) and the second makes
// received 1200 > 1000, so 0 is returned and that chunk is never stored.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    auto* sink = static_cast<Sink*>(user);
    if (sink->dropBody())
        return n;
    sink->received += qint64(n);
    if (sink->maxBytes > 0 && sink->received > sink->maxBytes)
        return 0; // curl ends the transfer with a write error
    if (sink->buffer) {
        sink->buffer->append(data, qsizetype(n));
    } else if (sink->file && !sink->writeFailed) {
        if (sink->file->write(data, qint64(n)) != qint64(n))
            sink->writeFailed = true;
    }
    return n;
}

// Collects the fields of each answer; a status line starts a new answer (redirects, 100 Continue), so the
// last answer's fields remain.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    auto* fields = static_cast<HttpHeaders*>(user);
    // trimmed drops the CRLF, so the blank line that ends each header block becomes empty and
    // fails the colon test below.
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        fields->clear();
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    // colon <= 0 skips the blank line and lines with no name. After kMaxAnswerFields fields, later
    // fields are ignored, but n is still returned so the transfer goes on.
    if (colon <= 0 || fields->size() >= CurlHttpClient::kMaxAnswerFields)
        return n;
    fields->append({line.left(std::min<qsizetype>(colon, CurlHttpClient::kMaxFieldBytes)).trimmed(),
                    line.mid(colon + 1).trimmed().left(CurlHttpClient::kMaxFieldBytes)});
    return n;
}

// Rejects a field whose CR, LF or NUL, or a colon, space or tab in the name, would split or garble
// the line curl sends; an empty name is rejected too.
bool usableField(const QByteArray& name, const QByteArray& value) {
    const auto breaks = [](const QByteArray& b) {
        return b.contains('\r') || b.contains('\n') || b.contains('\0');
    };
    return !name.isEmpty() && !breaks(name) && !breaks(value) && !name.contains(':') && !name.contains(' ') &&
           !name.contains('\t');
}

} // namespace

struct CurlHttpClient::Impl {
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    // Not owned; a null pointer means the transfer can never be cancelled.
    const std::atomic<bool>* cancel = nullptr;
    curl_slist* headers = nullptr;
    HttpHeaders extra;
    HttpHeaders answerFields;
    QByteArray userAgent;
    long connectMs = 10000;
    long readMs = 10000;
    qint64 ifModifiedSince = 0;
    qint64 maxBodyBytes = 0;
    int lastStatus = 0;

    CURLcode perform(const QString& address, Sink& sink) {
        const QByteArray url = address.toUtf8();
        sink.handle = handle;
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.constData());
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
        // The read time-out is applied as a low-speed rule: under 1 byte per second for readMs
        // rounded up to whole seconds ends the transfer. Example: 2500 ms gives (2500+999)/1000 =
        // 3 s, and 1 ms gives 1 s.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, (readMs + 999) / 1000));
        // Options persist on the reused handle, so the time condition is set or cleared on every
        // request, or an older If-Modified-Since would leak into the next one.
        if (ifModifiedSince > 0) {
            curl_easy_setopt(handle, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_IFMODSINCE));
            curl_easy_setopt(handle, CURLOPT_TIMEVALUE_LARGE, curl_off_t(ifModifiedSince));
        } else {
            curl_easy_setopt(handle, CURLOPT_TIMECONDITION, long(CURL_TIMECOND_NONE));
            curl_easy_setopt(handle, CURLOPT_TIMEVALUE_LARGE, curl_off_t(0));
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
        // Cleared before the transfer so a request that gets no answer reports no fields from the
        // previous request.
        answerFields.clear();
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answerFields);

        const CURLcode rc = multi ? performMulti() : curl_easy_perform(handle);
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        lastStatus = int(code);
        // The sink lives in the caller's frame, so these pointers are cleared before it goes out
        // of scope.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, nullptr);
        if (lastStatus == 0)
            answerFields.clear();
        // A cancelled transfer or one over the body limit reports status 0, so callers treat it as
        // having no answer even when a status line arrived.
        if (rc == CURLE_ABORTED_BY_CALLBACK || (sink.maxBytes > 0 && sink.received > sink.maxBytes))
            lastStatus = 0;
        return rc;
    }

    // The client's Accept field unless the caller gives its own, then the caller's fields.
    void buildFields() {
        // The old list is freed and the new one is handed to the handle again, because the handle
        // keeps a pointer to the list.
        curl_slist_free_all(headers);
        headers = nullptr;
        if (headerValue(extra, "Accept").isEmpty())
            headers = curl_slist_append(headers, (QByteArray("Accept: ") + kAccept).constData());
        for (const auto& [name, value] : extra) {
            // "Name;" sends a field with an empty value; "Name:" would drop it.
            const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
            headers = curl_slist_append(headers, line.constData());
        }
        if (handle)
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    }

    bool cancelled() const { return cancel && cancel->load(); }

    // The transfer on the multi handle, polled so that the cancel flag is seen within kCancelPollMs.
    CURLcode performMulti() {
        // If the handle cannot be added, nothing is transferred and CURLE_FAILED_INIT is returned.
        if (curl_multi_add_handle(multi, handle) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode rc = CURLE_OK;
        bool done = false;
        while (!done) {
            if (cancelled()) {
                rc = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            // Every queued message is drained, but only the DONE message for this handle ends the
            // loop and gives the result.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle) {
                    rc = msg->data.result;
                    done = true;
                }
            }
            // No transfers running and no DONE message means the transfer vanished, which is
            // reported as a receive error.
            if (!done && running == 0) {
                rc = CURLE_RECV_ERROR;
                break;
            }
            // Sleeps at most kCancelPollMs or until there is socket activity, which bounds how
            // long a set cancel flag goes unseen.
            if (!done)
                curl_multi_poll(multi, nullptr, 0, CurlHttpClient::kCancelPollMs, nullptr);
        }
        // Reached on every path that added the handle, so the next perform can add it again.
        curl_multi_remove_handle(multi, handle);
        return rc;
    }
};

CurlHttpClient::CurlHttpClient() : d(std::make_unique<Impl>()) {
    initCurlOnce();
    // If multi is null, perform falls back to curl_easy_perform. If handle is null, no options are
    // set and every request fails.
    d->handle = curl_easy_init();
    d->multi = curl_multi_init();
    if (!d->handle)
        return;
    d->buildFields();
    CURL* h = d->handle;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // An empty cookie file name turns on libcurl's in-memory cookie engine without reading any
    // file.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, kAcceptEncoding);
}

CurlHttpClient::~CurlHttpClient() {
    if (d->handle)
        curl_easy_cleanup(d->handle);
    if (d->multi)
        curl_multi_cleanup(d->multi);
    curl_slist_free_all(d->headers);
}

void CurlHttpClient::setUserAgent(const QString& agent) {
    d->userAgent = agent.toUtf8();
}

QString CurlHttpClient::userAgent() const {
    return QString::fromUtf8(d->userAgent);
}

void CurlHttpClient::setTimeouts(int connectMs, int readMs) {
    d->connectMs = std::max(1, connectMs);
    d->readMs = std::max(1, readMs);
}

void CurlHttpClient::setIfModifiedSince(qint64 secondsSinceEpoch) {
    d->ifModifiedSince = std::max<qint64>(0, secondsSinceEpoch);
}

qint64 CurlHttpClient::ifModifiedSince() const {
    return d->ifModifiedSince;
}

// Unusable fields are dropped before the comparison, so repeating the same set does not rebuild
// the curl_slist.
void CurlHttpClient::setRequestHeaders(const HttpHeaders& headers) {
    HttpHeaders usable;
    for (const auto& [name, value] : headers) {
        if (usableField(name, value))
            usable.append({name, value});
    }
    if (usable == d->extra)
        return;
    d->extra = usable;
    d->buildFields();
}

void CurlHttpClient::setMaxBodyBytes(qint64 bytes) {
    d->maxBodyBytes = std::max<qint64>(0, bytes);
}

HttpHeaders CurlHttpClient::lastHeaders() const {
    return d->answerFields;
}

QByteArray CurlHttpClient::get(const QString& address) {
    // Reset first, so the early return for a missing handle reports status 0.
    d->lastStatus = 0;
    if (!d->handle)
        return {};
    QByteArray body;
    Sink sink;
    sink.buffer = &body;
    sink.maxBytes = d->maxBodyBytes;
    // An error status yields an empty array, and so does CURLE_WRITE_ERROR from the body limit.
    if (d->perform(address, sink) != CURLE_OK || d->lastStatus >= 400)
        return {};
    return body;
}

bool CurlHttpClient::getToFile(const QString& address, const QString& path) {
    d->lastStatus = 0;
    // The target is opened and truncated before the handle is checked, so with no handle it is
    // left empty and false is returned.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (!d->handle)
        return false;
    Sink sink;
    sink.file = &file;
    sink.maxBytes = d->maxBodyBytes;
    const CURLcode rc = d->perform(address, sink);
    // dropBody keeps an error answer's body out of the file; the resize leaves the file empty in
    // that case.
    if (d->lastStatus >= 400)
        file.resize(0);
    const bool flushed = file.flush();
    file.close();
    // An error status with CURLE_OK still returns true with an empty file, so callers tell the two
    // apart by lastStatus.
    return rc == CURLE_OK && !sink.writeFailed && flushed;
}

int CurlHttpClient::lastStatus() const {
    return d->lastStatus;
}

// Not owned; it is read during every transfer, so it must outlive every request made while it is
// set.
void CurlHttpClient::setCancelFlag(const std::atomic<bool>* flag) {
    d->cancel = flag;
}

} // namespace lumaro
