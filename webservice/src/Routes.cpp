/*
 * Answers the service's GET and HEAD requests. handle checks the method, and dispatch tries the
 * added RouteHandlers first. builtIn then tries the catalogue's media hosts, then static files,
 * then the page table. "/linkmaster.php" forwards by its "action" parameter to the action table,
 * and "lumaro_api" forwards by "request" to the request table, with run checking each route's
 * required parameters and optional override. prepare must succeed before requests are handled: it
 * loads the data folder, catalogue, guide, templates, download archive, session store and
 * guest-token key, which the handlers then share. A BadRequest thrown anywhere becomes a 400
 * answer, and every reply passes through the finishers.
 */
#include "Routes.h"

#include "DemoCatalogue.h"
#include "GuestTokens.h"
#include "HttpDate.h"
#include "LoginRateLimiter.h"
#include "MemorySessionStore.h"
#include "PageTemplates.h"
#include "PlaylistCatalogue.h"
#include "PngImage.h"
#include "RedisSessionStore.h"
#include "SessionStore.h"
#include "TvGuide.h"
#include "XmltvSource.h"
#include "ZipArchive.h"

#include "settings/BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace lumaro::webservice {

namespace {

// Requests are answered on several threads: each thread keeps its own compiled regular expressions.
const char* const kTextType = "text/plain; charset=utf-8";
const char* const kHtmlType = "text/html; charset=utf-8";

// Templates every start needs, from the data folder's pages/.
const QStringList kPageNames{QStringLiteral("welcome"),     QStringLiteral("wait"),
                             QStringLiteral("closeextern"), QStringLiteral("tv"),
                             QStringLiteral("paper"),       QStringLiteral("music"),
                             QStringLiteral("help"),        QStringLiteral("account"),
                             QStringLiteral("homepage"),    QStringLiteral("updatelist")};

// The only module names welcomePage and waitPage accept; any other name is answered 400.
const QStringList kModules{QStringLiteral("tv"), QStringLiteral("webcam"), QStringLiteral("news"),
                           QStringLiteral("music")};

// Both conversions treat std::string as UTF-8, the form parameters and answer bodies take here.
QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string ss(const QString& s) {
    return s.toUtf8().toStdString();
}

// The whole value is decoded in one stateless pass. Invalid UTF-8 fails, and so does text
// containing U+0000.
bool isUtf8(const std::string& s) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(s.data(), qsizetype(s.size())));
    return !decoder.hasError() && !text.contains(QChar(0));
}

// The 8-bit Base64 form of an answer: one byte per character.
std::string base64(const QString& text) {
    return text.toLatin1().toBase64().toStdString();
}

// Parts are compared as numbers, and a missing part counts as 0: "1.2" equals "1.2.0", "1.10" is
// above "1.9", and a non-numeric part reads as 0.
int compareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.split(u'.'), pb = b.split(u'.');
    for (int i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const int x = i < pa.size() ? pa.at(i).toInt() : 0;
        const int y = i < pb.size() ? pb.at(i).toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The interface texts in both languages.
struct Text {
    const char* key;
    const char* de;
    const char* en;
};
const Text kTexts[] = {
    {"title.tv", "Fernsehen", "TV"},
    {"text.tv", "Wähle links ein Land und einen Sender; ein Doppelklick startet die Wiedergabe.",
     "Choose a country and a station on the left; a double-click starts it."},
    {"title.news", "Zeitungen", "Newspapers"},
    {"text.news", "Wähle links eine Zeitung, um sie hier zu lesen.",
     "Choose a newspaper on the left to read it here."},
    {"title.webcam", "Webcams", "Webcams"},
    {"text.webcam", "Wähle links eine Webcam, um ihr aktuelles Bild zu sehen.",
     "Choose a webcam on the left to see its current picture."},
    {"title.music", "Musikvideos", "Music videos"},
    {"text.music", "Wähle links ein Musikvideo, um es hier abzuspielen.",
     "Choose a music video on the left to play it here."},
    {"title.start", "Willkommen", "Welcome"},
    {"text.start", "Fernsehen, Zeitungen, Webcams und Musikvideos in einem Fenster.",
     "TV, newspapers, webcams and music videos in one window."},
    {"welcome.guest", "Angemeldet als Gast", "Signed in as guest"},
    {"welcome.none", "Nicht angemeldet", "Not signed in"},
    {"account.in", "Angemeldet", "Signed in"},
    {"account.out", "Nicht angemeldet", "Not signed in"},
};

// Linear search of kTexts. An unknown key gives an empty text, so a module with no entry gets an
// empty title.
QString text(std::string_view key, bool german) {
    for (const Text& t : kTexts)
        if (key == t.key)
            return QString::fromUtf8(german ? t.de : t.en);
    return {};
}

// Texts of the idle page of a player view (German unless another language is asked for).
QHash<QString, QString> welcomeTexts(const QString& module, const QString& lng, bool loggedIn) {
    // Only an empty code or "de" gives German; any other two-letter code gives English.
    const bool de = lng.isEmpty() || lng == u"de";
    const std::string name = module.isEmpty() ? std::string("start") : module.toStdString();
    // Example: module "tv" with lng "en" gives title "TV" and lang "en"; an empty module gives
    // "start" and the welcome title.
    return {{QStringLiteral("module"), module.isEmpty() ? QStringLiteral("start") : module},
            {QStringLiteral("lang"), de ? QStringLiteral("de") : QStringLiteral("en")},
            {QStringLiteral("title"), text("title." + name, de)},
            {QStringLiteral("text"), text("text." + name, de)},
            {QStringLiteral("sessiontext"), text(loggedIn ? "welcome.guest" : "welcome.none", de)}};
}

} // namespace

