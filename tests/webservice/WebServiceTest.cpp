/*
 * Exercises the demo web service end to end over HTTP and checks what it answers the desktop
 * program: the server list, logins and guest sessions, the version query, the catalogue download,
 * media links, the TV guide, pages and input checks. Each fixture test calls start(), optionally
 * with a ServiceConfig, to get a running service whose port is in port. The helpers api(),
 * action(), get() and rawHead() then send requests, and login() or loginGuest() yields session ids
 * to pass along. Tests move the service's clock by adding to nowMs and pick the sender through
 * clientAddress, so expiry and rate limits are checked without waiting. A few plain TEST cases
 * check the HTTP date parser, the command-line parser and catalogue source errors on their own.
 */
#include "ServiceFixture.h"

#include "DemoCatalogue.h"
#include "HttpDate.h"
#include "PageTemplates.h"
#include "PngImage.h"
#include "Routes.h"
#include "SessionStore.h"

#include "catalogue/Classification.h"
#include "catalogue/Scrambler.h"
#include "catalogue/StationCatalogue.h"
#include "common/Helpers.h"
#include "settings/BuildSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

namespace lumaro::webservice::test {
namespace {

// Adds nothing to ServiceFixture; it only gives the TEST_F cases below their suite name.
class WebServiceTest : public ServiceFixture {};

// Encodes a value with the program's own HTTPEncode, so parameters reach the service in the form
// the program sends them, and returns std::string so it can be appended to request targets.
std::string enc(const QString& s) {
    return HTTPEncode(s).toStdString();
}

// The catalogue of a 200 answer, read with the program's record reader.
StationList deliveredCatalogue(const Answer& a, QTemporaryDir& dir) {
    // A body that is not a zip fails the expectation and yields no files; the empty list returned
    // below then fails the caller's size checks instead of crashing.
    const auto files = unzip(a.body);
    EXPECT_TRUE(files.has_value());
    if (!files || !files->contains(QStringLiteral("lumaro.dat")))
        return {};
    // The data file is written to disk because readRecordFile reads from a path, not from memory.
    const QString path = dir.filePath(QStringLiteral("lumaro.dat"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(files->value(QStringLiteral("lumaro.dat")));
    f.close();
    // The data file must hold whole fixed-size records; a trailing partial record leaves a nonzero
    // remainder.
    EXPECT_EQ(f.size() % kRecordSize, 0);
    StationList list;
    EXPECT_TRUE(readRecordFile(path, list));
    return list;
}

// Points the program's settings at the service, as the program runs against it (the music-video markers
// carry the application host's port).
class AppHostAt {
public:
    // Keeps the old value and, separately, whether the variable was set at all, so the destructor
    // can tell an unset variable from an empty one.
    explicit AppHostAt(int port)
        : m_old(qgetenv("LUMARO_APP_HOST")), m_had(qEnvironmentVariableIsSet("LUMARO_APP_HOST")) {
        qputenv("LUMARO_APP_HOST", QByteArray("127.0.0.1:") + QByteArray::number(port));
        refresh();
    }
    // Puts back the previous value, or removes the variable if there was none. With nested
    // instances, as in the catalogue test, the later one is destroyed first and restores what the
    // earlier one set.
    ~AppHostAt() {
        if (m_had)
            qputenv("LUMARO_APP_HOST", m_old);
        else
            qunsetenv("LUMARO_APP_HOST");
        refresh();
    }

private:
    // Reloads the build settings first and resets the classification markers after, so classify()
    // works from the host just put in the environment.
    static void refresh() {
        BuildSettings::reload();
        resetClassificationMarkers();
    }
    QByteArray m_old;
    bool m_had;
};

// Entries marked IsEncrypted store their address scrambled with the build's scramble key. Only
// those are decrypted; other entries already hold plain text.
QString plainAddress(const REntries& e) {
    const QString stored = fieldText(e.Adress);
    return e.IsEncrypted ? SimpleCryptDecrypt(stored, BuildSettings::scrambleKey()) : stored;
}

// Without a configured list the service names only itself under "2{...}"; a configured list is
// passed on with each %SELF% replaced by the service's own address and the other lines untouched.
TEST_F(WebServiceTest, ServerListNamesTheServiceItselfOrTheConfiguredList) {
    start();
    const QString list = decode(api("serverlist").body);
    // Only checks that the answer is more than a bare marker; the exact text is checked below.
    EXPECT_GT(list.size(), 20);
    const QString self = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    EXPECT_EQ(service->publicUrl(), self);
    EXPECT_EQ(list.trimmed(), QStringLiteral("2{") + self + u'}');

    ServiceConfig c;
    c.serverList = QStringLiteral("1{http://old.invalid/}\n2{%SELF%;http://other.invalid/}");
    // A second start() replaces the running service, so port may differ from the first check and
    // is read again in the expected text.
    start(c);
    EXPECT_EQ(
        decode(api("serverlist").body),
        QStringLiteral("1{http://old.invalid/}\n2{http://127.0.0.1:%1/;http://other.invalid/}").arg(port));
}

// Each case starts a fresh service with its own settings, logs in once and sorts the answer into
// one of three outcomes.
TEST_F(WebServiceTest, LoginAnswers) {
    const QString guest = BuildSettings::guestUser();
    // The accepted password is the Base64 form of the guest user name; the "wrong password" case
    // sends the name itself, not encoded.
    const QString password = QString::fromLatin1(guest.toLatin1().toBase64());
    enum Outcome { Session, Refused, Maintenance };
    struct Case {
        const char* label;
        // A null configure leaves the default ServiceConfig; otherwise it sets the one switch the
        // case is about.
        void (*configure)(ServiceConfig&);
        QString user;
        QString password;
        Outcome outcome;
    };
    const Case cases[] = {
        {"guest", nullptr, guest, password, Session},
        {"wrong password", nullptr, guest, guest, Refused},
        {"password of another name", nullptr, guest, QStringLiteral("Z3Vlc3Q="), Refused},
        {"wrong name", nullptr, QStringLiteral("someone"), QStringLiteral("c29tZW9uZQ=="), Refused},
        {"refused", [](ServiceConfig& c) { c.refuseLogin = true; }, guest, password, Refused},
        {"maintenance", [](ServiceConfig& c) { c.maintenance = true; }, guest, password, Maintenance},
        {"capitals", [](ServiceConfig& c) { c.loginUppercase = true; }, guest, password, Session},
    };
    // A session answer is "welcome|sid=" followed by exactly 32 lower-case hex digits, anchored at
    // both ends, so any extra text makes it a refusal.
    static const QRegularExpression sessionAnswer(QStringLiteral("^welcome\\|sid=([0-9a-f]{32})$"));
    for (const Case& c : cases) {
        ServiceConfig config;
        if (c.configure)
            c.configure(config);
        start(config);
        const QString answer = login(c.user, c.password);
        // The program lower-cases the answer before it reads it.
        const QString lower = answer.toLower();
        const auto m = sessionAnswer.match(lower);
        EXPECT_EQ(m.hasMatch(), c.outcome == Session) << c.label << ": " << answer.toStdString();
        // Compares everything after the tenth character with "maintenance"; only the maintenance
        // case may match, sessions and refusals must not.
        EXPECT_EQ(lower.mid(10) == u"maintenance", c.outcome == Maintenance) << c.label;
        if (m.hasMatch()) {
            // With loginUppercase the whole answer comes in capitals and still counts as a
            // session, because the program lower-cases it first.
            if (config.loginUppercase) {
                EXPECT_EQ(answer, answer.toUpper()) << c.label;
            }
            // The id the program keeps (lower case) is the session's id.
            EXPECT_EQ(api("keepalive", {}, m.captured(1).toStdString()).body, "ok|alive") << c.label;
        }
    }
    // Credentials missing altogether: a malformed request.
    start();
    // A request with only one of the two credentials is a malformed request (400), not a refused
    // login.
    EXPECT_EQ(api("loginprog", "&data=&username=" + enc(guest)).status, 400);
    EXPECT_EQ(api("loginprog", "&data=&password=" + enc(password)).status, 400);
}

// Guest sessions live guestLifetimeSec counted from their login. Session a is one second older
// than b, so at the 3600 s mark a is gone while b, at 3599 s, still answers.
TEST_F(WebServiceTest, GuestSessionsLiveTheirLifetimeAndEndOnLogout) {
    ServiceConfig config;
    config.guestLifetimeSec = 3600;
    start(config);
    const std::string a = loginGuest();
    nowMs += 1'000;
    const std::string b = loginGuest();
    // Two logins by the same guest still get distinct ids.
    EXPECT_NE(a, b);

    EXPECT_EQ(api("keepalive", {}, a).body, "ok|alive");
    nowMs += 3'598'000;
    // Here a is 3,599 s old and alive; one more second makes it exactly 3,600 s old, and it is
    // refused. The keepalive just before did not extend it.
    EXPECT_EQ(api("keepalive", {}, a).body, "ok|alive");
    nowMs += 1'000;
    EXPECT_EQ(api("keepalive", {}, a).status, 401) << "a lived its hour";
    EXPECT_EQ(api("keepalive", {}, b).body, "ok|alive");

    const std::string c = loginGuest();
    const std::string d = loginGuest();
    // Logging out answers "goodbye", and so do a keepalive and a second logout on the ended id;
    // only that id ends.
    EXPECT_EQ(api("logoutprog", {}, c).body, "goodbye");
    EXPECT_EQ(api("keepalive", {}, c).body, "goodbye");
    EXPECT_EQ(api("logoutprog", {}, c).body, "goodbye");
    EXPECT_EQ(api("keepalive", {}, d).body, "ok|alive") << "other sessions live on";
    // Once the lifetime has passed, an ended session is no longer remembered as ended and is
    // simply unknown (401).
    nowMs += 3'600'000;
    EXPECT_EQ(api("keepalive", {}, c).status, 401) << "ended and expired";

    // Ids that were never issued here, or changed in one digit, are unknown.
    std::string forged = d;
    // Flips the last hex digit of a live id, so the forged id differs from a real one in a single
    // character.
    forged.back() = forged.back() == '0' ? '1' : '0';
    for (const std::string& sid : {std::string("0123456789abcdef0123456789abcdef"), forged}) {
        EXPECT_EQ(api("keepalive", {}, sid).status, 401) << sid;
        EXPECT_EQ(api("logoutprog", {}, sid).status, 401) << sid;
    }
    // No session id at all is unknown (401), while an id that is not well formed, here with upper
    // case and a percent escape, is a malformed request (400).
    EXPECT_EQ(api("keepalive").status, 401);
    EXPECT_EQ(api("keepalive", {}, "ABC%21").status, 400);
    EXPECT_EQ(service->routes().sessions().size(), 0) << "guest sessions are not stored";
}

// Rate limit per client and a small session store are set together, so the test can see that the
// limit refuses only the flooding client and a full store does not push out sessions still in use.
TEST_F(WebServiceTest, LoginFloodNeitherLocksOutOtherClientsNorEndsSessionsInUse) {
    ServiceConfig config;
    config.loginsPerMinute = 30;
    config.maxSessions = 50;
    start(config);
    const std::string user = loginGuest();
    EXPECT_EQ(api("keepalive", {}, user).body, "ok|alive");

    // One address: 30 logins a minute, then the error answer; a minute later it may log in again.
    const QString guest = BuildSettings::guestUser();
    const QString password = QString::fromLatin1(guest.toLatin1().toBase64());
    // Returns (sessions granted, refused with "error|too many logins") for the given number of
    // attempts; an answer that is neither counts in no column.
    auto countLogins = [&](int attempts) {
        int sessions = 0, refused = 0;
        for (int i = 0; i < attempts; ++i) {
            const QString answer = login(guest, password);
            sessions += answer.startsWith(QStringLiteral("welcome|sid=")) ? 1 : 0;
            refused += answer == QStringLiteral("error|too many logins") ? 1 : 0;
        }
        return std::pair{sessions, refused};
    };
    clientAddress = "192.0.2.1";
    // Thirty of 100 attempts pass and the other 70 are refused; after 60 s of clock time the same
    // address may log in again.
    EXPECT_EQ(countLogins(100), std::pair(30, 70));
    nowMs += 60'000;
    EXPECT_EQ(countLogins(1), std::pair(1, 0));

    // IPv6: one /64 is one client, whatever its addresses; the next /64 is another.
    clientAddress = "2001:db8:1:2::1";
    // The first IPv6 address uses 20 of the 30 logins; another address of the same /64 gets the
    // remaining 10 and then 10 refusals, which shows that the count is per /64. An address in the
    // next /64 starts at zero.
    EXPECT_EQ(countLogins(20), std::pair(20, 0));
    clientAddress = "2001:db8:1:2:ffff:ffff:ffff:ffff";
    EXPECT_EQ(countLogins(20), std::pair(10, 10));
    clientAddress = "2001:db8:1:3::1";
    EXPECT_EQ(countLogins(1), std::pair(1, 0));

    // Far more addresses than the store holds, each session used once: every one of them gets a session,
    // and so does a new client afterwards, while the session in use lives on.
    for (int i = 0; i < 300; ++i) {
        // The 300 logins are spread over many addresses, so no address comes near 30 a minute,
        // while the number of sessions far exceeds maxSessions of 50; each new id must still
        // answer a keepalive.
        clientAddress = "198.51.100." + std::to_string(i % 250) + (i >= 250 ? "1" : "");
        const QString answer = login(guest, password);
        ASSERT_TRUE(answer.startsWith(QStringLiteral("welcome|sid="))) << i;
        EXPECT_EQ(api("keepalive", {}, answer.mid(12).toStdString()).body, "ok|alive");
    }
    clientAddress = "203.0.113.7";
    const std::string late = loginGuest();
    EXPECT_EQ(api("keepalive", {}, late).body, "ok|alive");
    // The session made before the flood, and used since, must survive all the logins that came
    // after it.
    EXPECT_EQ(api("keepalive", {}, user).body, "ok|alive");
}

// The service can be told to end every session on the next request; each mode is checked on two
// keepalives in a row, so the ending repeats rather than happening once.
TEST_F(WebServiceTest, SessionsEndedByTheService) {
    struct Case {
        SessionEnd how;
        int status;
        std::string body;
    };
    for (const Case& c : {Case{SessionEnd::Goodbye, 200, "goodbye"}, Case{SessionEnd::Status401, 401, ""}}) {
        ServiceConfig config;
        config.sessionEnd = c.how;
        start(config);
        const std::string sid = loginGuest();
        for (int i = 0; i < 2; ++i) {
            const Answer a = api("keepalive", {}, sid);
            EXPECT_EQ(a.status, c.status);
            // Only the goodbye mode's body is compared; for the 401 mode the status alone is
            // checked.
            if (c.status == 200) {
                EXPECT_EQ(a.body, c.body);
            }
        }
    }
}

TEST_F(WebServiceTest, HomeCountry) {
    start();
    // The default home country is answered as "de"; the call carries a guest session.
    EXPECT_EQ(decode(api("homecountry", {}, loginGuest()).body), QStringLiteral("de"));
    ServiceConfig config;
    config.homeCountry = QStringLiteral("AT");
    start(config);
    // A configured code in capitals comes back in lower case, and this call carries no session id
    // at all.
    EXPECT_EQ(decode(api("homecountry").body), QStringLiteral("at"));
}

// The version answer marks "newer version available" by the four bytes "7866" at offset 4; each
// case sets the flag, a latest version, or an old client and checks that marker.
TEST_F(WebServiceTest, VersionQuery) {
    struct Case {
        const char* label;
        bool newerFlag;
        QString latest;
        std::string clientVersion;
        bool newer;
    };
    const Case cases[] = {
        {"same version", false, {}, "11.16.11.26", false},
        {"flag", true, {}, "11.16.11.26", true},
        {"latest is newer", false, QStringLiteral("11.16.12"), "11.16.11.26", true},
        {"client is newer", false, QStringLiteral("11.16.11"), "11.16.11.26", false},
        {"older client", false, {}, "10.99.99.99", true},
    };
    for (const Case& c : cases) {
        ServiceConfig config;
        config.newerVersion = c.newerFlag;
        config.latestVersion = c.latest;
        start(config);
        const Answer a = get("/" + BuildSettings::versionScript().toStdString() +
                             "?prg=lumaro11&plattform=mac&version=" + c.clientVersion + "&lang=de&swid=1");
        ASSERT_EQ(a.status, 200) << c.label;
        // Guards substr below: a body shorter than eight bytes would not reach the marker.
        ASSERT_GE(a.body.size(), 8u) << c.label;
        EXPECT_EQ(a.body.substr(4, 4) == "7866", c.newer) << c.label << ": " << a.body;
    }
    const std::string script = "/" + BuildSettings::versionScript().toStdString();
    // A missing version parameter and a non-numeric version are both malformed requests (400).
    EXPECT_EQ(get(script + "?prg=lumaro11&plattform=mac").status, 400);
    EXPECT_EQ(get(script + "?prg=lumaro11&plattform=mac&version=eleven").status, 400);
}

// The catalogue download carries Last-Modified and answers a conditional request with 304 when the
// client's copy is at least as new, otherwise with the full zip.
TEST_F(WebServiceTest, CatalogueDownloadAnswers200Or304ByDate) {
    start();
    const Answer full = action("lumaro_updatedatafile2");
    ASSERT_EQ(full.status, 200);
    EXPECT_EQ(full.header("Last-Modified"), "Wed, 01 Jan 2025 06:00:00 GMT");
    EXPECT_EQ(full.header("Content-Type"), "application/zip");
    const auto files = unzip(full.body);
    ASSERT_TRUE(files.has_value());
    // The zip holds exactly one entry, the record file.
    EXPECT_EQ(files->keys(), QStringList{QStringLiteral("lumaro.dat")});

    struct Case {
        const char* since;
        int status;
    };
    // The catalogue time itself and any later time give 304, and so do the same instant in the two
    // older HTTP date forms; one second earlier, an hour earlier, a word or an impossible day of
    // the month all give the full answer, never an error.
    const Case cases[] = {
        {"Wed, 01 Jan 2025 06:00:00 GMT", 304},
        {"Wed, 01 Jan 2025 05:59:59 GMT", 200},
        {"Thu, 02 Jan 2025 00:00:00 GMT", 304},
        {"Wednesday, 01-Jan-25 06:00:00 GMT", 304},
        {"Wed Jan  1 06:00:00 2025", 304},
        {"Tue, 31 Dec 2024 23:00:00 GMT", 200},
        {"yesterday", 200},
        {"Wed, 32 Jan 2025 06:00:00 GMT", 200},
    };
    for (const Case& c : cases) {
        const Answer a = get("/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1&"
                             "action=lumaro_updatedatafile2",
                             {{"If-Modified-Since", c.since}});
        EXPECT_EQ(a.status, c.status) << c.since;
        // A 304 carries no body; a 200 always carries the zip.
        EXPECT_EQ(a.body.empty(), c.status == 304) << c.since;
    }

    // A newer catalogue date: a copy of the old date is out of date now.
    ServiceConfig config;
    // Moving the catalogue time forward turns the earlier If-Modified-Since into an out-of-date
    // copy and changes the Last-Modified header to match the new time.
    config.catalogueDate = QDateTime(QDate(2026, 3, 9), QTime(14, 30, 5), QTimeZone::utc());
    start(config);
    const std::string target = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid="
                               "1&action=lumaro_updatedatafile2";
    EXPECT_EQ(get(target, {{"If-Modified-Since", "Wed, 01 Jan 2025 06:00:00 GMT"}}).status, 200);
    EXPECT_EQ(get(target, {{"If-Modified-Since", "Mon, 09 Mar 2026 14:30:05 GMT"}}).status, 304);
    EXPECT_EQ(get(target).header("Last-Modified"), "Mon, 09 Mar 2026 14:30:05 GMT");
}

// Each DataFileMode makes the download broken in a specific way, while it still answers 200 with a
// body, so the program's own tests can check how it copes.
TEST_F(WebServiceTest, BrokenDownloadsForTheProgramsTests) {
    struct Case {
        DataFileMode mode;
        bool isZip;
        QStringList entries;
    };
    const Case cases[] = {
        {DataFileMode::NotZip, false, {}},
        {DataFileMode::NoDataFile, true, {QStringLiteral("liesmich.txt")}},
        {DataFileMode::Traversal, true, {QStringLiteral("../evil"), QStringLiteral("lumaro.dat")}},
        {DataFileMode::TraversalOnly, true, {QStringLiteral("../lumaro.dat")}},
    };
    for (const Case& c : cases) {
        ServiceConfig config;
        config.dataFileMode = c.mode;
        start(config);
        const Answer a = action("lumaro_updatedatafile2");
        EXPECT_EQ(a.status, 200);
        EXPECT_FALSE(a.body.empty());
        const auto files = unzip(a.body);
        ASSERT_EQ(files.has_value(), c.isZip) << int(c.mode);
        if (files) {
            QStringList names = files->keys();
            // Sorting makes the comparison independent of the order the zip reader returns the
            // names in.
            names.sort();
            EXPECT_EQ(names, c.entries);
            if (files->contains(QStringLiteral("../lumaro.dat"))) {
                // The data behind the outside name is still a whole number of records, so only its
                // name makes it unusable.
                EXPECT_EQ(files->value(QStringLiteral("../lumaro.dat")).size() % kRecordSize, 0);
            }
        }
    }
}

// Reads the delivered catalogue with the program's record reader and classifier and checks that
// every entry is well formed and that all four categories are well populated.
TEST_F(WebServiceTest, DeliveredCatalogueIsAValidCatalogueOfAllFourCategories) {
    start();
    QTemporaryDir dir;
    const StationList list = deliveredCatalogue(action("lumaro_updatedatafile2"), dir);
    ASSERT_GE(list.size(), 200u);
    // Created after start(), since the application host must carry this service's port for the
    // music-video markers to match.
    const AppHostAt appHost(port);

    QSet<int> idents;
    QSet<QString> tvGroups;
    int counts[4] = {0, 0, 0, 0};
    int scrambled = 0;
    const QString portPart = QStringLiteral(":%1/").arg(port);
    for (const REntries& e : list) {
        idents.insert(e.Ident);
        // Every entry must be a system entry, not marked deleted and not needing a rebuild.
        EXPECT_NE(e.SystemFlag, 0);
        EXPECT_EQ(e.DeleteFlag, 0);
        EXPECT_EQ(e.ReqBuild, 0);
        scrambled += e.IsEncrypted ? 1 : 0;
        // classify() looks at the address, so it gets a copy whose address is decrypted, while the
        // counts use the stored entry.
        REntries plain = e;
        const QString address = plainAddress(e);
        setFieldText(plain.Adress, address);
        // Each address, decrypted where needed, is a plain http address on this service's port, so
        // all media are served by the service under test.
        EXPECT_TRUE(address.startsWith(u"http://") && address.contains(portPart)) << address.toStdString();
        const Categories cats = classify(plain);
        EXPECT_NE(cats, Categories())
            << fieldText(e.Sendername).toStdString() << " " << address.toStdString();
        if (cats & CategoryTV) {
            ++counts[0];
            tvGroups.insert(fieldText(e.Kategorie));
            // TV entries must be of media kind 3, the kind the TV guide matches on.
            EXPECT_EQ(e.MediaTyp, 3) << "the TV guide matches stations of kind 3";
        }
        counts[1] += (cats & CategoryZeitung) ? 1 : 0;
        counts[2] += (cats & CategoryWebcam) ? 1 : 0;
        counts[3] += (cats & CategoryMusicVideo) ? 1 : 0;
    }
    // N distinct idents with minimum 1 and maximum N can only be 1 to N without gaps; for 200
    // entries, idents 1 to 200.
    EXPECT_EQ(idents.size(), qsizetype(list.size()));
    EXPECT_EQ(*std::min_element(idents.begin(), idents.end()), 1);
    EXPECT_EQ(*std::max_element(idents.begin(), idents.end()), int(list.size()));
    // Some entries are scrambled and some are not, so the program's reader meets both forms.
    EXPECT_GT(scrambled, 0);
    EXPECT_LT(scrambled, int(list.size()));
    for (int n : counts)
        EXPECT_GE(n, 30);
    EXPECT_GE(tvGroups.size(), 5);
    EXPECT_TRUE(tvGroups.contains(QStringLiteral("TV - Deutschland (Kabel)")));
    EXPECT_TRUE(tvGroups.contains(QStringLiteral("TV - Österreich")));

    // Too few stations: fewer than five TV groups.
    ServiceConfig config;
    // fewStations shrinks the catalogue to exactly two TV groups, fewer than the five required
    // above.
    config.fewStations = true;
    start(config);
    QTemporaryDir dir2;
    // The restarted service may listen on another port, so the host is set again; this inner
    // instance is undone first, the outer one after it.
    const AppHostAt appHost2(port);
    QSet<QString> fewGroups;
    for (const REntries& e : deliveredCatalogue(action("lumaro_updatedatafile2"), dir2)) {
        REntries plain = e;
        setFieldText(plain.Adress, plainAddress(e));
        if (classify(plain) & CategoryTV)
            fewGroups.insert(fieldText(e.Kategorie));
    }
    EXPECT_EQ(fewGroups.size(), 2);
}

// Follows every catalogue entry through the link-master redirect and fetches what the redirect
// points to, so each address leads to a real medium of its kind.
TEST_F(WebServiceTest, EveryCatalogueAddressLeadsToItsMediumThroughTheLinkMaster) {
    start();
    QTemporaryDir dir;
    const StationList list = deliveredCatalogue(action("lumaro_updatedatafile2"), dir);
    ASSERT_FALSE(list.empty());
    const std::string sid = loginGuest();
    for (const REntries& e : list) {
        const QString name = fieldText(e.Sendername);
        const QString address = plainAddress(e);
        const Answer link =
            action("lumaro_medialink.v2", "&goname=" + enc(name) + "&gourl=" + enc(address), sid);
        ASSERT_EQ(link.status, 302) << address.toStdString();
        // The Location header must be the address exactly as it was sent, without rewriting.
        EXPECT_EQ(link.header("Location"), address.toStdString());
        // The demo streams are no pages (one is endless, one answers 404); tests/playback covers them.
        if (address.contains(QStringLiteral("/streams/")))
            continue;

        const Answer medium = fetchAddress(address);
        ASSERT_EQ(medium.status, 200) << address.toStdString();
        // Kind 2 entries are pictures and must come as a valid PNG; every other kind is a page
        // that names its station, HTML-escaped as the templates write it.
        if (e.MediaTyp == 2) {
            EXPECT_EQ(medium.header("Content-Type"), "image/png");
            EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(medium.body), "PNG").isNull());
        } else {
            EXPECT_TRUE(QString::fromStdString(medium.body).contains(PageTemplates::escape(name)))
                << address.toStdString();
        }
    }
    // The account page shows what the session opened last.
    const QString account = QString::fromStdString(action("lumaro_accountsettings", {}, sid).body);
    // The loop opened the entries in list order, so the last station of the list is what the
    // session opened last.
    EXPECT_TRUE(account.contains(PageTemplates::escape(fieldText(list.back().Sendername))));
}

// A music video is found by its numeric id under the media host, on each configured music-video
// site, and the player page names the site it was asked for.
TEST_F(WebServiceTest, MusicVideosFoundByMediaIdOnEveryMtvSite) {
    start();
    const QStringList sites = BuildSettings::list("MTV_SITES");
    const QString media = BuildSettings::value("MTVN_MEDIA_HOST");
    // The entry with the media id form on the media host, as the program rewrites it per country.
    const MediaItem* item = nullptr;
    // There is no break, so the last music entry on the media host is used.
    for (const MediaItem& m : service->catalogue().media())
        if (m.kind == MediaItem::Kind::Music && m.host == media)
            item = &m;
    ASSERT_NE(item, nullptr);
    // Media are served by Host header, so requests name the media host with this service's port.
    const std::string host = DemoCatalogue::hostWithPort(media, port).toStdString();
    for (const QString& site : sites) {
        const Answer a =
            get("/player?uri=mgid:uma:video:" + site.toStdString() + ":" + std::to_string(item->videoId),
                {{"Host", host}});
        ASSERT_EQ(a.status, 200) << site.toStdString();
        EXPECT_NE(a.body.find("data-site=\"" + site.toStdString() + "\""), std::string::npos);
    }
    // An unknown site is a malformed request (400), an unknown id on a known site is not found
    // (404), and a missing uri is 400.
    EXPECT_EQ(
        get("/player?uri=mgid:uma:video:elsewhere.invalid:" + std::to_string(item->videoId), {{"Host", host}})
            .status,
        400);
    EXPECT_EQ(
        get("/player?uri=mgid:uma:video:" + sites.at(0).toStdString() + ":99999", {{"Host", host}}).status,
        404);
    EXPECT_EQ(get("/player", {{"Host", host}}).status, 400);
}

// The link master redirects only to absolute http and https addresses; everything else, including
// an address with an unencoded space, gets 400 without a Location.
TEST_F(WebServiceTest, MediaLinkRedirectsOnlyToWebAddresses) {
    start();
    struct Case {
        std::string gourl; // as sent (already encoded)
        int status;
        std::string location;
    };
    const Case cases[] = {
        {enc(QStringLiteral("http://tvrelay.localhost:1/tv/a?x=1&y=2")), 302,
         "http://tvrelay.localhost:1/tv/a?x=1&y=2"},
        {enc(QStringLiteral("https://example.invalid/a%20b")), 302, "https://example.invalid/a%20b"},
        {enc(QStringLiteral("http://example.invalid/a b")), 400, ""}, // not a valid address
        {enc(QStringLiteral("javascript:alert(1)")), 400, ""},
        {enc(QStringLiteral("file:///etc/passwd")), 400, ""},
        {enc(QStringLiteral("ftp://example.invalid/")), 400, ""},
        {enc(QStringLiteral("/relative/path")), 400, ""},
        {enc(QStringLiteral("http://")), 400, ""},
        {"http%3A%2F%2Fa.invalid%2F%0D%0ASet-Cookie%3A+x%3D1", 400, ""},
        {"", 400, ""},
    };
    const std::string lm = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1"
                           "&action=lumaro_medialink.v2&goname=Test&gourl=";
    // The raw head is inspected because an injected header or a second Location would be merged or
    // hidden by a parsed answer.
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] (\\d{3}) "));
    // When there is no Location header the capture is empty, which matches the empty expected
    // location of the 400 cases.
    static const QRegularExpression location(QStringLiteral("\r\nLocation: ([^\r\n]*)\r\n"));
    for (const Case& c : cases) {
        const QString head = QString::fromStdString(rawHead(lm + c.gourl));
        EXPECT_EQ(statusLine.match(head).captured(1).toInt(), c.status) << c.gourl;
        EXPECT_EQ(location.match(head).captured(1).toStdString(), c.location) << c.gourl;
        EXPECT_FALSE(head.contains(QStringLiteral("Set-Cookie"))) << c.gourl;
    }
    // A medium link without gourl is malformed as well.
    EXPECT_EQ(action("lumaro_medialink.v2", "&goname=Test").status, 400);
}

// Asks the TV guide for "now" and for a fixed evening time, in Berlin time and with explicit UTC
// offsets, and checks that every returned programme covers the asked moment and shows its start in
// the asked zone.
TEST_F(WebServiceTest, TvGuideNowAnd2015) {
    start();
    const QStringList tvNames = service->catalogue().tvStationNames();
    struct Case {
        std::string time;
        std::string offset;  // appended as "&timeoffset=" when not empty
        QTimeZone zone;      // the zone of the display times
        QDateTime momentUtc; // what the programmes must cover
    };
    // kStartMs is the fixture's starting clock, so "now" here is the service's now as long as
    // nowMs has not been moved.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kStartMs, QTimeZone::utc());
    const QTimeZone berlin("Europe/Berlin");
    const Case cases[] = {
        {"now", "", berlin, now},
        {"20:15:01", "", berlin, QDateTime(QDate(2026, 3, 10), QTime(20, 15, 1), berlin)},
        {"20:15:01", "-5", QTimeZone(-5 * 3600),
         QDateTime(QDate(2026, 3, 10), QTime(20, 15, 1), QTimeZone(-5 * 3600))},
        {"now", "9", QTimeZone(9 * 3600), now},
    };
    for (const Case& c : cases) {
        const std::string label = c.time + " offset " + c.offset;
        const Answer a = api("epgext", "&station=all&time=" + c.time + "&country=all&details=1" +
                                           (c.offset.empty() ? "" : "&timeoffset=" + c.offset));
        ASSERT_EQ(a.status, 200) << label;
        const QString text = QString::fromUtf8(a.body);
        // A full guide for all stations runs to at least 200 CRLF-separated lines.
        EXPECT_GE(text.split(QStringLiteral("\r\n")).size(), 200) << label;
        const auto sections = parseIni(text);
        QSet<QString> stations;
        // The moment in minutes since UTC midnight; the StartTimeH/M and EndTimeH/M fields are
        // compared against it as UTC clock times.
        const int moment = c.momentUtc.toUTC().time().msecsSinceStartOfDay() / 60000;
        for (const IniSection& s : sections) {
            stations.insert(s.values.value(QStringLiteral("StationDisp")));
            EXPECT_FALSE(s.values.value(QStringLiteral("Title")).isEmpty());
            const int sh = s.values.value(QStringLiteral("StartTimeH")).toInt();
            const int sm = s.values.value(QStringLiteral("StartTimeM")).toInt();
            const int eh = s.values.value(QStringLiteral("EndTimeH")).toInt();
            const int em = s.values.value(QStringLiteral("EndTimeM")).toInt();
            const int start = sh * 60 + sm;
            int end = eh * 60 + em;
            // A programme that ends at or before its start runs past midnight, so a day is added:
            // 23:30 to 00:15 becomes 1410 to 1455.
            if (end <= start)
                end += 24 * 60;
            EXPECT_TRUE(start <= moment && moment < end)
                << label << " " << start << ".." << end << " vs " << moment;
            // The UTC start, put on the moment's UTC date and shown in the case's zone, must equal
            // StartTime; with a one-hour offset, 19:15 UTC shows as 20:15.
            const QDateTime startUtc(c.momentUtc.toUTC().date(), QTime(sh, sm), QTimeZone::utc());
            EXPECT_EQ(s.values.value(QStringLiteral("StartTime")),
                      startUtc.toTimeZone(c.zone).toString(QStringLiteral("HH:mm")))
                << label;
        }
        // Every TV station of the catalogue must appear in at least one section.
        for (const QString& n : tvNames)
            EXPECT_TRUE(stations.contains(n)) << label << " " << n.toStdString();
    }

    ServiceConfig config;
    // epgShort gives a guide below 200 lines that still parses into sections.
    config.epgShort = true;
    start(config);
    const Answer shortAnswer = api("epgext", "&station=all&time=now&country=all&details=1");
    ASSERT_EQ(shortAnswer.status, 200);
    EXPECT_LT(QString::fromStdString(shortAnswer.body).split(QStringLiteral("\r\n")).size(), 200);
    EXPECT_FALSE(parseIni(QString::fromStdString(shortAnswer.body)).empty());

    // Missing station or time, an hour of 25, a word for the time, a non-numeric offset, an offset
    // of 15 (while -5 and 9 pass above) and a country other than the accepted forms all give 400.
    const char* bad[] = {"&time=now",
                         "&station=all",
                         "&station=all&time=25:00:00",
                         "&station=all&time=later",
                         "&station=all&time=now&timeoffset=x",
                         "&station=all&time=now&timeoffset=15",
                         "&station=all&time=now&country=Germany"};
    for (const char* extra : bad)
        EXPECT_EQ(api("epgext", extra).status, 400) << extra;
}

// Checks the application-host pages and the link-master HTML pages in both languages, with and
// without a session, and the rejection of unknown modules and badly formed language codes.
TEST_F(WebServiceTest, ApplicationHostPagesAndLinkMasterPages) {
    start();
    const std::string sid = loginGuest();
    struct Case {
        std::string target;
        int status;
        const char* contains;
    };
    // Language codes must be exactly two lower-case letters, so "DEU" and "EN" are refused, and
    // module must be one of the known names, so a path in it is refused as well.
    const Case cases[] = {
        {"/welcome.php", 200, "Willkommen"},
        {"/welcome.php?sid=" + sid + "&module=tv&lng=de", 200, "Angemeldet als Gast"},
        {"/welcome.php?sid=" + sid + "&module=webcam&lng=en", 200, "Webcams"},
        {"/welcome.php?sid=" + sid + "&module=news&lng=de", 200, "Zeitungen"},
        {"/welcome.php?sid=" + sid + "&module=music&lng=de", 200, "Musikvideos"},
        {"/welcome.php?module=tv&lng=de", 200, "Nicht angemeldet"},
        {"/welcome.php?sid=" + sid + "&module=radio&lng=de", 400, nullptr},
        {"/welcome.php?sid=" + sid + "&module=tv&lng=DEU", 400, nullptr},
        {"/wait.php?module=tv", 200, "Bitte warten"},
        {"/wait.php?module=tv&lng=en", 200, "Please wait"},
        {"/wait.php?module=tv&lng=EN", 400, nullptr},
        {"/wait.php?module=..%2Fetc", 400, nullptr},
        {"/wait.php", 400, nullptr},
        {"/closeextern.php", 200, "externen Fenster"},
    };
    for (const Case& c : cases) {
        const Answer a = get(c.target);
        EXPECT_EQ(a.status, c.status) << c.target;
        if (c.contains) {
            EXPECT_NE(a.body.find(c.contains), std::string::npos) << c.target;
        }
    }
    struct PageCase {
        std::string action;
        std::string lang;
        const char* contains;
    };
    // Each link-master page must be HTML in UTF-8 and hold a phrase of the asked language; the
    // English cases check English text where the German pages have German.
    const PageCase pages[] = {
        {"lumaro_help", "de", "Hilfe zu Lumaro"},
        {"lumaro_help", "en", "Lumaro help"},
        {"lumaro_accountsettings", "de", "Angemeldet"},
        {"lumaro_homepage", "de", "Lumaro"},
        {"lumaro_updatelist", "de", "11.16.11.26"},
        // English pages carry no German.
        {"lumaro_accountsettings", "en", "Status</td><td id=\"state\">Signed in"},
        {"lumaro_homepage", "en", "in one window"},
        {"lumaro_updatelist", "en", "Download Lumaro"},
    };
    for (const PageCase& p : pages) {
        const Answer a = get("/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&sid=" + sid +
                             "&lang=" + p.lang + "&swid=1&action=" + p.action);
        EXPECT_EQ(a.status, 200) << p.action;
        EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8") << p.action;
        EXPECT_NE(a.body.find(p.contains), std::string::npos) << p.action;
    }
    // The sign-in time in each language's form.
    const struct {
        std::string lang;
        const char* pattern;
    } dates[] = {{"de", R"(Angemeldet seit</td><td>\d\d\.\d\d\.\d{4} \d\d:\d\d<)"},
                 {"en", R"(Signed in since</td><td>\d{1,2} [A-Z][a-z]{2} \d{4}, \d\d:\d\d<)"}};
    for (const auto& d : dates) {
        const Answer a = get("/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&sid=" + sid +
                             "&lang=" + d.lang + "&swid=1&action=lumaro_accountsettings");
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(d.pattern))
                        .match(QString::fromStdString(a.body))
                        .hasMatch())
            << a.body;
    }
}

