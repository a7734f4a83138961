/*
 * Keeps channel logos as prepared files in a size-bounded folder, indexed by the library's logo
 * records. file() answers at once from m_files or the disk and calls want(), which uses the record
 * to decide whether a fetch is due and puts the address at the front of m_queue; pump() sends
 * requests while fewer than kInFlight are out, conditionally when a file exists. answered() deals
 * with 304s and failures directly, or hands the body to a thread-pool task that prepares and saves
 * it; prepared() records the result on the object's thread, trims the folder and emits logoReady.
 * Every path ends in finished(), which frees a slot and pumps again.
 */
#include "library/LogoCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace lumaro {

namespace {

qint64 httpDate(const QByteArray& text) {
    // HTTP dates are parsed as RFC 2822; anything unparsable gives -1.
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(text).trimmed(), Qt::RFC2822Date);
    return t.isValid() ? t.toSecsSinceEpoch() : -1;
}

bool fetchable(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses with a host are fetched.
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

qint64 logoFreshSecs(const HttpHeaders& headers, qint64 now, qint64 defaultSecs) {
    const QByteArray control = headerValue(headers, "Cache-Control").toLower();
    if (!control.isEmpty()) {
        qint64 maxAge = -1;
        for (QByteArray part : control.split(',')) {
            part = part.trimmed();
            // Either directive returns 0 at once, even beside a max-age: "max-age=600, no-cache"
            // gives 0.
            if (part == "no-store" || part == "no-cache")
                return 0;
            if (part.startsWith("max-age=")) {
                bool ok = false;
                const qint64 v = part.mid(8).trimmed().toLongLong(&ok);
                // A negative max-age counts as 0, an unparsable one is ignored, and a later
                // max-age replaces an earlier one.
                if (ok)
                    maxAge = std::max<qint64>(0, v);
            }
        }
        // A Cache-Control without a usable max-age falls through to Expires.
        if (maxAge >= 0)
            return maxAge;
    }
    const QByteArray expires = headerValue(headers, "Expires");
    if (!expires.isEmpty()) {
        const qint64 at = httpDate(expires);
        if (at < 0)
            return 0; // an invalid date means already expired
        const qint64 date = httpDate(headerValue(headers, "Date"));
        // Example: Expires at 12:10 and Date at 12:00 give 600 seconds; without a readable Date
        // the gap is measured from now, and an Expires in the past gives 0.
        return std::max<qint64>(0, at - (date >= 0 ? date : now));
    }
    return defaultSecs;
}

LogoCache::LogoCache(Services services, QObject* parent) : QObject(parent), m_services(std::move(services)) {
    if (!m_services.folder.isEmpty())
        QDir().mkpath(m_services.folder);
}

LogoCache::~LogoCache() = default;

qint64 LogoCache::now() const {
    return m_services.nowSecs ? m_services.nowSecs() : QDateTime::currentSecsSinceEpoch();
}

QString LogoCache::pathOf(const QString& name) const {
    // An empty name gives an empty path rather than the folder itself.
    return name.isEmpty() ? QString() : QDir(m_services.folder).filePath(name);
}

QString LogoCache::cachedFile(const QString& address) const {
    // Any entry already in m_files, even an empty one, is returned without checking the disk.
    const auto known = m_files.constFind(address);
    if (known != m_files.constEnd())
        return known.value();
    const std::optional<LogoRecord> record = m_services.library->logo(address);
    if (!record || record->file.isEmpty())
        return {};
    const QString path = pathOf(record->file);
    // A record whose file is no longer on disk counts as no logo.
    return QFileInfo::exists(path) ? path : QString();
}

QString LogoCache::file(const QString& address) {
    if (address.isEmpty())
        return {};
    auto known = m_files.constFind(address);
    if (known == m_files.constEnd()) {
        // The first look stores the disk answer (possibly empty) and asks for the logo; later
        // calls return the stored value until prepared() or trim() changes it.
        known = m_files.insert(address, cachedFile(address));
        want(address);
    }
    return known.value();
}

void LogoCache::want(const QString& address) {
    // Each address is considered once per cache object; without a folder nothing is ever fetched.
    if (m_asked.contains(address) || m_services.folder.isEmpty())
        return;
    m_asked.insert(address);
    if (!fetchable(address)) {
        // Addresses that are not http(s) with a host are counted as skipped and not considered
        // again this run.
        ++m_skipped;
        return;
    }
    const std::optional<LogoRecord> record = m_services.library->logo(address);
    const qint64 t = now();
    if (record) {
        if (!m_touched.contains(address)) {
            m_touched.insert(address);
            // Last use is written to the library once per address per run, not on every look.
            m_services.library->touchLogo(address, t);
        }
        const bool onDisk = !record->file.isEmpty() && QFileInfo::exists(pathOf(record->file));
        if (onDisk && record->expires > t)
            return; // fresh
        // A failed fetch is not retried until kRetryFailedSecs, a day, after it.
        if (record->failed && record->fetched + kRetryFailedSecs > t)
            return; // asked not long ago, without a usable answer
    }
    // Pushed to the front so the latest wish is sent first.
    m_queue.push_front(address);
    pump();
}

void LogoCache::pump() {
    while (m_inFlight < kInFlight && !m_queue.empty()) {
        const QString address = m_queue.front();
        m_queue.pop_front();
        HttpRequest request;
        request.address = address;
        request.connectMs = 5000;
        request.readMs = 10000;
        request.maxBodyBytes = kMaxDownloadBytes;
        const std::optional<LogoRecord> record = m_services.library->logo(address);
        // Validators are sent only when a file is there to fall back on; without one a 304 would
        // leave nothing to serve.
        if (record && !record->file.isEmpty() && QFileInfo::exists(pathOf(record->file))) {
            if (!record->etag.isEmpty())
                request.headers.append({"If-None-Match", record->etag.toLatin1()});
            if (!record->lastModified.isEmpty()) {
                const qint64 since = httpDate(record->lastModified.toLatin1());
                // A Last-Modified that does not parse, giving -1, sends no If-Modified-Since.
                if (since > 0)
                    request.ifModifiedSince = since;
            }
        }
        ++m_inFlight;
        m_services.http->request(
            request, m_guard.wrap([this, address](const HttpReply& reply) { answered(address, reply); }));
    }
}

void LogoCache::answered(const QString& address, const HttpReply& reply) {
    const qint64 t = now();
    std::optional<LogoRecord> record = m_services.library->logo(address);
    // A 304 is honoured only with a stored file: the record's expiry is renewed from the new
    // headers and the file stays.
    if (reply.status == 304 && record && !record->file.isEmpty()) {
        record->fetched = t;
        record->expires = t + logoFreshSecs(reply.headers, t, kDefaultFreshSecs);
        record->lastUsed = t;
        m_services.library->putLogo(*record);
        finished(address);
        return;
    }
    if (!reply.ok || reply.status != 200 || reply.body.isEmpty()) {
        // Served from the cache as long as a file is there; otherwise skipped until later.
        if (!record || record->file.isEmpty() || !QFileInfo::exists(pathOf(record->file))) {
            LogoRecord failed = record.value_or(LogoRecord{});
            failed.address = address;
            failed.failed = true;
            failed.fetched = t;
            failed.lastUsed = t;
            m_services.library->putLogo(failed);
            ++m_skipped;
        }
        finished(address);
        return;
    }
    // Prepared and written on a worker; the answer continues here, not at all once the cache is gone.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".png");
    const QString path = pathOf(name);
    auto promise = std::make_shared<QPromise<QByteArray>>();
    // With this as context, prepared() runs on the object's thread once the task finishes.
    promise->future().then(
        this, [this, address, reply](const QByteArray& image) { prepared(address, image, reply); });
    // The task captures copies of prepare, the body and the path, and no this.
    QThreadPool::globalInstance()->start([promise, prepare = m_services.prepare, body = reply.body, path] {
        promise->start();
        QByteArray image = prepare ? prepare(body) : QByteArray();
        if (!image.isEmpty()) {
            QSaveFile out(path);
            // QSaveFile replaces the target only on commit; any write failure clears image, which
            // prepared() then treats as no image.
            if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit())
                image.clear();
        }
        promise->addResult(image);
        promise->finish();
    });
}