// The state behind Routes. The constructor sets config and builds tables; prepare fills the rest,
// and handlers only read it, apart from the session store and the limiter they call.
struct Routes::Impl {
    ServiceConfig config;
    std::vector<RouteHandler> handlers; // tried in order before the built-in routes
    int port = 0;
    // Filled by prepare: a public URL without a port gives its scheme's default (443 for https,
    // else 80).
    int mediaPort = 0; // the port in media addresses: the public URL's, else the one listened on
    QString dataDir;   // canonical
    QString staticDir; // canonical
    // The static files, read once at start (a handful of small files).
    struct StaticFile {
        std::string body;
        const char* type;
    };
    QHash<QString, StaticFile> staticFiles;
    // Hosts of the music videos addressed by media id, and the sites those ids may name (lower case).
    QString mediaHost;
    QStringList musicSites;
    void loadStatic();
    std::optional<DemoCatalogue> catalogue;
    std::optional<TvGuide> guide;
    std::unique_ptr<XmltvSource> xmltv; // --xmltv: the guide from files instead of the made-up one
    QByteArray dataFileBody;            // the download's answer body
    QString dataFileType;
    PageTemplates pages;
    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<GuestTokens> guests;
    std::optional<LoginRateLimiter> loginLimiter;
    QString latestVersion;
    QDateTime catalogueDate;
    std::mutex logMutex;
    // Run by handle on each reply, after the status and the default error body are set.
    std::vector<std::function<void(Reply&)>> finishers;

    // The dispatch table.
    using Handler = void (Impl::*)(const RouteCall&, Reply&);
    struct Route {
        QStringList required;
        Handler handler;
        RouteOverride override;
    };
    // Indexed by int(RouteTable): pages by path, actions by "action", requests by "request".
    QHash<QString, Route> tables[3]; // by RouteTable
    void buildTables();
    void run(RouteTable table, const QString& name, const Request& http, const Query& query, Reply& res);

    // A configured clock replaces the wall clock, so every time check in the handlers follows it.
    qint64 now() const { return config.clock ? config.clock() : QDateTime::currentMSecsSinceEpoch(); }

    QString selfUrl() const {
        if (!config.publicUrl.isEmpty())
            return config.publicUrl;
        QString host = config.bindAddress;
        if (host == u"0.0.0.0" || host == u"::")
            host = QStringLiteral("127.0.0.1");
        if (host.contains(u':'))
            host = u'[' + host + u']';
        return QStringLiteral("http://%1:%2/").arg(host).arg(port);
    }

    bool prepare(QString* error);

    // A session's state: guest sessions from their signed id and the set of ended ones, other sessions
    // from the store. Touch keeps a stored session alive; End ends it (and answers the state before).
    using Use = SessionUse;
    SessionStore::State sessionState(const QString& sid, Use use);
    void dispatch(const Request& req, Reply& res);
    void builtIn(const Request& req, const QString& host, const QString& path, const Query& query,
                 Reply& res);
    bool serveMedia(const QString& host, const QString& path, const Query& req, Reply& res);
    void serveStatic(const QString& name, Reply& res);
    // Pages.
    void linkMaster(const RouteCall& c, Reply& res);
    void versionQuery(const RouteCall& c, Reply& res);
    void welcomePage(const RouteCall& c, Reply& res);
    void waitPage(const RouteCall& c, Reply& res);
    void closeExternPage(const RouteCall& c, Reply& res);
    void homePage(const RouteCall& c, Reply& res);
    // Link-master actions.
    void api(const RouteCall& c, Reply& res);
    void dataFile(const RouteCall& c, Reply& res);
    void mediaLink(const RouteCall& c, Reply& res);
    void updateListPage(const RouteCall& c, Reply& res);
    void helpPage(const RouteCall& c, Reply& res);
    void homePageAction(const RouteCall& c, Reply& res);
    void accountPage(const RouteCall& c, Reply& res);
    // Requests of lumaro_api.
    void serverList(const RouteCall& c, Reply& res);
    void login(const RouteCall& c, Reply& res);
    void homeCountry(const RouteCall& c, Reply& res);
    void keepAlive(const RouteCall& c, Reply& res);
    void logout(const RouteCall& c, Reply& res);
    void guideAnswer(const RouteCall& c, Reply& res);
    void page(Reply& res, const QString& name, const QString& language, QHash<QString, QString> values);
    void mediaPage(const MediaItem& item, const QString& kind, const QString& site, Reply& res);

    // Parameters: optional ones return an empty text when absent; required ones throw BadRequest.
    static QString param(const Query& req, const char* name) {
        const std::string* found = req.find(name);
        if (!found)
            return {};
        const std::string& v = *found;
        // Parameters that are not valid UTF-8 are refused before any handler sees them.
        if (!isUtf8(v))
            throw BadRequest{QStringLiteral("%1 is not valid UTF-8").arg(QLatin1String(name))};
        return qs(v);
    }
    static QString required(const Query& req, const char* name) {
        // A present but empty value, such as "sid=", counts as missing.
        const QString v = param(req, name);
        if (v.isEmpty())
            throw BadRequest{QStringLiteral("missing %1").arg(QLatin1String(name))};
        return v;
    }
    static QString checked(const Query& req, const char* name, const QRegularExpression& re) {
        const QString v = param(req, name);
        // An absent or empty value passes unchecked; only a present value must match the pattern.
        if (!v.isEmpty() && !re.match(v).hasMatch())
            throw BadRequest{QStringLiteral("malformed %1").arg(QLatin1String(name))};
        return v;
    }
    static QString sessionId(const Query& req) {
        const QString sid = param(req, "sid");
        // An empty sid is allowed and means no session; a present one must be well formed or the
        // request is answered 400.
        if (!sid.isEmpty() && !SessionStore::isWellFormedId(sid))
            throw BadRequest{QStringLiteral("malformed sid")};
        return sid;
    }
    static QString language(const Query& req, const char* name) {
        static thread_local const QRegularExpression re(QStringLiteral("^[a-z]{2}$"));
        return checked(req, name, re);
    }
};