// Unknown pages, actions and requests give 404; missing required parameters, bad percent escapes,
// invalid UTF-8 and badly formed version or swid values give 400.
TEST_F(WebServiceTest, InputChecks) {
    start();
    const std::string lm = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1";
    struct Case {
        std::string target;
        int status;
    };
    const Case cases[] = {
        {"/nothing.php", 404},
        {"/linkmaster.phpx", 404},
        {lm + "&action=lumaro_unknown", 404},
        {lm + "&action=lumaro_api&request=unknown", 404},
        {lm, 400},
        {lm + "&action=lumaro_api", 400},
        {"/linkmaster.php?plattform=mac&action=lumaro_help", 400},
        {lm + "&action=lumaro_help&sid=%zz", 400},
        {lm + "&action=lumaro_help&lang=d%", 400},
        {lm + "&action=lumaro_medialink.v2&goname=%FF%FE&gourl=http%3A%2F%2Fa.invalid%2F", 400},
        {"/linkmaster.php?prg=lumaro11&plattform=mac&version=1.2.3.4.5&action=lumaro_help", 400},
        {"/linkmaster.php?prg=lumaro11&plattform=mac&swid=12ab&action=lumaro_help", 400},
        {"/static/style.css", 200},
        {"/static/../catalogue.json", 404},
        {"/static/%2e%2e/catalogue.json", 404},
        {"/static/%2e%2e%2fcatalogue.json", 404},
        {"/static/..%2Fpages%2Fhelp.html", 404},
        {"/static/style.css/../../catalogue.json", 404},
        {"/static//etc/passwd", 404},
        {"/static/%2Fetc%2Fpasswd", 404},
        {"/static/missing.css", 404},
        {"/catalogue.json", 404},
        {"/pages/help.html", 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.target).status, c.status) << c.target;

    // Media are found only on their own hosts.
    const std::string tvPath = "/tv/kanal-eins";
    // The TV page must be served on exactly one of the TV stream hosts and nowhere else, also not
    // without a Host header.
    int served = 0;
    for (const QString& host : BuildSettings::list("TV_STREAM_HOSTS"))
        served +=
            get(tvPath, {{"Host", DemoCatalogue::hostWithPort(host, port).toStdString()}}).status == 200;
    EXPECT_EQ(served, 1);
    EXPECT_EQ(get(tvPath, {{"Host", "webcam.localhost"}}).status, 404);
    EXPECT_EQ(get(tvPath).status, 404);
}

