#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaro::webservice {

// What the catalogue download answers.
enum class DataFileMode {
    Zip,          // a zip archive holding "lumaro.dat"
    NotZip,       // status 200 with a body that is no zip archive
    NoDataFile,   // a zip archive without "lumaro.dat"
    Traversal,    // a zip archive holding "lumaro.dat" and an entry "../evil"
    TraversalOnly // a zip archive whose only entry is "../lumaro.dat"
};

// How keep-alive requests of live sessions are answered.
enum class SessionEnd {
    None,     // normal sessions
    Goodbye,  // every session counts as ended by the service: "goodbye"
    Status401 // every session counts as unknown: status 401
};

struct ServiceConfig {
    QString bindAddress = QStringLiteral("127.0.0.1");
    int port = 47811; // 0 picks a free port
    QString dataDir;  // demo catalogue, page templates, static files
    QString mediaDir; // demo streams (media/make-media.sh); empty: the build's
    // Port on 127.0.0.1 to which a sender started beside the service sends the UDP demo stream; the demo
    // playlist lists it. 0: no UDP demo.
    int udpDemoPort = 0;
    // Base URL that the server list names; empty: "http://<bind address>:<port>/".
    QString publicUrl;

    bool maintenance = false;
    bool refuseLogin = false;
    bool loginUppercase = false;
    // The newest program version; clients below it are told that a newer one exists. Empty: the
    // program's own version.
    QString latestVersion;
    bool newerVersion = false; // announce a newer version to every client

    // Modification date of the catalogue (UTC). Invalid: the built-in default date.
    QDateTime catalogueDate;
    bool fewStations = false;
    DataFileMode dataFileMode = DataFileMode::Zip;

    SessionEnd sessionEnd = SessionEnd::None;
    int sessionTimeoutSec = 1800;
    int maxSessions = 10000;
    // A session with a request within this time is in active use and is never evicted (the program sends
    // a keep-alive every 300 s).
    int sessionActiveSec = 900;
    // A guest session (a signed token, GuestTokens) lives this long after its login.
    int guestLifetimeSec = 7 * 24 * 3600;
    // The file of the key that signs guest sessions (made at the first start, owner-only). Empty: with a
    // Redis store the key lives there, else a key for this process only.
    QString sessionKeyFile;
    int loginsPerMinute = 30; // per client address (IPv6: per /64); 0: no limit
    // Empty: sessions in this process; "redis://HOST:PORT": in Redis, shared by several instances.
    QString sessionStore;

    // Limits against hostile clients.
    int requestTimeoutSec = 10;  // a request (head and body) must arrive within this time
    int writeTimeoutSec = 60;    // an answer must be taken within this time
    int keepAliveTimeoutSec = 5; // an idle connection is closed after this time
    int maxRequestLine = 8192;   // bytes
    int maxHeaderCount = 64;
    int maxHeaderBytes = 16384; // the whole request head
    int maxBodyBytes = 65536;
    int maxConnections = 4096;
    int maxClientConnections = 64; // open connections per client address; 0: no limit
    int workers = 8;               // threads that answer requests
    // Requests from this address (a reverse proxy) name the client in X-Real-IP.
    QString trustedProxy;
    QString homeCountry = QStringLiteral("de");
    // Raw server list text; "%SELF%" stands for the service's own base URL. Unset: the built-in list.
    std::optional<QString> serverList;
    bool epgShort = false; // a guide answer that is too short to be used

    // Playlists whose entries make the catalogue (with m3uExtra: after the demo entries).
    QStringList m3uFiles;
    bool m3uExtra = false;
    // XMLTV files that the guide answers from instead of the made-up schedule.
    QStringList xmltvFiles;

    int delayMs = 0; // every answer waits this long
    bool verbose = false;

    // Milliseconds since the epoch; tests inject their own clock.
    std::function<qint64()> clock;
};

// The built-in default of the catalogue date.
QDateTime defaultCatalogueDate();

// The folder of the demo data that this build ships.
QString defaultDataDir();

// Command line parsing. Returns false with a message in *error for bad arguments; *help is set when
// --help was given.
bool parseCommandLine(const QStringList& args, ServiceConfig& config, bool* help, QString* error);
QString usageText();

} // namespace lumaro::webservice