// The steps run in order: the canonical data folder before the static files, the catalogue before
// playlists, guide, templates and archive, and the session store before its shared key. The first
// failure sets the message and stops.
bool Routes::Impl::prepare(QString* error) {
    auto fail = [&](const QString& m) {
        if (error)
            *error = m;
        return false;
    };
    const QString dir = config.dataDir.isEmpty() ? defaultDataDir() : config.dataDir;
    const QFileInfo info(dir);
    if (dir.isEmpty() || !info.isDir())
        return fail(QStringLiteral("data folder not found: %1").arg(dir));
    dataDir = info.canonicalFilePath();
    // staticDir is empty when the folder has no static subfolder, and loadStatic then loads
    // nothing.
    staticDir = QFileInfo(dataDir + QStringLiteral("/static")).canonicalFilePath();
    loadStatic();
    mediaHost = BuildSettings::value("MTVN_MEDIA_HOST").toLower();
    musicSites.clear();
    for (const QString& site : BuildSettings::list("MTV_SITES"))
        musicSites << site.toLower();
    // The API host is accepted as a media-id site beside the listed sites.
    musicSites << BuildSettings::value("MTVN_API_HOST").toLower();

    DemoCatalogue::Options options;
    const QUrl publicUrl(config.publicUrl);
    mediaPort = config.publicUrl.isEmpty() ? port : publicUrl.port(publicUrl.scheme() == u"https" ? 443 : 80);
    options.port = mediaPort;
    options.fewStations = config.fewStations;
    QString message;
    catalogue = DemoCatalogue::fromFile(dataDir + QStringLiteral("/catalogue.json"), options, &message);
    if (!catalogue)
        return fail(message);
    if (!config.m3uFiles.isEmpty()) {
        // With m3uExtra the catalogue's entries are passed in so the playlists add to them;
        // otherwise an empty list is passed.
        const auto streams = loadPlaylistStations(
            config.m3uFiles, config.m3uExtra ? catalogue->entries() : StationList{}, &message);
        if (!streams)
            return fail(message);
        catalogue->addStreams(streams->entries, streams->tvgIds, config.m3uExtra);
        for (const QString& line : streams->summary)
            std::fprintf(stderr, "lumaro-webservice: %s\n", line.toLocal8Bit().constData());
    }
    guide.emplace(catalogue->tvStationNames());
    if (!config.xmltvFiles.isEmpty()) {
        // The lambda gives XmltvSource the same clock as now(), configured or real.
        xmltv = std::make_unique<XmltvSource>(config.xmltvFiles, guideStations(*catalogue),
                                              [this] { return now(); });
        if (!xmltv->load(&message))
            return fail(message);
        for (const QString& line : xmltv->summary())
            std::fprintf(stderr, "lumaro-webservice: %s\n", line.toLocal8Bit().constData());
    }

    // Extra media items may name their own page templates; those are loaded as well, each name
    // once.
    QStringList names = kPageNames;
    for (const MediaItem& m : catalogue->media())
        if (m.kind == MediaItem::Kind::Extra && !m.page.isEmpty() && !names.contains(m.page))
            names << m.page;
    if (!pages.load(dataDir + QStringLiteral("/pages"), names, &message))
        return fail(message);

    const QByteArray dat = catalogue->fileBytes();
    std::optional<QByteArray> zip;
    dataFileType = QStringLiteral("application/zip");
    // The download's body depends on dataFileMode. Every mode but NotZip builds an archive; NotZip
    // answers an HTML page and switches the type to HTML.
    switch (config.dataFileMode) {
    case DataFileMode::Zip:
        zip = buildZip({{QStringLiteral("lumaro.dat"), dat}}, &message);
        break;
    case DataFileMode::NoDataFile:
        zip =
            buildZip({{QStringLiteral("liesmich.txt"), QByteArray("Die Senderliste folgt.\r\n")}}, &message);
        break;
    case DataFileMode::Traversal:
        zip =
            buildZip({{QStringLiteral("lumaro.dat"), dat}, {QStringLiteral("../evil"), QByteArray("evil\n")}},
                     &message);
        break;
    case DataFileMode::TraversalOnly:
        zip = buildZip({{QStringLiteral("../lumaro.dat"), dat}}, &message);
        break;
    case DataFileMode::NotZip:
        zip = QByteArray("<html><body><p>Die Senderliste ist gerade nicht erreichbar.</p></body></html>\n");
        dataFileType = QString::fromLatin1(kHtmlType);
        break;
    }
    if (!zip)
        return fail(QStringLiteral("cannot build the catalogue archive: %1").arg(message));
    dataFileBody = *zip;

    SessionStore::Limits limits;
    // The seconds are widened to qint64 before multiplying, so large values do not overflow int.
    limits.timeoutMs = qint64(config.sessionTimeoutSec) * 1000;
    limits.maxSessions = config.maxSessions;
    limits.activeMs = qint64(config.sessionActiveSec) * 1000;
    if (config.sessionStore.isEmpty()) {
        sessions = std::make_unique<MemorySessionStore>(limits);
    } else {
        sessions = RedisSessionStore::connect(config.sessionStore, limits, &message);
        if (!sessions)
            return fail(message);
    }
    // The key file takes precedence. With a shared store, the store's key is used (the first
    // instance's candidate), so every instance accepts the others' guest ids. With neither, a new
    // random key is made at each start and earlier guest ids are no longer recognised.
    std::optional<QByteArray> key;
    if (!config.sessionKeyFile.isEmpty()) {
        key = GuestTokens::loadOrCreateKey(config.sessionKeyFile, &message);
        if (!key)
            return fail(message);
    } else if (!config.sessionStore.isEmpty()) {
        key = sessions->sharedKey(GuestTokens::randomKey());
        if (!key)
            return fail(QStringLiteral("the session store %1 keeps no session key").arg(config.sessionStore));
    } else {
        key = GuestTokens::randomKey();
    }
    guests = std::make_unique<GuestTokens>(*key, qint64(config.guestLifetimeSec) * 1000);
    loginLimiter.emplace(config.loginsPerMinute);
    latestVersion = config.latestVersion.isEmpty() ? BuildSettings::programVersion() : config.latestVersion;
    catalogueDate = config.catalogueDate.isValid() ? config.catalogueDate.toUTC() : defaultCatalogueDate();
    // Milliseconds are dropped so Last-Modified and If-Modified-Since compare at whole seconds.
    // 12:00:00.750 becomes 12:00:00, so a client returning "12:00:00" gets 304 in dataFile.
    catalogueDate.setTime(
        QTime(catalogueDate.time().hour(), catalogueDate.time().minute(), catalogueDate.time().second()));
    return true;
}

