/*
 * Builds the request the stream engine gets for an address. streamRequestFor takes the channel's
 * stored headers from a lookup and adds a desktop browser User-Agent when none is given.
 * engineRequestFor then sorts those headers into the engine's agent, referrer and extra lines, and
 * drops malformed names, values with control characters and any Host header. StreamHeaders keeps
 * its fields in the given order and matches names regardless of letter case, so set replaces a
 * field in place rather than appending a second copy.
 */
#include "playback/StreamRequest.h"

#include <QUrl>

namespace lumaro {

QString StreamHeaders::value(const QString& name) const {
    // A linear scan; if the list already holds duplicate names, the first one wins.
    for (const auto& f : fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return {};
}

bool StreamHeaders::contains(const QString& name) const {
    for (const auto& f : fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void StreamHeaders::set(const QString& name, const QString& value) {
    for (auto& f : fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0) {
            f.second = value;
            return;
        }
    }
    // A new name goes to the end, which keeps the order in which headers were given.
    fields.append({name, value});
}

QString desktopBrowserUserAgent() {
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/131.0.0.0 Safari/537.36");
}

StreamRequest streamRequestFor(const QString& address, const StreamHeaderLookup& lookup) {
    StreamRequest r;
    r.address = address;
    if (lookup)
        r.headers = lookup(address);
    // An empty User-Agent counts as absent and is replaced too.
    if (r.headers.value(QStringLiteral("User-Agent")).isEmpty())
        r.headers.set(QStringLiteral("User-Agent"), desktopBrowserUserAgent());
    return r;
}

bool isSafeHeaderValue(const QString& value) {
    // Rejects CR, LF, tab, every other C0 control and DEL; characters above 0x7F pass.
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

namespace {

// Only letters, digits, '-' and '_' are allowed, so an empty name or one containing a colon, space
// or line break is dropped.
bool isHeaderName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool isLocalhostName(const QString& host) {
    const QString h = host.toLower();
    return h == u"localhost" || h.endsWith(QLatin1String(".localhost"));
}

} // namespace

EngineRequest engineRequestFor(const StreamRequest& request) {
    EngineRequest out;
    out.address = request.address.trimmed();
    QUrl url(out.address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == u"http" || scheme == u"https";
    // Both spellings of the referrer header feed one field; when a name appears several times, the
    // last one given wins, and the same holds for User-Agent.
    for (const auto& [name, value] : request.headers.fields) {
        if (!isHeaderName(name) || !isSafeHeaderValue(value))
            continue;
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
            out.userAgent = value;
        else if (name.compare(QLatin1String("Referer"), Qt::CaseInsensitive) == 0 ||
                 name.compare(QLatin1String("Referrer"), Qt::CaseInsensitive) == 0)
            out.referrer = value;
        else if (name.compare(QLatin1String("Host"), Qt::CaseInsensitive) == 0)
            continue; // the Host header follows the address alone
        else
            out.headers << name + QStringLiteral(": ") + value;
    }
    if (web && url.isValid() && isLocalhostName(url.host())) {
        const QString host = url.port() >= 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
        // Placed ahead of the channel's own lines; any Host header from the channel was already
        // skipped above.
        out.headers.prepend(QStringLiteral("Host: ") + host);
        url.setHost(QStringLiteral("127.0.0.1"));
        out.address = url.toString(QUrl::FullyEncoded);
    }
    return out;
}

} // namespace lumaro
