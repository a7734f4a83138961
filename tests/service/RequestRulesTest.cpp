// Rules of the request client that need no running service: text rules, addresses, the retry rule.
#include "support/SessionTestSupport.h"

#include "service/ApiText.h"

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Fixture for the rules that need no running service. The test bodies reach `settings`, `http`,
// `dialogs`, `opener` and `clock` unqualified, through `SessionFakes`; each test gets its own
// fixture object, so these start fresh per test.
class RequestRules : public ::testing::Test, protected SessionFakes {
protected:
    ServerSession& session(const QString& base = QStringLiteral("http://scripts.invalid/")) {
        if (!m_session)
            m_session = std::make_unique<ServerSession>(services(), configFor(base));
        return *m_session;
    }

private:
    // Owned by the fixture and empty until `session()` first runs.
    std::unique_ptr<ServerSession> m_session;
};

} // namespace

// Order of the option string: version, then `sid` only once a session exists, then lang, then
// swid. The installation id is trimmed, so "  4711 " becomes "4711". `BuildScriptURL` puts the
// option string after `prg` and `plattform`. It adds `&action=` last, and only for a non-empty
// action.
TEST_F(RequestRules, OptionStringOrderAndLinkMasterAddress) {
    settings.global[QStringLiteral("Application/SWID")] = QStringLiteral("  4711 ");
    ServerSession& s = session();
    EXPECT_EQ(s.BuildOptURL(), QStringLiteral("&version=11.16.11.26&lang=de&swid=4711"));
    EXPECT_EQ(s.BuildScriptURL(QString()),
              QStringLiteral("http://scripts.invalid/linkmaster.php?prg=lumaro11&plattform=mac"
                             "&version=11.16.11.26&lang=de&swid=4711"));
    // A "welcome" answer with `sid=` is the only way the tests give the session an id without the
    // service.
    s.ParseAPIServerResult(QStringLiteral("welcome|sid=0a1b2c"));
    EXPECT_EQ(s.BuildScriptURL(QStringLiteral("lumaro_help")),
              QStringLiteral("http://scripts.invalid/linkmaster.php?prg=lumaro11&plattform=mac"
                             "&version=11.16.11.26&sid=0a1b2c&lang=de&swid=4711&action=lumaro_help"));
    // The installation id is read again for every address.
    settings.global[QStringLiteral("Application/SWID")] = QStringLiteral("815");
    EXPECT_TRUE(s.BuildOptURL().endsWith(QStringLiteral("&swid=815")));
}

// `CreateSWID` gives a decimal number from 0 to 2147483646 and stores it under Application/SWID in
// the global settings.
TEST_F(RequestRules, InstallationIdIsCreatedOnceAndKept) {
    ServerSession& s = session();
    const QString id = s.CreateSWID();
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    ASSERT_TRUE(ok) << id.toStdString();
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 2147483646);
    EXPECT_EQ(settings.global.value(QStringLiteral("Application/SWID")), id);
    // A later run with the same settings file sends it unchanged.
    SessionHttp otherHttp;
    // A second session shares only the settings maps, with its own HTTP fake. It still returns the
    // stored id, so the id is read back rather than drawn again.
    ServerSession later(makeServices(otherHttp, dialogs, opener, clock, settings),
                        configFor(QStringLiteral("x/")));
    EXPECT_EQ(later.CreateSWID(), id);
    EXPECT_TRUE(later.BuildOptURL().endsWith(QStringLiteral("&swid=") + id));
}

// Without a session, the null pages are the bare `welcome.php`. A session id taken from an answer
// is percent-encoded wherever it goes into an address: "&" becomes %26, the space %20 and "#" %23.
// Only `mySessionID()` returns it raw.
TEST_F(RequestRules, ValuesFromOutsideAreEncodedInAddresses) {
    settings.global[QStringLiteral("Application/SWID")] = QStringLiteral("1");
    ServerSession& s = session(QStringLiteral("http://host.invalid/"));
    EXPECT_EQ(s.Null_Page_TV(), QStringLiteral("http://host.invalid/welcome.php"));
    EXPECT_EQ(s.Null_Page_Musicvideo(), QStringLiteral("http://host.invalid/welcome.php"));
    s.ParseAPIServerResult(QStringLiteral("welcome|sid=ab&c d#e"));
    EXPECT_EQ(s.mySessionID(), QStringLiteral("ab&c d#e"));
    EXPECT_EQ(s.BuildOptURL(), QStringLiteral("&version=11.16.11.26&sid=ab%26c%20d%23e&lang=de&swid=1"));
    // The welcome page puts its parameters in the order sid, module, lng.
    EXPECT_EQ(s.welcomePage(QStringLiteral("news")),
              QStringLiteral("http://host.invalid/welcome.php?sid=ab%26c%20d%23e&module=news&lng=de"));
}