SessionStore::State Routes::Impl::sessionState(const QString& sid, Use use) {
    using State = SessionStore::State;
    const qint64 t = now();
    // An id for which issuedMs yields an issue time is a guest id and is only ever Alive or Ended,
    // never Unknown. Touch does not extend it; End records it in the store until the id's expiry.
    if (const auto issued = guests->issuedMs(sid, t)) {
        if (use == Use::End)
            return sessions->endGuest(sid, guests->expiresMs(*issued), t) ? State::Ended : State::Alive;
        return sessions->isGuestEnded(sid, t) ? State::Ended : State::Alive;
    }
    switch (use) {
    case Use::Touch:
        return sessions->touch(sid, t);
    case Use::End:
        return sessions->end(sid, t);
    case Use::Look:
        break;
    }
    // Look only reads: a missing session is Unknown, and a stored but ended one is Ended.
    const auto session = sessions->get(sid, t);
    return !session ? State::Unknown : session->ended ? State::Ended : State::Alive;
}

void Routes::Impl::page(Reply& res, const QString& name, const QString& language,
                        QHash<QString, QString> values) {
    values.insert(QStringLiteral("version"), latestVersion);
    values.insert(QStringLiteral("copyright"), BuildSettings::copyrightLine());
    res.status = 200;
    res.setContent(ss(pages.render(name, language, values)), kHtmlType);
}

void Routes::Impl::dispatch(const Request& req, Reply& res) {
    const QString host = qs(req.host());
    const QString path = qs(req.path);
    try {
        // The first added handler that returns a reply wins, and the built-in routes are skipped.
        for (const RouteHandler& h : handlers) {
            if (std::optional<Reply> r = h(req)) {
                res = std::move(*r);
                return;
            }
        }
        const Query query(req.target);
        builtIn(req, host, path, query, res);
    } catch (const BadRequest& e) {
        // A BadRequest from any handler replaces the whole reply, headers already set included,
        // with a 400 text answer.
        res = Reply();
        res.status = 400;
        res.setContent(ss(QStringLiteral("bad request: ") + e.reason + u'\n'), kTextType);
    }
}

void Routes::Impl::builtIn(const Request& req, const QString& host, const QString& path, const Query& query,
                           Reply& res) {
    // Media hosts come first, so a catalogued host's path is never taken for a page or a static
    // file.
    if (serveMedia(host, path, query, res))
        return;
    if (path.startsWith(u"/static/")) {
        // "/static/app.css" gives the name "app.css"; a deeper path keeps its slash and finds no
        // file.
        serveStatic(path.mid(8), res);
        return;
    }
    run(RouteTable::Page, path, req, query, res);
}

