/*
 * Looks up build-time settings by name. A set environment variable LUMARO_<NAME> takes precedence
 * over the generated table, and each result is cached in a process-wide, mutex-guarded hash until
 * reload clears it. The other accessors build on value and list: some return raw values, while
 * others compose lower-cased address prefixes and markers from several settings, appending the
 * application host's port through hostWithPort.
 */
#include "settings/BuildSettings.h"

#include "BuildConfig.h"

#include <QHash>
#include <QMutex>
#include <QUrl>

namespace lumaro::BuildSettings {
namespace {

struct Cache {
    // Both the lookups in value and the clear in reload take this mutex.
    QMutex mutex;
    QHash<QByteArray, QString> values;
};

Cache& cache() {
    // A function-local static, constructed once on first use.
    static Cache c;
    return c;
}

// Linear search by exact, case-sensitive name. An unknown name yields an empty string.
QString builtIn(const char* name) {
    for (const auto& e : generated::kBuildSettings) {
        if (qstrcmp(e.name, name) == 0)
            return QString::fromUtf8(reinterpret_cast<const char*>(e.value));
    }
    return {};
}

} // namespace

QString value(const char* name) {
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // Results are cached under the name as given, including empty results for unknown names. A
    // change to the environment after the first lookup has no effect until reload.
    const QByteArray key(name);
    auto it = c.values.constFind(key);
    if (it != c.values.constEnd())
        return *it;
    QString v;
    const QByteArray env = "LUMARO_" + key;
    if (qEnvironmentVariableIsSet(env.constData()))
        v = qEnvironmentVariable(env.constData());
    else
        v = builtIn(name);
    c.values.insert(key, v);
    return v;
}

QStringList list(const char* name) {
    QStringList out;
    // Splits on "|", trims each part and drops empty parts; for example, " a | |b" gives ["a",
    // "b"].
    for (const QString& part : value(name).split(u'|')) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

void reload() {
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.values.clear();
}

QString programVersion() {
    return QString::fromLatin1(generated::kProgramVersion);
}

int programMajorVersion() {
    bool ok = false;
    const int v = programVersion().section(u'.', 0, 0).toInt(&ok);
    return ok ? v : 11;
}

QString scriptsUrl() {
    QString s = value("SCRIPTS_URL");
    // Makes sure the base ends with "/". An empty setting becomes "/".
    if (!s.endsWith(u'/'))
        s += u'/';
    return s;
}

QString appHost() {
    return value("APP_HOST");
}
QString appHostBase() {
    return QStringLiteral("http://") + appHost() + u'/';
}
QString versionScript() {
    return value("VERSION_SCRIPT");
}
QString guestUser() {
    return value("GUEST_USER");
}
QString makerUrl() {
    return value("MAKER_URL");
}
QString copyrightLine() {
    return value("COPYRIGHT");
}

int scrambleKey() {
    bool ok = false;
    // Any value that does not parse as an integer gives 0.
    const int k = value("SCRAMBLE_KEY").toInt(&ok);
    return ok ? k : 0;
}

// The port is taken from after the last colon of appHost. For example, appHost "x:8080" with host
// "y" gives "y:8080". With ":80", a trailing colon, or no colon, host is returned unchanged.
QString hostWithPort(const QString& host) {
    const QString h = appHost();
    const int colon = h.lastIndexOf(u':');
    if (colon < 0)
        return host;
    const QString port = h.mid(colon + 1);
    if (port.isEmpty() || port == u"80")
        return host;
    return host + u':' + port;
}

QStringList tvStreamMarkers() {
    QStringList m;
    for (const QString& h : list("TV_STREAM_HOSTS"))
        m << h.toLower();
    m << QStringLiteral("_manifest.f4m");
    return m;
}

// Four prefixes on the VIVA host, a "/videos/" prefix for each of at most the first two MTV sites,
// and the media host's root. All of them are lower-cased after they are composed.
QStringList musicVideoMarkers() {
    const QString viva = QStringLiteral("http://") + hostWithPort(value("VIVA_HOST"));
    const QStringList sites = list("MTV_SITES");
    QStringList m{viva + QStringLiteral("/stars/player/"), viva + QStringLiteral("/videos/detail/id/"),
                  viva + QStringLiteral("/charts/viva-top"), viva + QStringLiteral("/musik/artists/")};
    for (int i = 0; i < 2 && i < sites.size(); ++i)
        m << QStringLiteral("http://") + hostWithPort(sites.at(i)) + QStringLiteral("/videos/");
    m << QStringLiteral("http://") + hostWithPort(value("MTVN_MEDIA_HOST")) + u'/';
    for (QString& s : m)
        s = s.toLower();
    return m;
}

QStringList mtvMediaIdMarkers() {
    // Every MTV site plus the API host, each behind the "mgid:uma:video:" prefix and lower-cased.
    QStringList hosts = list("MTV_SITES");
    hosts << value("MTVN_API_HOST");
    QStringList m;
    for (const QString& h : hosts)
        m << (QStringLiteral("mgid:uma:video:") + h).toLower();
    return m;
}

QStringList ownerMarkers() {
    QStringList m;
    for (const QString& w : list("OWNER_MARKERS"))
        m << w.toLower();
    return m;
}

QString relayAdMarker() {
    return (hostWithPort(value("RELAY_HOST")) + QStringLiteral("/api/ads/")).toLower();
}
QString relayApiMarker() {
    return (hostWithPort(value("RELAY_HOST")) + QStringLiteral("/api")).toLower();
}
QString relaySite() {
    return value("RELAY_SITE").toLower();
}
QString livePortalPrefix() {
    return (QStringLiteral("http://www.") + value("LIVE_PORTAL") + u'.').toLower();
}
QString livePortalWord() {
    return value("LIVE_PORTAL").toLower();
}
QString adHost() {
    return value("AD_HOST").toLower();
}

QStringList flashPlayerPages() {
    return {(QStringLiteral("http://") + hostWithPort(value("FLASH_HOST")) + u'/').toLower(),
            (QStringLiteral("http://") + hostWithPort(value("FLASH_MAKER_HOST")) +
             QStringLiteral("/go/getflashplayer"))
                .toLower()};
}

QString tvPortalMarker() {
    // Unlike the markers above, this one keeps the setting's case.
    return value("TV_PORTAL") + u'.';
}

} // namespace lumaro::BuildSettings