// Builds a copy of the data folder whose static/ holds an own file and a symbolic link to a file
// outside the folder, then checks that only the own file is served.
TEST_F(WebServiceTest, StaticFilesStayInsideTheDataFolder) {
    // A data folder whose static/ holds a link to a file outside it.
    QTemporaryDir dir;
    const QString src = defaultDataDir();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data/pages"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data/static"))));
    // The service needs the catalogue and the page templates to start, so those are copied from
    // the default data folder.
    ASSERT_TRUE(QFile::copy(src + QStringLiteral("/catalogue.json"),
                            dir.filePath(QStringLiteral("data/catalogue.json"))));
    for (const QString& f : QDir(src + QStringLiteral("/pages")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(src + QStringLiteral("/pages/") + f,
                                dir.filePath(QStringLiteral("data/pages/")) + f));
    QFile secret(dir.filePath(QStringLiteral("secret.css")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), dir.filePath(QStringLiteral("data/static/linked.css"))));
    QFile own(dir.filePath(QStringLiteral("data/static/own.css")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("body{}");
    own.close();

    ServiceConfig config;
    config.dataDir = dir.filePath(QStringLiteral("data"));
    start(config);
    EXPECT_EQ(get("/static/own.css").body, "body{}");
    const Answer linked = get("/static/linked.css");
    // The linked file is answered as not found, and none of its content leaks into the body.
    EXPECT_EQ(linked.status, 404);
    EXPECT_EQ(linked.body.find("secret"), std::string::npos);
}

// Webcam pictures are 320x240 PNG images that are not cached, differ from one camera to another
// and change when the clock moves by a second.
TEST_F(WebServiceTest, WebcamPictureChangesOverTime) {
    start();
    QStringList cams;
    for (const MediaItem& m : service->catalogue().media())
        if (m.kind == MediaItem::Kind::Webcam)
            cams << QStringLiteral("http://") + DemoCatalogue::hostWithPort(m.host, port) + m.path;
    ASSERT_GE(cams.size(), 2);
    const Answer first = fetchAddress(cams.at(0));
    const Answer other = fetchAddress(cams.at(1));
    nowMs += 1000;
    const Answer later = fetchAddress(cams.at(0));
    EXPECT_EQ(first.header("Cache-Control"), "no-store");
    for (const Answer* a : {&first, &other, &later}) {
        const QImage img = QImage::fromData(QByteArray::fromStdString(a->body), "PNG");
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(320, 240));
    }
    EXPECT_NE(first.body, later.body);
    EXPECT_NE(first.body, other.body);
    // The standard check value of CRC-32, on which every PNG chunk relies.
    EXPECT_EQ(crc32(QByteArrayLiteral("123456789")), 0xCBF43926u);
}