// Built in the constructor so override, routeNames and requiredParameters work before prepare.
void Routes::Impl::buildTables() {
    auto& pages = tables[int(RouteTable::Page)];
    pages.insert(QStringLiteral("/linkmaster.php"),
                 {{QStringLiteral("prg"), QStringLiteral("plattform"), QStringLiteral("action")},
                  &Impl::linkMaster,
                  {}});
    pages.insert(u'/' + BuildSettings::versionScript(),
                 {{QStringLiteral("version")}, &Impl::versionQuery, {}});
    pages.insert(QStringLiteral("/welcome.php"), {{}, &Impl::welcomePage, {}});
    pages.insert(QStringLiteral("/wait.php"), {{QStringLiteral("module")}, &Impl::waitPage, {}});
    pages.insert(QStringLiteral("/closeextern.php"), {{}, &Impl::closeExternPage, {}});
    pages.insert(QStringLiteral("/"), {{}, &Impl::homePage, {}});

    auto& actions = tables[int(RouteTable::Action)];
    actions.insert(QStringLiteral("lumaro_api"), {{QStringLiteral("request")}, &Impl::api, {}});
    actions.insert(QStringLiteral("lumaro_updatedatafile2"), {{}, &Impl::dataFile, {}});
    actions.insert(QStringLiteral("lumaro_medialink.v2"), {{QStringLiteral("gourl")}, &Impl::mediaLink, {}});
    actions.insert(QStringLiteral("lumaro_updatelist"), {{}, &Impl::updateListPage, {}});
    actions.insert(QStringLiteral("lumaro_help"), {{}, &Impl::helpPage, {}});
    actions.insert(QStringLiteral("lumaro_homepage"), {{}, &Impl::homePageAction, {}});
    actions.insert(QStringLiteral("lumaro_accountsettings"), {{}, &Impl::accountPage, {}});

    auto& requests = tables[int(RouteTable::Request)];
    requests.insert(QStringLiteral("serverlist"), {{}, &Impl::serverList, {}});
    requests.insert(QStringLiteral("loginprog"),
                    {{QStringLiteral("username"), QStringLiteral("password")}, &Impl::login, {}});
    requests.insert(QStringLiteral("homecountry"), {{}, &Impl::homeCountry, {}});
    requests.insert(QStringLiteral("keepalive"), {{}, &Impl::keepAlive, {}});
    requests.insert(QStringLiteral("logoutprog"), {{}, &Impl::logout, {}});
    requests.insert(QStringLiteral("epgext"),
                    {{QStringLiteral("station"), QStringLiteral("time")}, &Impl::guideAnswer, {}});
}

void Routes::Impl::run(RouteTable table, const QString& name, const Request& http, const Query& query,
                       Reply& res) {
    // An unknown name gets 404 with an empty body; handle then adds "not found".
    const auto it = tables[int(table)].constFind(name);
    if (it == tables[int(table)].constEnd()) {
        res.status = 404;
        return;
    }
    const Route& route = *it;
    // Each listed parameter must be present and non-empty, or the request is answered 400 before
    // any handler runs.
    for (const QString& p : route.required)
        required(query, p.toLatin1().constData());
    // lang is read only for actions and requests, and the session callback keeps the sid by value.
    RouteCall call{http,
                   query,
                   sessionId(query),
                   table == RouteTable::Page ? QString() : language(query, "lang"),
                   [this, sid = sessionId(query)](SessionUse use) { return sessionState(sid, use); },
                   {}};
    // tableAnswer runs the built-in handler into a fresh reply marked -1, so an override can take
    // the normal answer and change it. It holds call and route by reference, so it is only valid
    // while run is still running.
    call.tableAnswer = [this, &route, &call] {
        Reply r;
        r.status = -1;
        (this->*route.handler)(call, r);
        return r;
    };
    // An override that returns nothing leaves the request to the built-in handler.
    if (route.override) {
        if (std::optional<Reply> r = route.override(call)) {
            res = std::move(*r);
            return;
        }
    }
    (this->*route.handler)(call, res);
}

void Routes::Impl::welcomePage(const RouteCall& c, Reply& res) {
    const QString module = param(c.query, "module");
    if (!module.isEmpty() && !kModules.contains(module))
        throw BadRequest{QStringLiteral("unknown module")};
    const QString lng = language(c.query, "lng");
    // Touch also keeps a stored session alive. Only Alive counts as known, so Ended and Unknown
    // show the not-signed-in text.
    const bool known = !c.sid.isEmpty() && c.session(SessionUse::Touch) == SessionStore::State::Alive;
    page(res, QStringLiteral("welcome"), lng, welcomeTexts(module, lng, known));
}

void Routes::Impl::waitPage(const RouteCall& c, Reply& res) {
    const QString module = param(c.query, "module");
    // An empty module is not in kModules either, so a missing module is "unknown module" as well.
    if (!kModules.contains(module))
        throw BadRequest{QStringLiteral("unknown module")};
    page(res, QStringLiteral("wait"), language(c.query, "lng"), {{QStringLiteral("module"), module}});
}

void Routes::Impl::closeExternPage(const RouteCall&, Reply& res) {
    page(res, QStringLiteral("closeextern"), {}, {});
}

void Routes::Impl::homePage(const RouteCall&, Reply& res) {
    page(res, QStringLiteral("homepage"), {}, {});
}

void Routes::Impl::loadStatic() {
    // Names of 1 to 64 letters, digits, "_" or "-" with one lower-case extension, so "a.b.css" and
    // ".x.css" are skipped. The type is looked up by that extension.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,64}\\.(css|js|svg|png)$"));
    static const QHash<QString, const char*> types{{QStringLiteral("css"), "text/css; charset=utf-8"},
                                                   {QStringLiteral("js"), "text/javascript; charset=utf-8"},
                                                   {QStringLiteral("svg"), "image/svg+xml"},
                                                   {QStringLiteral("png"), "image/png"}};
    if (staticDir.isEmpty())
        return;
    // Only regular files directly in the folder whose real path stays inside it (no links out of it).
    for (const QFileInfo& info : QDir(staticDir).entryInfoList(QDir::Files)) {
        const QString canonical = info.canonicalFilePath();
        // The canonical path must lie inside staticDir, so a link pointing out of the folder is
        // skipped. Files that cannot be opened are skipped silently.
        if (!allowed.match(info.fileName()).hasMatch() || !canonical.startsWith(staticDir + u'/'))
            continue;
        QFile f(canonical);
        if (f.open(QIODevice::ReadOnly))
            staticFiles.insert(info.fileName(), {f.readAll().toStdString(), types.value(info.suffix())});
    }
}