// The cases show how `ParseAPIServerResult` reads an answer. Fields of a piped answer are trimmed,
// and the first field is the result. The id is taken only after an exact, lower-case "welcome"
// followed by a lower-case "sid=" field. Extra fields are ignored. A lone "goodbye" clears the id,
// but "goodbye|later" keeps it. With no pipe, the text comes back untrimmed (" goodbye") and
// changes nothing. "welcome|sid=" sets an empty id.
TEST_F(RequestRules, ParseAPIServerResult) {
    struct Case {
        const char* answer;
        const char* result;
        const char* sidAfter; // starting from the session "old"
    };
    const Case cases[] = {
        {" welcome | sid=abc123 ", "welcome", "abc123"},
        {"welcome|sid=abc|ignored|more", "welcome", "abc"},
        {"Welcome|sid=abc", "Welcome", "old"},
        {"welcome|sid:abc", "welcome", "old"},
        {"welcome|SID=abc", "welcome", "old"},
        {"welcome", "welcome", "old"},
        {"goodbye", "goodbye", ""},
        {"goodbye|later", "goodbye", "old"},
        {" goodbye", " goodbye", "old"},
        {"ok|alive", "ok", "old"},
        {"", "", "old"},
        {"welcome|sid=", "welcome", ""},
    };
    for (const Case& c : cases) {
        // A fresh session per case, seeded with "old", keeps one case's id from leaking into the
        // next.
        SessionHttp h;
        ServerSession s(makeServices(h, dialogs, opener, clock, settings), configFor(QStringLiteral("x/")));
        s.ParseAPIServerResult(QStringLiteral("welcome|sid=old"));
        EXPECT_EQ(s.ParseAPIServerResult(QString::fromUtf8(c.answer)), QString::fromUtf8(c.result))
            << c.answer;
        EXPECT_EQ(s.mySessionID(), QString::fromUtf8(c.sidAfter)) << c.answer;
    }
}

TEST(ServerList, Rules) {
    const QString base = QStringLiteral("http://default.invalid/");
    struct Case {
        const char* answer;
        const char* current;
        const char* expected;
    };
    const Case cases[] = {
        {"2{scripts.example.invalid/path}", "http://default.invalid/",
         "http://scripts.example.invalid/path/"},
        {"2{https://secure.example.invalid/}", "http://default.invalid/", "https://secure.example.invalid/"},
        // Anything but an http or https address with a host: the list counts as failed.
        {"2{httpserver.example.invalid}", "http://default.invalid/", "http://default.invalid/"},
        {"2{httpx://evil.invalid/}", "http://default.invalid/", "http://default.invalid/"},
        {"2{http:/evil.invalid/}", "http://default.invalid/", "http://default.invalid/"},
        {"2{https://}", "http://default.invalid/", "http://default.invalid/"},
        {"2{javascript:alert(1)}", "http://default.invalid/", "http://default.invalid/"},
        {"2{http://first.invalid/}\n2{httpz://second.invalid/}", "http://default.invalid/",
         "http://default.invalid/"},
        {"1{http://ignored.example.invalid/}", "http://default.invalid/", "http://default.invalid/"},
        // 20 characters or fewer: ignored although well formed.
        {"2{http://a.invalid/}", "http://default.invalid/", "http://default.invalid/"},
        // Empty braces keep the current server but normalise it.
        {"2{}\nfiller line to pass twenty", "default.invalid", "http://default.invalid/"},
        {"  \r\n 2 { http://second.invalid/ } \r\n\r\n", "http://default.invalid/", "http://second.invalid/"},
        {"2{http://first.invalid/}\r2{http://second.invalid/}", "http://default.invalid/",
         "http://second.invalid/"},
        {"2{http://first.invalid/}\n2{}", "http://default.invalid/", "http://first.invalid/"},
        {"2 no braces at all on this line", "http://default.invalid/", "http://default.invalid/"},
        {"2{ ; http://after-empty.invalid/}", "http://default.invalid/", "http://default.invalid/"},
        {"2{http://unclosed.invalid/x", "http://default.invalid/", "http://unclosed.invalid/x/"},
        {"2{http://a.invalid/}{http://b.invalid/}", "http://default.invalid/", "http://a.invalid/"},
        // Characters that would change the meaning of the addresses built on it are encoded.
        {"2{http://evil.invalid/x?y=1#frag}", "http://default.invalid/",
         "http://evil.invalid/x%3Fy=1%23frag/"},
        {"2{http://space.invalid/a b%41%zz}", "http://default.invalid/",
         "http://space.invalid/a%20b%41%25zz/"},
        {"2{http://sp ace.invalid/}", "http://default.invalid/", "http://default.invalid/"},
    };
    // The chooser always returns 0, so the first alternative of any ";" list is the one judged.
    for (const Case& c : cases) {
        EXPECT_EQ(
            applyServerList(QString::fromUtf8(c.answer), QString::fromUtf8(c.current), [](int) { return 0; }),
            QString::fromUtf8(c.expected))
            << c.answer;
    }
}