// A configured delay is carried in the answer and waited out by the transport, so one worker can
// serve several slow requests at once.
TEST_F(WebServiceTest, SlowAnswersWaitOnTheTransportNotOnAWorker) {
    ServiceConfig config;
    config.delayMs = 300;
    config.workers = 1;
    start(config);
    Request request;
    request.method = "GET";
    request.target = request.path = "/closeextern.php";
    // Routes::handle() is called directly, without the network, to show the delay is part of the
    // answer rather than a sleep inside the handler.
    EXPECT_EQ(service->routes().handle(request).delayMs, 300) << "the answer says how long it waits";
    // Four clients at once on the only worker: each answer waits its 300 ms, all of them together.
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            // Each thread has its own client; the 5 s read timeout keeps a stuck request from
            // hanging the test.
            client.set_read_timeout(5);
            const auto res = client.Get("/closeextern.php");
            answered += res && res->status == 200 ? 1 : 0;
        });
    }
    for (std::thread& c : clients)
        c.join();
    EXPECT_EQ(answered, 4);
    EXPECT_GE(t.elapsed(), 300);
    // At least 300 ms shows the delay was applied; under 1100 ms shows the four waits overlapped,
    // since in turn they would take 4 × 300 = 1200 ms.
    EXPECT_LT(t.elapsed(), 1100) << "four sleeping turns of one worker would take 1200 ms";
}