void Routes::Impl::serveStatic(const QString& name, Reply& res) {
    // Only files loaded at start are served, by exact name; anything else gets 404.
    const auto it = staticFiles.constFind(name);
    if (it == staticFiles.constEnd()) {
        res.status = 404;
        return;
    }
    res.status = 200;
    res.setContent(it->body, it->type);
}

void Routes::Impl::mediaPage(const MediaItem& item, const QString& kind, const QString& site, Reply& res) {
    // The date and the paper headlines follow the home time zone, not UTC.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(now(), TvGuide::homeZone());
    QHash<QString, QString> values{
        {QStringLiteral("name"), item.name},
        {QStringLiteral("group"), item.group},
        {QStringLiteral("date"), local.toString(QStringLiteral("dd.MM.yyyy"))},
        // Pages link to the service's other hosts on the same port.
        {QStringLiteral("port"), mediaPort == 80 ? QString() : u':' + QString::number(mediaPort)}};
    if (kind == u"paper") {
        static const char* const headlines[] = {
            "Neue Brücke über den Fluss freigegeben", "Stadtrat beschließt längere Öffnungszeiten",
            "Rekordbesuch beim Sommerfest",           "Hafen meldet bestes Quartal seit Jahren",
            "Bahnstrecke wird bis Herbst erneuert",   "Bibliothek eröffnet Lesegarten",
            "Wetterdienst erwartet milden Herbst",    "Jugendorchester gewinnt Wettbewerb"};
        // The CRC of name plus ISO date gives each paper the same headlines all day and new ones
        // the next. Example: seed 10 gives index 10 % 8 = 2 and (1 + 3) % 8 = 4.
        const std::uint32_t seed = crc32((item.name + local.date().toString(Qt::ISODate)).toUtf8());
        values.insert(QStringLiteral("headline"), QString::fromUtf8(headlines[seed % std::size(headlines)]));
        values.insert(QStringLiteral("headline2"),
                      QString::fromUtf8(headlines[(seed / 8 + 3) % std::size(headlines)]));
    } else if (kind == u"music") {
        // The name is split at the first " - ": "A - B - C" gives artist "A" and title "B - C". A
        // name with no dash, or one starting with " - ", is all artist.
        const int dash = item.name.indexOf(QStringLiteral(" - "));
        values.insert(QStringLiteral("artist"), dash > 0 ? item.name.left(dash) : item.name);
        values.insert(QStringLiteral("title"), dash > 0 ? item.name.mid(dash + 3) : QString());
        values.insert(QStringLiteral("site"), site);
        // A video id of 0 leaves the field empty.
        values.insert(QStringLiteral("videoid"), item.videoId ? QString::number(item.videoId) : QString());
    }
    page(res, kind, {}, values);
}

bool Routes::Impl::serveMedia(const QString& host, const QString& path, const Query& req, Reply& res) {
    // Music videos addressed by their media id, whose site part the program may have rewritten.
    QString mgid;
    // Two address forms carry a media id: the uri parameter on the media host's "/player", and the
    // path after "/embed/" on kMusicBoxHost.
    if (host == mediaHost && path == u"/player")
        mgid = param(req, "uri");
    else if (host == QLatin1String(kMusicBoxHost) && path.startsWith(u"/embed/"))
        mgid = path.mid(7);
    // A "/player" request on the media host without a uri still enters the check and is answered
    // 400.
    if (!mgid.isEmpty() || (host == mediaHost && path == u"/player")) {
        static thread_local const QRegularExpression re(
            QStringLiteral("^mgid:uma:video:([a-z0-9.-]+):(\\d{1,9})$"));
        // The id is lower-cased before matching, and its site must be a known one. Example:
        // "mgid:uma:video:X.Y:42" gives site "x.y" and video 42. Nine digits at most fit in int
        // for toInt.
        const auto m = re.match(mgid.toLower());
        if (!m.hasMatch() || !musicSites.contains(m.captured(1)))
            throw BadRequest{QStringLiteral("malformed media id")};
        const MediaItem* item = catalogue->findVideo(m.captured(2).toInt());
        if (!item) {
            res.status = 404;
            return true;
        }
        mediaPage(*item, QStringLiteral("music"), m.captured(1), res);
        return true;
    }

    const MediaItem* item = catalogue->find(host, path);
    // Other hosts are looked up by host and path; false lets builtIn go on to static files and
    // pages.
    if (!item)
        return false;
    switch (item->kind) {
    case MediaItem::Kind::Tv:
        mediaPage(*item, QStringLiteral("tv"), {}, res);
        break;
    case MediaItem::Kind::Paper:
        mediaPage(*item, QStringLiteral("paper"), {}, res);
        break;
    case MediaItem::Kind::Music:
        mediaPage(*item, QStringLiteral("music"), item->host, res);
        break;
    case MediaItem::Kind::Webcam: {
        // The picture is drawn for the current time on each request, hence no-store.
        const QByteArray png =
            webcamPicture(item->name, QDateTime::fromMSecsSinceEpoch(now(), TvGuide::homeZone()));
        res.status = 200;
        res.setHeader("Cache-Control", "no-store");
        res.setContent(png.toStdString(), "image/png");
        break;
    }
    case MediaItem::Kind::Extra:
        mediaPage(*item, item->page, item->host, res);
        break;
    }
    return true;
}

void Routes::Impl::linkMaster(const RouteCall& c, Reply& res) {
    // prg and plattform are already required by the table; these checks add their format, and
    // version and swid are checked only when present. An unknown action gets 404 from run.
    static thread_local const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.]{1,40}$"));
    static thread_local const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
    static thread_local const QRegularExpression digits(QStringLiteral("^\\d{1,10}$"));
    checked(c.query, "prg", word);
    checked(c.query, "plattform", word);
    checked(c.query, "version", version);
    checked(c.query, "swid", digits);
    run(RouteTable::Action, param(c.query, "action"), c.http, c.query, res);
}