// The chooser is told how many alternatives there are. A trailing ";" adds no empty piece, but an
// empty piece between two ";" is counted (3). Returning n - 1 picks the last piece, which is
// b.invalid in all three lists.
TEST(ServerList, ChoosesAmongTheAlternatives) {
    struct Case {
        const char* list;
        int pieces;
    };
    for (const Case& c : {Case{"2{http://a.invalid/;http://b.invalid/}", 2},
                          Case{"2{http://a.invalid/;http://b.invalid/;}", 2},
                          Case{"2{http://a.invalid/;;http://b.invalid/}", 3}}) {
        int offered = -1;
        const QString chosen =
            applyServerList(QString::fromUtf8(c.list), QStringLiteral("http://d.invalid/"), [&](int n) {
                offered = n;
                return n - 1;
            });
        EXPECT_EQ(offered, c.pieces) << c.list;
        EXPECT_EQ(chosen, QStringLiteral("http://b.invalid/")) << c.list;
    }
}

// Each character is taken as one Latin-1 byte. Decoding skips CR and LF ("d2VsY29t\r\nZQ==\n"
// gives "welcome"). Empty input gives an empty string, not `nullopt`. Characters outside the
// base64 alphabet, such as "<", give `nullopt`.
TEST(Base64, EightBitRule) {
    EXPECT_EQ(base64Encode8Bit(QStringLiteral("lumaroguest")), QByteArray("bHVtYXJvZ3Vlc3Q="));
    // One character is one byte: "ä" is the byte 0xE4, not its UTF-8 form.
    EXPECT_EQ(base64Encode8Bit(QStringLiteral("ä")), QByteArray("5A=="));
    EXPECT_EQ(base64Decode8Bit("5A=="), std::optional<QString>(QStringLiteral("ä")));
    EXPECT_EQ(base64Decode8Bit("d2VsY29t\r\nZQ==\n"), std::optional<QString>(QStringLiteral("welcome")));
    EXPECT_EQ(base64Decode8Bit(""), std::optional<QString>(QString()));
    EXPECT_EQ(base64Decode8Bit("<html>not base64</html>"), std::nullopt);
}

// Only characters five to eight count. "0000786600" has "7866" there. "abcd786" and "7866" are too
// short, and "abc7866x" has "866x" there. "abcd7867" is also false, so in these cases only exactly
// "7866" gives true.
TEST(VersionAnswer, CharactersFiveToEight) {
    struct Case {
        const char* answer;
        bool newer;
    };
    for (const Case& c :
         {Case{"0000786600", true}, Case{"abcd7866", true}, Case{"abcd786", false}, Case{"7866", false},
          Case{"abc7866x", false}, Case{"", false}, Case{"abcd7867", false}}) {
        EXPECT_EQ(versionAnswerIsNewer(QString::fromUtf8(c.answer)), c.newer) << c.answer;
    }
}