// Walks every route the three tables declare and, for each required parameter, sends the route
// with only that one missing; each must answer 400 with the same message naming it.
TEST_F(WebServiceTest, EveryTableRouteAnswersAMissingParameterAlike) {
    start();
    const Routes& routes = service->routes();
    const std::string base = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1";
    struct Table {
        RouteTable table;
        std::function<std::string(const QString&)> target;
    };
    const Table tables[] = {
        {RouteTable::Page, [](const QString& path) { return path.toStdString() + "?x=1"; }},
        {RouteTable::Action, [&](const QString& name) { return base + "&action=" + name.toStdString(); }},
        {RouteTable::Request,
         [&](const QString& name) { return base + "&action=lumaro_api&request=" + name.toStdString(); }},
    };
    // Each route with all its required parameters but one (values that pass, e.g. a real action name).
    auto value = [](const QString& p) {
        return p == u"action" ? std::string("lumaro_help") : std::string("1");
    };
    int checked = 0;
    for (const Table& t : tables) {
        for (const QString& name : routes.routeNames(t.table)) {
            const QStringList required = routes.requiredParameters(t.table, name);
            for (const QString& missing : required) {
                // For a route requiring a and b, this gives two requests: one with only b, one
                // with only a.
                std::string target = t.target(name);
                for (const QString& p : required)
                    if (p != missing)
                        target += "&" + p.toStdString() + "=" + value(p);
                const Answer a = get(target);
                EXPECT_EQ(a.status, 400) << target;
                EXPECT_EQ(a.body, "bad request: missing " + missing.toStdString() + "\n") << target;
                ++checked;
            }
        }
    }
    // At least nine checks prove the tables really declare required parameters, so the loop did
    // not pass vacuously.
    EXPECT_GE(checked, 9) << "the tables declare their parameters";
    EXPECT_EQ(get(base + "&action=no_such_action").status, 404);
    EXPECT_EQ(get(base + "&action=lumaro_api&request=no_such_request").status, 404);
}