void Routes::Impl::api(const RouteCall& c, Reply& res) {
    // An unknown request name gets 404 from run.
    run(RouteTable::Request, param(c.query, "request"), c.http, c.query, res);
}

void Routes::Impl::updateListPage(const RouteCall& c, Reply& res) {
    page(res, QStringLiteral("updatelist"), c.lang, {});
}

void Routes::Impl::helpPage(const RouteCall& c, Reply& res) {
    page(res, QStringLiteral("help"), c.lang, {});
}

void Routes::Impl::homePageAction(const RouteCall& c, Reply& res) {
    page(res, QStringLiteral("homepage"), c.lang, {});
}

void Routes::Impl::accountPage(const RouteCall& c, Reply& res) {
    const QString& sid = c.sid;
    // Only "de" gives German here, so an empty lang gives English, unlike welcomeTexts.
    const bool de = c.lang == u"de";
    QHash<QString, QString> values{{QStringLiteral("user"), BuildSettings::guestUser()}};
    const auto issued = sid.isEmpty() ? std::nullopt : guests->issuedMs(sid, now());
    // The store is asked only for ids that are not guest ids; a guest's state and last medium come
    // from the guest records.
    const auto session =
        sid.isEmpty() || issued ? std::optional<SessionStore::Session>() : sessions->get(sid, now());
    const bool alive = issued ? !sessions->isGuestEnded(sid, now()) : session && !session->ended;
    values.insert(QStringLiteral("state"), text(alive ? "account.in" : "account.out", de));
    if (alive) {
        values.insert(
            QStringLiteral("since"),
            QDateTime::fromMSecsSinceEpoch(issued ? *issued : session->createdMs, TvGuide::homeZone())
                .toString(de ? QStringLiteral("dd.MM.yyyy HH:mm") : QStringLiteral("d MMM yyyy, HH:mm")));
        values.insert(QStringLiteral("lastmedium"),
                      issued ? sessions->guestMedium(sid, now()) : session->lastMediumName);
    }
    page(res, QStringLiteral("account"), c.lang, values);
}

namespace {

void answerText(Reply& res, const std::string& body) {
    res.status = 200;
    res.setContent(body, kTextType);
}

} // namespace

void Routes::Impl::serverList(const RouteCall&, Reply& res) {
    QString list = config.serverList.value_or(QStringLiteral("2{%SELF%}\r\n"));
    list.replace(QStringLiteral("%SELF%"), selfUrl());
    answerText(res, base64(list));
}

void Routes::Impl::login(const RouteCall& c, Reply& res) {
    const QString user = param(c.query, "username");
    const QString password = param(c.query, "password");
    QString answer;
    // The rate limit is checked first, so right credentials are refused too once the client
    // address has used up its logins.
    if (!loginLimiter->allow(c.http.clientAddress, now()))
        answer = QStringLiteral("error|too many logins");
    else if (user != BuildSettings::guestUser() ||
             password != QString::fromLatin1(BuildSettings::guestUser().toLatin1().toBase64()))
        answer = QStringLiteral("error|access denied");
    else // a guest session is its signed id: nothing is stored, so no flood of logins fills anything
        answer = QStringLiteral("welcome|sid=") + guests->issue(now());
    answerText(res, base64(answer));
}

void Routes::Impl::homeCountry(const RouteCall& c, Reply& res) {
    // The session is only touched; the home country is answered whatever its state.
    if (!c.sid.isEmpty())
        c.session(SessionUse::Touch);
    answerText(res, base64(config.homeCountry.toLower()));
}

void Routes::Impl::keepAlive(const RouteCall& c, Reply& res) {
    // A missing sid or an unknown session gets 401, an ended one "goodbye", and a live one
    // "ok|alive", in plain text rather than Base64.
    const auto state = c.sid.isEmpty() ? SessionStore::State::Unknown : c.session(SessionUse::Touch);
    if (state == SessionStore::State::Unknown)
        res.status = 401;
    else
        answerText(res, state == SessionStore::State::Ended ? "goodbye" : "ok|alive");
}

void Routes::Impl::logout(const RouteCall& c, Reply& res) {
    // An Unknown answer means no session was found to end; any other state is answered "goodbye".
    if (c.sid.isEmpty() || c.session(SessionUse::End) == SessionStore::State::Unknown)
        res.status = 401;
    else
        answerText(res, "goodbye");
}

void Routes::Impl::guideAnswer(const RouteCall& c, Reply& res) {
    const Query& req = c.query;
    const QString station = param(req, "station");
    const QString time = param(req, "time");
    static thread_local const QRegularExpression country(QStringLiteral("^(all|[a-z]{2})$"));
    // country is only checked for its format here and not used further.
    checked(req, "country", country);
    std::optional<int> offset;
    // A present but empty or non-numeric timeoffset fails toInt and is answered 400; the value
    // must lie between -12 and 14.
    if (req.find("timeoffset")) {
        bool ok = false;
        const int v = param(req, "timeoffset").toInt(&ok);
        if (!ok || v < -12 || v > 14)
            throw BadRequest{QStringLiteral("malformed timeoffset")};
        offset = v;
    }
    const QTimeZone zone = TvGuide::zoneFor(offset);
    const QDateTime nowUtc = QDateTime::fromMSecsSinceEpoch(now(), QTimeZone::utc());
    // An invalid moment means the time parameter could not be read, hence 400.
    const QDateTime moment = TvGuide::momentFor(time, nowUtc, zone);
    if (!moment.isValid())
        throw BadRequest{QStringLiteral("malformed time")};
    res.status = 200;
    // A loaded XMLTV guide takes precedence over the generated one.
    if (xmltv)
        res.setContent(ss(xmltv->answer(station, moment, zone)), kTextType);
    else
        res.setContent(ss(guide->answer(station, moment, zone, config.epgShort)), kTextType);
}