// Values of `sid`, `username` and `password` are hidden, including the encoded password before
// "%3D", while the request name stays readable for the log.
TEST(Redaction, HidesSessionAndCredentials) {
    const QString address =
        QStringLiteral("http://h/linkmaster.php?prg=lumaro11&version=1&sid=secret1&lang=de"
                       "&request=loginprog&data=&username=guest&password=c2VjcmV0%3D");
    const QString redacted = redactAddress(address);
    for (const char* secret : {"secret1", "guest", "c2VjcmV0"})
        EXPECT_FALSE(redacted.contains(QLatin1String(secret))) << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(QLatin1String("request=loginprog")));
}

// With nothing listening on the port, every send comes back empty. The names are matched exactly:
// "keepalive", "keepalive2", "loginprog" and "logoutprog" are sent a second time, while
// "Keepalive", "logout" and the others are sent only once.
TEST_F(RequestRules, EmptyAnswersAreAskedForOnceMoreOnlyForSessionRequests) {
    struct Case {
        const char* command;
        size_t sends;
    };
    const Case cases[] = {{"keepalive", 2},  {"logoutprog", 2},  {"loginprog", 2},
                          {"keepalive2", 2}, {"homecountry", 1}, {"serverlist", 1},
                          {"Keepalive", 1},  {"logout", 1},      {"epgext", 1}};
    // The port comes from `freeLocalPort`, and each case expects an empty answer from it.
    ServerSession& s = session(QStringLiteral("http://127.0.0.1:%1/").arg(freeLocalPort()));
    for (const Case& c : cases) {
        http.clearRequests();
        // `clearRequests` before each case makes `requests().size()` count only that command's
        // sends.
        EXPECT_EQ(sendToAPIServer(s, QString::fromUtf8(c.command), QString(), false), QString()) << c.command;
        EXPECT_EQ(http.requests().size(), c.sends) << c.command;
    }
    // The API address: the link master's action lumaro_api, the request, "&data=" only with data.
    http.clearRequests();
    sendToAPIServer(s, QStringLiteral("homecountry"), QString(), true);
    sendToAPIServer(s, QStringLiteral("epgext"), QStringLiteral("&station=x"), false);
    ASSERT_EQ(http.requests().size(), 2u);
    // API address: `BuildScriptURL("lumaro_api")` plus "&request=" and the command. "&data=" and
    // the data are added only when the data is not empty.
    EXPECT_EQ(http.requests()[0].address,
              s.BuildScriptURL(QStringLiteral("lumaro_api")) + QStringLiteral("&request=homecountry"));
    EXPECT_EQ(http.requests()[1].address, s.BuildScriptURL(QStringLiteral("lumaro_api")) +
                                              QStringLiteral("&request=epgext&data=&station=x"));
    EXPECT_EQ(http.connectMs(), 10000);
    EXPECT_EQ(http.readMs(), 10000);
}

// Status 401 clears the session id only for keepalive, loginprog and logoutprog. Other commands
// with 401, and keepalive with 403 or 500, keep it.
TEST(RequestRules401, OnlySessionRequestsLoseTheSessionOnStatus401) {
    struct Case {
        const char* command;
        int status;
        bool sessionKept;
    };
    const Case cases[] = {
        {"keepalive", 401, false},  {"loginprog", 401, false}, {"logoutprog", 401, false},
        {"homecountry", 401, true}, {"serverlist", 401, true}, {"epgext", 401, true},
        {"keepalive", 403, true},   {"keepalive", 500, true},
    };
    ScriptedDialogs dialogs;
    RecordingUrlOpener opener;
    ManualClock clock;
    SettingsMaps settings;
    SessionHttp unused;
    for (const Case& c : cases) {
        ScriptedHttpClient http; // every request: this status, no body
        http.otherwise = {c.status, {}};
        InlineHttpRequester requester(http);
        // `makeServices` needs a `SessionHttp`, but `services.http` is then pointed at
        // `requester`, so each request sees the scripted status.
        SessionServices services = makeServices(unused, dialogs, opener, clock, settings);
        services.http = &requester;
        ServerSession s(services, configFor(QStringLiteral("http://scripts.invalid/")));
        s.ParseAPIServerResult(QStringLiteral("welcome|sid=abc"));
        EXPECT_EQ(sendToAPIServer(s, QString::fromUtf8(c.command), QString(), true), QString()) << c.command;
        EXPECT_EQ(s.mySessionID().isEmpty(), !c.sessionKept) << c.command << " " << c.status;
    }
}
