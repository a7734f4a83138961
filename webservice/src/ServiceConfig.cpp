/*
 * Turns the command line into a ServiceConfig and supplies the usage text and built-in defaults
 * the service falls back on. parseCommandLine walks the arguments once, accepting both "--name
 * value" and "--name=value", and writes each recognised option into the caller's config, so fields
 * of options not given keep whatever the caller set beforehand. Integer options with a plain range
 * go through one table of member pointers and parseInt; the other options each have their own
 * check and message. The first bad argument stops parsing with a message, and one rule that
 * depends on several options is checked after the loop.
 */
#include "ServiceConfig.h"

#include <QRegularExpression>
#include <QTimeZone>

#ifndef LUMARO_WEBSERVICE_DATA_DIR
// Without a build-time definition the macro is empty, so defaultDataDir() returns an empty string.
#define LUMARO_WEBSERVICE_DATA_DIR ""
#endif

namespace lumaro::webservice {

// A fixed moment built in UTC, so it does not depend on the host's time zone; the config's comment
// makes it the value used when catalogueDate is invalid.
QDateTime defaultCatalogueDate() {
    return QDateTime(QDate(2025, 1, 1), QTime(6, 0, 0), QTimeZone::utc());
}

// Comes straight from the build-time macro above, read as UTF-8.
QString defaultDataDir() {
    return QString::fromUtf8(LUMARO_WEBSERVICE_DATA_DIR);
}

// The options and defaults listed here are kept by hand: adding or changing an option in
// parseCommandLine (withValue, intOptions or a branch) or a default in ServiceConfig means
// updating this text as well.
QString usageText() {
    return QStringLiteral(
        "usage: lumaro-webservice [--port N] [--data DIR] [options]\n"
        "\n"
        "The scripts server (linkmaster.php, version query) and the application host (welcome.php,\n"
        "wait.php, closeextern.php) of Lumaro, with the demo catalogue and the pages and media it leads to.\n"
        "The first line printed is \"listening on http://ADDRESS:PORT/\". SIGINT or SIGTERM stop it.\n"
        "\n"
        "Server:\n"
        "  --port N              port to listen on (default 47811; 0 picks a free port)\n"
        "  --bind ADDRESS        address to bind (default 127.0.0.1)\n"
        "  --data DIR            demo data folder: catalogue.json, pages/, static/ (default: the built-in "
        "one)\n"
        "  --media DIR           demo streams made by media/make-media.sh (default: the build's)\n"
        "  --public-url URL      base URL that the server list names (default http://ADDRESS:PORT/); its "
        "port\n"
        "                        is also the port in the media addresses (behind a reverse proxy)\n"
        "  --delay MS            slow answers: every answer waits MS milliseconds\n"
        "  --verbose             log each request (method, host, path; never the query) to stderr\n"
        "  --help                this text\n"
        "\n"
        "Real lists:\n"
        "  --m3u FILE            build the catalogue from an M3U playlist instead of the demo catalogue\n"
        "                        (repeatable): groups become Kategorie, entries are stream entries,\n"
        "                        identifiers follow from the addresses (the same at every start)\n"
        "  --m3u-extra           keep the demo catalogue and add the playlists' entries after it\n"
        "  --xmltv FILE|URL      answer the TV guide from an XMLTV file or http(s) address, plain or gzip\n"
        "                        (repeatable): programmes match stations by tvg-id = channel id, else by\n"
        "                        display name; a file is read again when it changes, an address daily; a\n"
        "                        guide that cannot be read is logged and the service runs without it\n"
        "\n"
        "Limits (against hostile clients; 0 where noted means no limit):\n"
        "  --request-timeout S   a request's head and body must arrive within S seconds (default 10)\n"
        "  --write-timeout S     a client that takes nothing of its answer for S seconds is dropped\n"
        "                        (default 60; counted from the last progress)\n"
        "  --keepalive-timeout S idle connections are closed after S seconds (default 5)\n"
        "  --max-request-line N  longest request line in bytes (default 8192; longer: 414)\n"
        "  --max-headers N       most header lines per request (default 64; more: 431)\n"
        "  --max-header-bytes N  largest request head in bytes (default 16384; larger: 431)\n"
        "  --max-body N          largest request body in bytes (default 65536; larger: 413)\n"
        "  --max-connections N   open connections in all (default 4096); at the limit the longest-idle\n"
        "                        connection is closed for a new one, 503 only when all are busy\n"
        "  --max-client-connections N  open connections per client address (default 64, 0: no limit)\n"
        "  --workers N           threads answering requests (default 8)\n"
        "  --trusted-proxy ADDR  requests from ADDR (a reverse proxy) name the client in X-Real-IP\n"
        "\n"
        "Sessions:\n"
        "  --session-store URL   where sessions live: memory (default, this process) or\n"
        "                        redis://HOST:PORT (shared by every instance using that Redis)\n"
        "  --guest-lifetime S    a guest session (a signed id, no storage) lives S seconds after its login\n"
        "                        (default 604800, a week); its logout is remembered until then\n"
        "  --session-key FILE    key that signs guest sessions, made at the first start (owner-only);\n"
        "                        instances behind one proxy share it through this file or through Redis\n"
        "                        (default with Redis: kept there; else $STATE_DIRECTORY/session.key or\n"
        "                        ~/.local/state/lumaro-webservice/session.key)\n"
        "  --max-sessions N      most stored sessions and remembered guest logouts (default 10000); when\n"
        "                        full, the least recently used session not in active use makes room\n"
        "  --session-active S    a session with a request within S seconds is in active use and never\n"
        "                        evicted (default 900)\n"
        "  --login-rate N        logins per minute per client address, IPv6 per /64 (default 30, 0: no\n"
        "                        limit); more are answered \"error|too many logins\"\n"
        "\n"
        "States for tests and demos:\n"
        "  --maintenance         the login announces maintenance\n"
        "  --refuse-login        every login is refused (no session)\n"
        "  --login-uppercase     the login answer comes in capital letters\n"
        "  --newer-version       the version query announces a newer version (code 7866)\n"
        "  --latest-version V    newest program version; older clients are told to update (default: this "
        "build's)\n"
        "  --catalogue-date D    modification date of the catalogue, UTC: \"now\", YYYY-MM-DD or\n"
        "                        YYYY-MM-DDTHH:MM:SS (default 2025-01-01T06:00:00); a client whose copy is\n"
        "                        as new gets 304, an older one gets 200 with the catalogue\n"
        "  --few-stations        a catalogue with only two TV groups and no hand-made extras (too few for\n"
        "                        the program to start)\n"
        "  --datafile MODE       catalogue download: zip (default), not-zip (200 with a body that is no "
        "zip),\n"
        "                        no-datafile (a zip without \"lumaro.dat\"), traversal (\"lumaro.dat\" and "
        "an\n"
        "                        entry \"../evil\"), traversal-only (the only entry is \"../lumaro.dat\")\n"
        "  --end-sessions HOW    sessions ended by the service: goodbye (keep-alive answers \"goodbye\") or\n"
        "                        401 (keep-alive answers status 401)\n"
        "  --session-timeout S   seconds without a request after which a stored session expires, and how\n"
        "                        long the account page remembers a guest's last medium (default 1800)\n"
        "  --home-country CC     answer of the home country request (default de)\n"
        "  --serverlist TEXT     raw server list answer; \"\\n\" separates lines, %SELF% is this service's\n"
        "                        base URL (default: one line \"2{%SELF%}\")\n"
        "  --epg-short           the TV guide answer has fewer than 200 lines\n"
        "  --udp-demo PORT       a sender started beside the service sends the MPEG-TS demo to\n"
        "                        udp://127.0.0.1:PORT; the demo playlist /streams/demo.m3u lists it\n");
}

namespace {

// Accepts "now", a bare date read as midnight UTC, or a date and time with an optional trailing Z,
// always read as UTC. out is written only on success, so on failure the caller's field keeps its
// previous value.
bool parseDate(const QString& text, QDateTime& out) {
    if (text == u"now") {
        out = QDateTime::currentDateTimeUtc();
        // Clears the milliseconds, so "now" holds whole seconds, the same precision the textual
        // forms can express.
        out.setTime(QTime(out.time().hour(), out.time().minute(), out.time().second()));
        return true;
    }
    // The patterns fix the exact shape (four-digit year, two-digit fields); the isValid checks
    // below then reject shapes that name no real date or time, such as month 13.
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z?$"));
    if (dateOnly.match(text).hasMatch()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            return false;
        out = QDateTime(d, QTime(0, 0), QTimeZone::utc());
        return true;
    }
    // Matches both "YYYY-MM-DDTHH:MM:SS" and the same text ending in Z.
    if (dateTime.match(text).hasMatch()) {
        QString t = text;
        // The Z is dropped and the value rebuilt from its date and time fields in UTC, so the
        // wall-clock fields are taken as UTC whether or not the Z was given, never as the host's
        // local time.
        if (t.endsWith(u'Z'))
            t.chop(1);
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid())
            return false;
        out = QDateTime(dt.date(), dt.time(), QTimeZone::utc());
        return true;
    }
    return false;
}

// toInt fails on empty text, on non-digits and on values beyond int; the range is inclusive at
// both ends. Example: "0" with min 1 fails and leaves out unchanged.
bool parseInt(const QString& text, int min, int max, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

// help is reset first so the caller sees true only when --help or -h appears. Parsing stops at the
// first error, so config may already hold the options before it.
bool parseCommandLine(const QStringList& args, ServiceConfig& config, bool* help, QString* error) {
    if (help)
        *help = false;
    // Returns false so every check can end with "return fail(...)"; the message is stored only
    // when the caller passed an error pointer.
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Options that take a value. For these a missing value is an error; any other option written
    // as "--name=value" is rejected below.
    static const QStringList withValue{QStringLiteral("--port"),
                                       QStringLiteral("--bind"),
                                       QStringLiteral("--data"),
                                       QStringLiteral("--media"),
                                       QStringLiteral("--public-url"),
                                       QStringLiteral("--delay"),
                                       QStringLiteral("--latest-version"),
                                       QStringLiteral("--catalogue-date"),
                                       QStringLiteral("--datafile"),
                                       QStringLiteral("--end-sessions"),
                                       QStringLiteral("--session-timeout"),
                                       QStringLiteral("--guest-lifetime"),
                                       QStringLiteral("--session-key"),
                                       QStringLiteral("--home-country"),
                                       QStringLiteral("--serverlist"),
                                       QStringLiteral("--request-timeout"),
                                       QStringLiteral("--write-timeout"),
                                       QStringLiteral("--keepalive-timeout"),
                                       QStringLiteral("--max-request-line"),
                                       QStringLiteral("--max-headers"),
                                       QStringLiteral("--max-header-bytes"),
                                       QStringLiteral("--max-body"),
                                       QStringLiteral("--max-connections"),
                                       QStringLiteral("--max-client-connections"),
                                       QStringLiteral("--workers"),
                                       QStringLiteral("--trusted-proxy"),
                                       QStringLiteral("--session-store"),
                                       QStringLiteral("--max-sessions"),
                                       QStringLiteral("--session-active"),
                                       QStringLiteral("--login-rate"),
                                       QStringLiteral("--m3u"),
                                       QStringLiteral("--udp-demo"),
                                       QStringLiteral("--xmltv")};
    // One table entry per plain integer option: its name, the ServiceConfig field it writes
    // through a member pointer, and the inclusive range. A new integer option needs an entry here
    // and its name in withValue.
    struct IntOption {
        const char* name;
        int ServiceConfig::*field;
        int min;
        int max;
    };
    // A minimum of 0 appears only where 0 has a meaning (no limit, or an empty body). --port,
    // --delay and --session-timeout are integers too, but have their own branches and messages.
    static const IntOption intOptions[] = {
        {"--request-timeout", &ServiceConfig::requestTimeoutSec, 1, 3600},
        {"--write-timeout", &ServiceConfig::writeTimeoutSec, 1, 24 * 3600},
        {"--keepalive-timeout", &ServiceConfig::keepAliveTimeoutSec, 1, 3600},
        {"--max-request-line", &ServiceConfig::maxRequestLine, 64, 1 << 20},
        {"--max-headers", &ServiceConfig::maxHeaderCount, 1, 10000},
        {"--max-header-bytes", &ServiceConfig::maxHeaderBytes, 256, 1 << 24},
        {"--max-body", &ServiceConfig::maxBodyBytes, 0, 1 << 30},
        {"--max-connections", &ServiceConfig::maxConnections, 1, 1 << 20},
        {"--max-client-connections", &ServiceConfig::maxClientConnections, 0, 1 << 20},
        {"--workers", &ServiceConfig::workers, 1, 1024},
        {"--max-sessions", &ServiceConfig::maxSessions, 1, 100000000},
        {"--session-active", &ServiceConfig::sessionActiveSec, 0, 7 * 24 * 3600},
        {"--login-rate", &ServiceConfig::loginsPerMinute, 0, 1000000},
        {"--guest-lifetime", &ServiceConfig::guestLifetimeSec, 60, 365 * 24 * 3600},
        {"--udp-demo", &ServiceConfig::udpDemoPort, 1, 65535},
    };

    // Each pass handles one option; an option that takes its value from the next argument advances
    // i once more inside the pass.
    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        QString value;
        bool hasValue = false;
        // Only the first '=' splits, so "--serverlist=a=b" gives the value "a=b". eq > 2 needs at
        // least one name character after "--": "--=x" stays whole and ends as an unknown option,
        // and single-dash forms such as "-h=1" are never split.
        const int eq = name.indexOf(u'=');
        if (name.startsWith(u"--") && eq > 2) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // Example: "--port=8080" arrives here with name "--port" and value "8080" already split;
        // "--port 8080" takes "8080" from the next argument.
        if (withValue.contains(name)) {
            if (!hasValue) {
                if (i + 1 >= args.size())
                    return fail(QStringLiteral("option %1 needs a value").arg(name));
                // The next argument is taken as the value whatever it looks like, and the loop
                // skips it.
                value = args.at(++i);
            }
        } else if (hasValue) {
            // Options outside withValue take no value, so "--verbose=1" is an error, not a true
            // flag.
            return fail(QStringLiteral("option %1 takes no value").arg(name));
        }

        // Names in intOptions are distinct, so at most one entry matches.
        const IntOption* intOption = nullptr;
        for (const IntOption& o : intOptions)
            if (name == QLatin1String(o.name))
                intOption = &o;

        if (intOption) {
            // Writes through the member pointer straight into config; because parseInt writes only
            // on success, a bad value leaves the field as it was.
            if (!parseInt(value, intOption->min, intOption->max, config.*(intOption->field)))
                return fail(QStringLiteral("bad value for %1: %2").arg(name, value));
        } else if (name == u"--trusted-proxy") {
            config.trustedProxy = value;
        } else if (name == u"--session-key") {
            // An empty file name is refused here; the config's empty value means "no key file",
            // which a bare option must not select.
            if (value.isEmpty())
                return fail(QStringLiteral("empty session key file name"));
            config.sessionKeyFile = value;
        } else if (name == u"--session-store") {
            // The host part allows letters, digits, dots, colons, hyphens and square brackets, so
            // a bracketed IPv6 address fits; the port is one to five digits and a trailing slash
            // is allowed.
            static const QRegularExpression redis(
                QStringLiteral("^redis://[A-Za-z0-9.:\\[\\]-]+:\\d{1,5}/?$"));
            // "memory" clears the field, which ServiceConfig defines as the in-process store.
            if (value == u"memory")
                config.sessionStore.clear();
            else if (redis.match(value).hasMatch())
                config.sessionStore = value;
            else
                return fail(QStringLiteral("bad session store (memory or redis://HOST:PORT): %1").arg(value));
        } else if (name == u"--help" || name == u"-h") {
            // Only sets the flag; parsing goes on, so a later bad option still fails.
            if (help)
                *help = true;
        } else if (name == u"--port") {
            // 0 is allowed here: per ServiceConfig it picks a free port.
            if (!parseInt(value, 0, 65535, config.port))
                return fail(QStringLiteral("bad port: %1").arg(value));
        } else if (name == u"--bind") {
            // An empty bind address is refused; no other check is made on the address.
            if (value.isEmpty())
                return fail(QStringLiteral("empty bind address"));
            config.bindAddress = value;
        } else if (name == u"--data") {
            // --data and --media accept any text, including an empty one.
            config.dataDir = value;
        } else if (name == u"--media") {
            config.mediaDir = value;
        } else if (name == u"--public-url") {
            // Only the scheme is checked; the rest of the URL is kept as given.
            if (!value.startsWith(u"http://") && !value.startsWith(u"https://"))
                return fail(QStringLiteral("the public URL must begin with http:// or https://"));
            config.publicUrl = value.endsWith(u'/') ? value : value + u'/';
        } else if (name == u"--delay") {
            // The delay is limited to 600000 ms, ten minutes.
            if (!parseInt(value, 0, 600000, config.delayMs))
                return fail(QStringLiteral("bad delay: %1").arg(value));
        } else if (name == u"--verbose") {
            config.verbose = true;
        } else if (name == u"--maintenance") {
            config.maintenance = true;
        } else if (name == u"--refuse-login") {
            config.refuseLogin = true;
        } else if (name == u"--login-uppercase") {
            config.loginUppercase = true;
        } else if (name == u"--newer-version") {
            config.newerVersion = true;
        } else if (name == u"--latest-version") {
            static const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
            if (!version.match(value).hasMatch())
                return fail(QStringLiteral("bad version: %1").arg(value));
            config.latestVersion = value;
        } else if (name == u"--catalogue-date") {
            // parseDate leaves catalogueDate unchanged on failure; the error is reported at once.
            if (!parseDate(value, config.catalogueDate))
                return fail(QStringLiteral("bad catalogue date: %1").arg(value));
        } else if (name == u"--few-stations") {
            config.fewStations = true;
        } else if (name == u"--datafile") {
            // Each accepted word maps to one DataFileMode; any other word is an error.
            if (value == u"zip")
                config.dataFileMode = DataFileMode::Zip;
            else if (value == u"not-zip")
                config.dataFileMode = DataFileMode::NotZip;
            else if (value == u"no-datafile")
                config.dataFileMode = DataFileMode::NoDataFile;
            else if (value == u"traversal")
                config.dataFileMode = DataFileMode::Traversal;
            else if (value == u"traversal-only")
                config.dataFileMode = DataFileMode::TraversalOnly;
            else
                return fail(QStringLiteral("bad datafile mode: %1").arg(value));
        } else if (name == u"--end-sessions") {
            // Only "goodbye" and "401" are accepted; SessionEnd::None is reached only as the
            // config's default.
            if (value == u"goodbye")
                config.sessionEnd = SessionEnd::Goodbye;
            else if (value == u"401")
                config.sessionEnd = SessionEnd::Status401;
            else
                return fail(QStringLiteral("bad value for --end-sessions: %1").arg(value));
        } else if (name == u"--session-timeout") {
            // From one second up to a week (604800 s).
            if (!parseInt(value, 1, 7 * 24 * 3600, config.sessionTimeoutSec))
                return fail(QStringLiteral("bad session timeout: %1").arg(value));
        } else if (name == u"--home-country") {
            // Exactly two ASCII letters in either case, stored as typed without changing the case.
            static const QRegularExpression cc(QStringLiteral("^[A-Za-z]{2}$"));
            if (!cc.match(value).hasMatch())
                return fail(QStringLiteral("bad home country: %1").arg(value));
            config.homeCountry = value;
        } else if (name == u"--serverlist") {
            // Only the two-character sequence backslash-n becomes a line break, so a typed "a\nb"
            // yields two lines; %SELF% stays in the text to be replaced later.
            QString text = value;
            text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            config.serverList = text;
        } else if (name == u"--m3u") {
            // Repeatable options append, keeping the order they were given in.
            config.m3uFiles << value;
        } else if (name == u"--m3u-extra") {
            config.m3uExtra = true;
        } else if (name == u"--xmltv") {
            config.xmltvFiles << value;
        } else if (name == u"--epg-short") {
            config.epgShort = true;
        } else {
            // The message quotes the whole argument, including any "=value" part.
            return fail(QStringLiteral("unknown option: %1").arg(args.at(i)));
        }
    }
    // Checked after the loop because --m3u-extra may come before the --m3u options it needs.
    if (config.m3uExtra && config.m3uFiles.isEmpty())
        return fail(QStringLiteral("--m3u-extra needs at least one --m3u FILE"));
    return true;
}

} // namespace lumaro::webservice