void Routes::Impl::versionQuery(const RouteCall& c, Reply& res) {
    static thread_local const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
    const QString clientVersion = param(c.query, "version");
    if (!version.match(clientVersion).hasMatch())
        throw BadRequest{QStringLiteral("malformed version")};
    // Example: client "1.9" and latest "1.10" compare as -1, so the answer carries code 7866.
    const bool newer = compareVersions(clientVersion, latestVersion) < 0;
    // Characters 5 to 8 carry the code; 7866 announces a newer version.
    const QString text = newer ? QStringLiteral("VER:7866|%1|a newer version is available").arg(latestVersion)
                               : QStringLiteral("VER:1000|%1|up to date").arg(latestVersion);
    res.status = 200;
    res.setContent(ss(text), kTextType);
}

void Routes::Impl::dataFile(const RouteCall& c, Reply& res) {
    const Request& req = c.http;
    // Last-Modified is sent on 304 answers as well as 200.
    res.setHeader("Last-Modified", ss(toHttpDate(catalogueDate)));
    res.setHeader("Cache-Control", "no-cache");
    if (req.hasHeader("If-Modified-Since")) {
        // An unreadable If-Modified-Since is ignored and the archive is sent.
        const QDateTime since = fromHttpDate(qs(req.header("If-Modified-Since")));
        if (since.isValid() && catalogueDate <= since) {
            res.status = 304;
            return;
        }
    }
    res.status = 200;
    res.setHeader("Content-Disposition", "attachment; filename=\"lumaro.zip\"");
    res.setContent(dataFileBody.toStdString(), ss(dataFileType));
}

void Routes::Impl::mediaLink(const RouteCall& c, Reply& res) {
    const Query& req = c.query;
    const QString target = param(req, "gourl");
    const QString name = param(req, "goname");
    // Strict parsing, an http or https scheme and a non-empty host are required before
    // redirecting.
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
        throw BadRequest{QStringLiteral("gourl must be an http or https address")};
    const QString& sid = c.sid;
    // The medium is recorded in the guest records or in the stored session depending on the kind
    // of id, and the session's state is not checked first.
    if (!sid.isEmpty() && guests->issuedMs(sid, now()))
        sessions->setGuestMedium(sid, name, now());
    else if (!sid.isEmpty())
        sessions->setLastMedium(sid, name, now());
    res.status = 302;
    res.setHeader("Location", url.toEncoded().toStdString());
    res.setHeader("Cache-Control", "no-store");
}

// Routes can be configured before prepare, but handle needs prepare to have succeeded.
Routes::Routes(ServiceConfig config) : d(std::make_unique<Impl>()) {
    d->config = std::move(config);
    d->buildTables();
}

Routes::~Routes() = default;

bool Routes::prepare(int port, QString* error) {
    // The port is set first because prepare and selfUrl use it for media addresses.
    d->port = port;
    return d->prepare(error);
}

void Routes::add(RouteHandler handler) {
    d->handlers.push_back(std::move(handler));
}

bool Routes::override(RouteTable table, const QString& name, RouteOverride handler) {
    // Only existing routes can be overridden; a new override replaces the earlier one.
    const auto it = d->tables[int(table)].find(name);
    if (it == d->tables[int(table)].end())
        return false;
    it->override = std::move(handler);
    return true;
}

void Routes::addFinisher(std::function<void(Reply&)> finisher) {
    d->finishers.push_back(std::move(finisher));
}

QStringList Routes::routeNames(RouteTable table) const {
    QStringList names = d->tables[int(table)].keys();
    names.sort();
    return names;
}

QStringList Routes::requiredParameters(RouteTable table, const QString& name) const {
    // An unknown name gives an empty list through value()'s default Route.
    return d->tables[int(table)].value(name).required;
}

Reply Routes::handle(const Request& request) const {
    Reply res;
    // -1 marks a reply no handler gave a status; it becomes 200 below.
    res.status = -1;
    if (request.method != "GET" && request.method != "HEAD") {
        res.status = 405;
        res.setHeader("Allow", "GET, HEAD");
    } else {
        d->dispatch(request, res);
    }
    if (res.status == -1)
        res.status = 200;
    // Error answers without a body, stream or file get a short text, so a bare 404 or 401 still
    // has content.
    if (res.status >= 400 && res.body.empty() && !res.stream && res.filePath.empty()) {
        const char* text = res.status == 404   ? "not found\n"
                           : res.status == 401 ? "unauthorized\n"
                                               : "error\n";
        res.setContent(text, kTextType);
    }
    for (const auto& finish : d->finishers)
        finish(res);
    return res;
}

int Routes::port() const {
    return d->port;
}

const ServiceConfig& Routes::config() const {
    return d->config;
}

QString Routes::publicUrl() const {
    return d->selfUrl();
}

const DemoCatalogue& Routes::catalogue() const {
    // Valid only after prepare succeeded; before that the catalogue is empty.
    return *d->catalogue;
}

SessionStore& Routes::sessions() const {
    // Valid only after prepare succeeded; before that no store exists.
    return *d->sessions;
}

} // namespace lumaro::webservice
