/*
 * Implements the test fixture that runs a WebService in process with a clock the test controls.
 * Requests are fed straight to the service's routes without a socket. It also provides helpers for
 * link master queries, guest login, zip archives and INI answers. start replaces any running
 * service and must come before get, action or api, which use the stored service and port. rawHead
 * is the one helper that goes over a real TCP connection to that port.
 */
#include "ServiceFixture.h"

#include "Routes.h"

#include "common/Helpers.h"
#include "settings/BuildSettings.h"

#include <QFile>
#include <QUrl>

#include <zip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumaro::webservice::test {

std::string Answer::header(const char* name) const {
    const std::string* v = findHeader(headers, name);
    // A missing header reads as an empty string, the same as an empty value.
    return v ? *v : std::string();
}

void ServiceFixture::TearDown() {
    // A test that never called start has no service to stop.
    if (service)
        service->stop();
}

void ServiceFixture::start(ServiceConfig config) {
    // Calling start again stops the old service first, so one test can restart with another
    // configuration.
    if (service)
        service->stop();
    // Port 0 lets the system choose; the chosen port is read back after a successful start.
    config.port = 0;
    // The service reads its time from nowMs, so a test moves the service clock by changing nowMs.
    config.clock = [this] { return nowMs.load(); };
    service = std::make_unique<WebService>(config);
    QString error;
    ASSERT_TRUE(service->start(&error)) << error.toStdString();
    port = service->port();
}

Answer ServiceFixture::get(const std::string& target, const HeaderList& headers) {
    Request req;
    req.method = "GET";
    req.target = target;
    // path holds the decoded target, while target keeps the raw form a server would receive.
    req.path = decodePath(target);
    req.version = "HTTP/1.1";
    req.clientAddress = clientAddress;
    req.headers = headers;
    // A Host header naming the fixture's port is added only when the caller gave none.
    if (!findHeader(headers, "Host"))
        req.headers.emplace_back("Host", "127.0.0.1:" + std::to_string(port));
    Reply reply = service->routes().handle(req);
    Answer a;
    a.status = reply.status;
    a.headers = reply.headers;
    // Reply carries the content type separately, so it is added as a header for header() to find.
    if (!reply.contentType.empty())
        a.headers.emplace_back("Content-Type", reply.contentType);
    a.body = std::move(reply.body);
    if (reply.stream) {
        // Until the body is complete, or a paced stream would have to wait (the fixture does not).
        StreamStep step;
        // Each step appends to the body. The loop ends at any other step kind, or when a step asks
        // to wait, as a paced stream does, leaving only what was produced so far.
        do
            step = reply.stream(a.body);
        while (step.kind == StreamStep::More && step.waitMs == 0);
    } else if (!reply.filePath.empty()) {
        QFile f(QString::fromStdString(reply.filePath));
        // An unreadable file leaves the body as the reply gave it.
        if (f.open(QIODevice::ReadOnly))
            a.body = f.readAll().toStdString();
    }
    return a;
}

Answer ServiceFixture::action(const std::string& name, const std::string& extra, const std::string& sid) {
    std::string target = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26";
    if (!sid.empty())
        target += "&sid=" + sid;
    // extra is appended raw after the action name, so it must begin with "&".
    target += "&lang=de&swid=424242&action=" + name + extra;
    return get(target);
}

Answer ServiceFixture::api(const std::string& request, const std::string& extra, const std::string& sid) {
    return action("lumaro_api", "&request=" + request + extra, sid);
}

QString ServiceFixture::decode(const std::string& base64) {
    return QString::fromLatin1(QByteArray::fromBase64(QByteArray::fromStdString(base64)));
}

QString ServiceFixture::login(const QString& user, const QString& password) {
    const std::string data =
        "&data=&version=11.16.11.26&lang=de&swid=424242&username=" + HTTPEncode(user).toStdString() +
        "&password=" + HTTPEncode(password).toStdString();
    const Answer a = api("loginprog", data);
    EXPECT_EQ(a.status, 200);
    return decode(a.body);
}

std::string ServiceFixture::loginGuest() {
    const QString user = BuildSettings::guestUser();
    // The password is the base64 of the user name; mid(12) strips "welcome|sid=" and leaves the
    // session id.
    const QString answer = login(user, QString::fromLatin1(user.toLatin1().toBase64()));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("welcome|sid="))) << answer.toStdString();
    return answer.mid(12).toStdString();
}

// Turns a full address, such as one from the server list, into a target and a Host header of its
// authority, so the service sees the host that the address names.
Answer ServiceFixture::fetchAddress(const QString& address) {
    const QUrl url(address);
    std::string target = url.path(QUrl::FullyEncoded).toStdString();
    if (url.hasQuery())
        target += "?" + url.query(QUrl::FullyEncoded).toStdString();
    return get(target, {{"Host", url.authority().toStdString()}});
}

// Sends a real HTTP/1.0 request over loopback and reads until the server closes, so the status
// line and headers are exactly what the server writes.
std::string ServiceFixture::rawHead(const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, request.data(), request.size(), 0) == ssize_t(request.size())) {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                out.append(buf, std::size_t(n));
        }
    }
    ::close(fd);
    // Keeps everything up to and including the CRLF that ends the last header line, dropping the
    // blank line and the body.
    return out.substr(0, out.find("\r\n\r\n") + 2);
}

// Reads an in-memory zip into a map from name to bytes, and returns nullopt when the archive
// cannot be opened.
std::optional<QMap<QString, QByteArray>> unzip(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The final 0 tells libzip not to free the buffer, which stays owned by bytes.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src)
        return std::nullopt;
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening it.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!za) {
        // When opening fails, the source has to be freed here; on success, zip_close frees it.
        zip_source_free(src);
        return std::nullopt;
    }
    QMap<QString, QByteArray> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        // Sized from the entry's stat, so zip_fread can fill it exactly.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out.insert(QString::fromUtf8(st.name), data);
    }
    zip_close(za);
    return out;
}

// Splits on CRLF. A "[name]" line starts a section and "key=value" lines go into the latest
// section; lines before any section, or without a key, are ignored.
std::vector<IniSection> parseIni(const QString& text) {
    std::vector<IniSection> out;
    for (const QString& raw : text.split(QStringLiteral("\r\n"))) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            out.push_back({line.mid(1, line.size() - 2), {}});
        } else if (!line.isEmpty() && !out.empty()) {
            // eq > 0 skips lines with no "=" or an empty key. Only the first "=" splits, so a
            // value may contain more of them.
            const int eq = line.indexOf(u'=');
            if (eq > 0)
                out.back().values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
    }
    return out;
}

} // namespace lumaro::webservice::test