void LogoCache::prepared(const QString& address, const QByteArray& image, const HttpReply& reply) {
    const qint64 t = now();
    LogoRecord record = m_services.library->logo(address).value_or(LogoRecord{});
    record.address = address;
    record.fetched = t;
    record.lastUsed = t;
    if (image.isEmpty()) {
        // No image (or none that could be stored): a file from before stays in use.
        if (record.file.isEmpty() || !QFileInfo::exists(pathOf(record.file))) {
            record.failed = true;
            ++m_skipped;
        }
        m_services.library->putLogo(record);
        finished(address);
        return;
    }
    record.file =
        QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex()) +
        QStringLiteral(".png");
    record.bytes = image.size();
    record.etag = QString::fromLatin1(headerValue(reply.headers, "ETag"));
    record.lastModified = QString::fromLatin1(headerValue(reply.headers, "Last-Modified"));
    record.expires = t + logoFreshSecs(reply.headers, t, kDefaultFreshSecs);
    record.failed = false;
    m_services.library->putLogo(record);
    const QString path = pathOf(record.file);
    m_files.insert(address, path);
    // trim() may remove the logo just written when the folder is over budget, so logoReady is
    // emitted only if m_files still holds its path.
    trim();
    if (m_files.value(address) == path)
        emit logoReady(address, path);
    finished(address);
}

void LogoCache::finished(const QString& address) {
    Q_UNUSED(address);
    --m_inFlight;
    pump();
}

void LogoCache::trim() {
    // Every record logosBeyond returns for the byte budget loses its file and its record; an
    // address already in m_files is set to empty so file() answers empty without asking again.
    for (const LogoRecord& old : m_services.library->logosBeyond(m_services.maxBytes)) {
        if (!old.file.isEmpty())
            QFile::remove(pathOf(old.file));
        m_services.library->removeLogo(old.address);
        if (m_files.contains(old.address))
            m_files.insert(old.address, QString());
    }
}

} // namespace lumaro