// All three HTTP date forms, the usual one, the form with a full weekday and a two-digit year, and
// the C library form, parse to the same instant, and the usual form is what is written.
TEST(WebServiceHttpDate, FormsAndRoundTrip) {
    const QDateTime d(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    EXPECT_EQ(toHttpDate(d), QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"));
    for (const char* text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(fromHttpDate(QString::fromLatin1(text)), d) << text;
    // An empty text, a date without time, an unknown month and an hour of 25 each give an invalid
    // date.
    for (const char* text :
         {"", "06 Nov 1994", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT"})
        EXPECT_FALSE(fromHttpDate(QString::fromLatin1(text)).isValid()) << text;
}

// Parses a full set of options in both the "--name value" and the "--name=value" forms, then
// checks that each invalid one fails with a message.
TEST(WebServiceCommandLine, OptionsAndErrors) {
    ServiceConfig c;
    bool help = false;
    QString error;
    ASSERT_TRUE(
        parseCommandLine({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--maintenance"),
                          QStringLiteral("--datafile=traversal"), QStringLiteral("--end-sessions"),
                          QStringLiteral("401"), QStringLiteral("--catalogue-date"),
                          QStringLiteral("2026-02-03T04:05:06"), QStringLiteral("--serverlist"),
                          QStringLiteral("0 x\\n2{%SELF%}"), QStringLiteral("--delay"), QStringLiteral("25")},
                         c, &help, &error))
        << error.toStdString();
    EXPECT_EQ(c.port, 0);
    EXPECT_TRUE(c.maintenance);
    EXPECT_EQ(c.dataFileMode, DataFileMode::Traversal);
    EXPECT_EQ(c.sessionEnd, SessionEnd::Status401);
    // A catalogue date given without a zone is taken as UTC.
    EXPECT_EQ(c.catalogueDate, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), QTimeZone::utc()));
    EXPECT_EQ(c.serverList.value_or(QString()), QStringLiteral("0 x\n2{%SELF%}"));
    EXPECT_EQ(c.delayMs, 25);
    EXPECT_FALSE(help);

    // A port above 65535, an option missing its value, unknown mode names, month 13, a
    // three-letter country, a value on a plain switch and an unknown option must all fail.
    const QStringList bad[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--port")},
        {QStringLiteral("--datafile"), QStringLiteral("tar")},
        {QStringLiteral("--end-sessions"), QStringLiteral("never")},
        {QStringLiteral("--catalogue-date"), QStringLiteral("2026-13-01")},
        {QStringLiteral("--home-country"), QStringLiteral("deu")},
        {QStringLiteral("--maintenance=yes")},
        {QStringLiteral("--frobnicate")},
    };
    for (const QStringList& args : bad) {
        ServiceConfig d;
        error.clear();
        // The same error string is cleared before each case, so a message left from an earlier
        // case cannot make this check pass.
        EXPECT_FALSE(parseCommandLine(args, d, &help, &error)) << args.join(u' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// DemoCatalogue::fromJson must refuse each broken source with a message: not JSON, a root that is
// not an object, a missing category, a non-string name, a 52-character name, and an extra entry
// whose page leaves the pages folder.
TEST(WebServiceDemoCatalogue, SourceErrorsAreReported) {
    const char* bad[] = {
        "not json",
        "[]",
        R"({"tv": [], "newspapers": [], "webcams": []})",
        R"({"tv": [{"group": "TV - X", "names": [1]}], "newspapers": [], "webcams": [], "musicvideos": []})",
        R"({"tv": [{"group": "TV - X", "names": ["A name that is far too long for the fifty characters"]}],
            "newspapers": [], "webcams": [], "musicvideos": []})",
        R"({"tv": [], "newspapers": [], "webcams": [], "musicvideos": [],
            "extras": [{"klasse": "TV", "name": "X", "address": "http://a.localhost/", "page": "../x"}]})",
    };
    for (const char* json : bad) {
        QString error;
        EXPECT_FALSE(DemoCatalogue::fromJson(json, {}, &error).has_value()) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

} // namespace
} // namespace lumaro::webservice::test
