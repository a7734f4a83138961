// The session with the project's web service, started on a free port for each test.
#include "support/SessionTestSupport.h"

#include "service/ApiText.h"

#include <QLoggingCategory>
#include <QMutex>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Runs a real service process per `start()` and points the fixture's session at it.
class SessionAgainstService : public ServiceSessionTest {
protected:
    // Starts the service with the given options and a session pointed at it.
    void start(const QStringList& options = {}, SessionConfig config = {}) {
        // A fatal failure in `startService` only leaves this helper, and the test goes on.
        // `SetHTTPAgent` runs only after the service has started.
        ASSERT_NO_FATAL_FAILURE(startService(options, config));
        session->SetHTTPAgent();
    }
    // `startSession` needs a successful login first. In `StartUpAndShutdown` it sets the keepalive
    // tick and the home country.
    void login() {
        ASSERT_EQ(loginResult(*session), ServerSession::LoginResult::LoggedIn);
        startSession(*session);
    }
    // Counts the recorded requests whose address contains `text`, for example "request=keepalive",
    // so tests can check how often a request kind went out.
    size_t requestsContaining(const char* text) const {
        size_t n = 0;
        for (const auto& r : http.requests())
            n += r.address.contains(QLatin1String(text)) ? 1 : 0;
        return n;
    }
};

// The dialog log line expected when the service ends the session and the check is not silent.
const QString kSessionEnded =
    QStringLiteral("error: <frmMain>Deine Lumaro Sitzung wurde beendet. Dies passiert "
                   "zum Beispiel, wenn Du Dich an anderer Stelle angemeldet hast.");

} // namespace

TEST_F(SessionAgainstService, StartUpAndShutdown) {
    settings.global[QStringLiteral("Application/SWID")] = QStringLiteral("123456");
    // Setting the clock before start lets the test check that `startSession` stores the current
    // tick, 5000, as the last keepalive check.
    clock.setTicks(5000);
    start({QStringLiteral("--home-country"), QStringLiteral("AT")});
    const QString base = service->baseUrl();
    EXPECT_EQ(http.userAgent(), QStringLiteral("LumaroMac 11.16.11.26; http://www.lumaro.localhost"));
    EXPECT_EQ(session->webViewUserAgent(),
              QStringLiteral(
                  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_4; LumaroMac; http://www.lumaro.localhost) "
                  "AppleWebKit/536.30.1 (KHTML, like Gecko)"));

    requestServerList(*session);
    // The service's own server list names its own address, so the script base does not change.
    EXPECT_EQ(session->Srv_Scripts(), base); // the service names itself

    ASSERT_EQ(loginResult(*session), ServerSession::LoginResult::LoggedIn);
    const QString sid = session->mySessionID();
    ASSERT_FALSE(sid.isEmpty());
    EXPECT_EQ(sid, sid.toLower());
    // The data text starts with "&": an empty data parameter, the option string again, the credentials.
    const QString opt = QStringLiteral("&version=11.16.11.26&lang=de&swid=123456");
    // The login data repeats the option string after an empty `data=`, then the guest name and its
    // 8-bit base64 password, with "=" encoded as %3D.
    EXPECT_EQ(http.requests().back().address,
              base + QStringLiteral("linkmaster.php?prg=lumaro11&plattform=mac") + opt +
                  QStringLiteral("&action=lumaro_api&request=loginprog&data=") + opt +
                  QStringLiteral("&username=lumaroguest&password=bHVtYXJvZ3Vlc3Q%3D"));

    startSession(*session);
    EXPECT_EQ(session->LastKeepAliveCheck(), 5000u);
    // The home country comes from the service ("AT") and is stored lower-cased in the local
    // settings.
    EXPECT_EQ(settings.local.value(QStringLiteral("Settings/Home")), QStringLiteral("at"));
    const QString welcome = base + QStringLiteral("welcome.php?sid=") + sid;
    EXPECT_EQ(session->Null_Page_TV(), welcome + QStringLiteral("&module=tv&lng=de"));
    EXPECT_EQ(session->Null_Page_Webcam(), welcome + QStringLiteral("&module=webcam&lng=de"));
    EXPECT_EQ(session->Null_Page_Zeitungen(), welcome + QStringLiteral("&module=news&lng=de"));
    EXPECT_EQ(session->Null_Page_Musicvideo(), welcome + QStringLiteral("&module=music&lng=de"));
    EXPECT_FALSE(http.get(session->Null_Page_TV()).isEmpty());
    EXPECT_EQ(http.lastStatus(), 200);
    EXPECT_TRUE(opt.size() > 0 && session->BuildOptURL().contains(QStringLiteral("&sid=") + sid));

    logout(*session);
    EXPECT_TRUE(session->mySessionID().isEmpty());
    EXPECT_EQ(requestsContaining("request=logoutprog"), 1u);
    // Without a session there is nothing to log out.
    logout(*session);
    EXPECT_EQ(requestsContaining("request=logoutprog"), 1u);
    EXPECT_TRUE(dialogs.messages.empty());
}

// Each case starts its own service with its options. A service answering with an upper-case id
// (`--login-uppercase`) still logs in, and the id is kept lower-cased. Maintenance and refusal
// each map to their own result and message. An unknown guest name fails like a refusal.
TEST_F(SessionAgainstService, LoginOutcomes) {
    struct Case {
        QStringList options;
        const char* guest; // nullptr: the built-in guest account
        ServerSession::LoginResult result;
        const char* message;
    };
    const char* maintenance =
        "<frmMain>Derzeit werden Wartungsarbeiten am System durchgeführt, bitte versuche "
        "es zu einem späteren Zeitpunkt erneut.";
    const char* failed =
        "<frmMain>Du konntest nicht angemeldet werden. Stell sicher, dass Du mit dem Internet "
        "verbunden bist und starte das Programm neu.";
    const Case cases[] = {
        {{}, nullptr, ServerSession::LoginResult::LoggedIn, ""},
        {{QStringLiteral("--login-uppercase")}, nullptr, ServerSession::LoginResult::LoggedIn, ""},
        {{QStringLiteral("--maintenance")}, nullptr, ServerSession::LoginResult::Maintenance, maintenance},
        {{QStringLiteral("--refuse-login")}, nullptr, ServerSession::LoginResult::Failed, failed},
        {{}, "someoneelse", ServerSession::LoginResult::Failed, failed},
    };
    for (const Case& c : cases) {
        const std::string label = c.options.join(u' ').toStdString() + (c.guest ? c.guest : "");
        ServiceProcess svc(c.options);
        ASSERT_TRUE(svc.started()) << svc.error().toStdString();
        SessionConfig config = configFor(svc.baseUrl());
        if (c.guest)
            config.guestUser = QString::fromUtf8(c.guest);
        ServerSession s(services(), config);
        EXPECT_EQ(loginResult(s), c.result) << label;
        EXPECT_EQ(s.loginFailureMessage(c.result), QString::fromUtf8(c.message)) << label;
        EXPECT_EQ(s.mySessionID().isEmpty(), c.result != ServerSession::LoginResult::LoggedIn) << label;
        if (c.result == ServerSession::LoginResult::LoggedIn) {
            // The id the program keeps (lower-cased) is the one the service knows.
            EXPECT_EQ(s.mySessionID(), s.mySessionID().toLower()) << label;
            // Moving the clock to the threshold makes the alive check due. The last recorded
            // request must then have status 200, using the lower-cased id.
            clock.setTicks(ServerSession::kKeepAliveThresholdMs);
            EXPECT_TRUE(isSIDAlive(s, true)) << label;
            EXPECT_EQ(http.requests().back().status, 200) << label;
        }
        // Called before the next case's service is started.
        http.reconnect();
    }
    // No service at all.
    ServerSession offline(services(), configFor(QStringLiteral("http://127.0.0.1:%1/").arg(freeLocalPort())));
    EXPECT_EQ(loginResult(offline), ServerSession::LoginResult::Failed);
    EXPECT_TRUE(dialogs.messages.empty());
}

// Server lists sent by a real service go through the same rules as in `ServerList.Rules`,
// including lower-casing ("Scripts.Example.INVALID/Path" gives a lower-case host and path). A
// `nullptr` expectation means the service's own base address stays.
TEST_F(SessionAgainstService, ServerListAnswers) {
    struct Case {
        const char* list;
        const char* expected; // nullptr: the service's own address stays
    };
    const Case cases[] = {
        {"2{Scripts.Example.INVALID/Path}", "http://scripts.example.invalid/path/"},
        {"1{http://ignored.example.invalid/}", nullptr},
        {"2{http://a.invalid/}", nullptr},
        {"0 comment line\\n2{https://one.invalid/;https://ONE.invalid/}\\n", "https://one.invalid/"},
        {"2{httpx://evil.invalid/} and some padding", nullptr},
        {"2{http//evil.invalid/} and some padding", nullptr},
    };
    for (const Case& c : cases) {
        ServiceProcess svc({QStringLiteral("--serverlist"), QString::fromUtf8(c.list)});
        ASSERT_TRUE(svc.started()) << svc.error().toStdString();
        ServerSession s(services(), configFor(svc.baseUrl()));
        requestServerList(s);
        EXPECT_EQ(s.Srv_Scripts(), c.expected ? QString::fromUtf8(c.expected) : svc.baseUrl()) << c.list;
        http.reconnect();
    }
}

TEST_F(SessionAgainstService, UpdatePageAfterAServerListWithoutWebAddress) {
    // The update question hands the session id to the system browser: only on the service's address.
    start({QStringLiteral("--serverlist"), QStringLiteral("2{httpx://evil.invalid/?} padding to pass")});
    requestServerList(*session);
    login();
    // One "yes" answer for the update question makes `askToLoadNewVersion` open the page.
    dialogs.answers = {true};
    ASSERT_TRUE(session->askToLoadNewVersion());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(opener.opened.front().startsWith(service->baseUrl() + QStringLiteral("linkmaster.php?")))
        << opener.opened.front().toStdString();
}

// If the ticks stay at 0xFFFFFFFF - 1000 through login, adding threshold - 1 wraps to threshold -
// 1002. That is below `loginTick`, yet no keepalive is sent, so the elapsed time is measured
// across the wrap. At exactly the threshold one keepalive goes out and the check tick moves to
// now.
TEST_F(SessionAgainstService, SessionCheckTimingAcrossTickWrap) {
    clock.setTicks(0xFFFFFFFFu - 1000);
    start();
    login();
    const quint32 loginTick = clock.ticks();
    EXPECT_EQ(session->LastKeepAliveCheck(), loginTick);

    clock.setTicks(loginTick + ServerSession::kKeepAliveThresholdMs - 1); // wrapped past 0
    ASSERT_LT(clock.ticks(), loginTick);
    EXPECT_TRUE(isSIDAlive(*session, false));
    EXPECT_EQ(requestsContaining("request=keepalive"), 0u);

    clock.setTicks(loginTick + ServerSession::kKeepAliveThresholdMs);
    EXPECT_TRUE(isSIDAlive(*session, false));
    EXPECT_EQ(requestsContaining("request=keepalive"), 1u);
    EXPECT_EQ(session->LastKeepAliveCheck(), clock.ticks());
    // The window has just restarted, so the timer neither sends nor asks the program to end.
    EXPECT_FALSE(keepAliveTick(*session));
    EXPECT_EQ(requestsContaining("request=keepalive"), 1u);

    // Within the window the answer is True without asking, even after the session was closed.
    logout(*session);
    ASSERT_TRUE(session->mySessionID().isEmpty());
    EXPECT_TRUE(isSIDAlive(*session, false));
    EXPECT_EQ(requestsContaining("request=keepalive"), 1u);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The service ends the session either with a "goodbye" answer or with status 401. In both cases
// the check returns false, the id is cleared and the check tick stays at 1000. The ended-session
// message is shown only when the check is not silent.
TEST_F(SessionAgainstService, SessionEndedByTheService) {
    struct Case {
        const char* how;
        size_t keepAliveRequests; // a 401 leaves an empty answer, which is asked for once more
    };
    for (const Case& c : {Case{"goodbye", 1}, Case{"401", 2}}) {
        for (const bool silent : {false, true}) {
            // The fixture is shared by all four runs, so the request and dialog records are
            // cleared and the service is started again each time.
            http.clearRequests();
            dialogs.messages.clear();
            clock.setTicks(1000);
            start({QStringLiteral("--end-sessions"), QString::fromUtf8(c.how)});
            login();
            clock.advance(ServerSession::kKeepAliveThresholdMs);
            EXPECT_FALSE(isSIDAlive(*session, silent)) << c.how;
            EXPECT_TRUE(session->mySessionID().isEmpty()) << c.how;
            EXPECT_EQ(requestsContaining("request=keepalive"), c.keepAliveRequests) << c.how;
            EXPECT_EQ(session->LastKeepAliveCheck(), 1000u) << c.how;
            EXPECT_EQ(dialogs.log(), silent ? QStringList() : QStringList{kSessionEnded}) << c.how << silent;
            // The timer's decision: the program must end.
            EXPECT_TRUE(keepAliveTick(*session)) << c.how;
        }
    }
}

// After the service stops, the keepalive gets an empty answer and is asked once more, giving two
// requests. The session id stays, the check still reports alive and no dialog appears.
TEST_F(SessionAgainstService, NetworkTroubleDoesNotEndTheSession) {
    start();
    login();
    const QString sid = session->mySessionID();
    service->stop();
    clock.advance(ServerSession::kKeepAliveThresholdMs);
    EXPECT_TRUE(isSIDAlive(*session, false));
    EXPECT_EQ(session->mySessionID(), sid);
    EXPECT_EQ(requestsContaining("request=keepalive"), 2u);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The first request is always `versioncheck.php` with the option string. The splash callback
// records "h" when the splash is hidden and "s" when shown. A silent check never shows a dialog. A
// non-silent check with nothing newer reports the current version. A "yes" hides the splash, opens
// the update list and requires exit. A "no" hides and then shows it again.
TEST_F(SessionAgainstService, UpdateCheck) {
    struct Case {
        QStringList options;
        bool silent;
        QList<bool> answers;
        bool newer;
        bool mustExit;
        const char* splash; // visibility changes, in order
        const char* dialog;
    };
    const char* question =
        "confirm: <frmMain>Es ist eine neue Version verfügbar.\r\n<frmMain>Möchtest Du die "
        "neue Version jetzt laden?";
    const char* upToDate = "information: <frmMain>Du hast die aktuellste Version installiert.";
    const QStringList newer{QStringLiteral("--newer-version")};
    const Case cases[] = {
        {{}, true, {}, false, false, "", nullptr},
        {{}, false, {}, false, false, "", upToDate},
        {newer, true, {}, true, false, "", nullptr},
        {{QStringLiteral("--latest-version"), QStringLiteral("11.16.12")},
         true,
         {},
         true,
         false,
         "",
         nullptr},
        {newer, false, {true}, true, true, "h", question},
        {newer, false, {false}, true, false, "hs", question},
    };
    for (const Case& c : cases) {
        const std::string label = c.options.join(u' ').toStdString() + (c.silent ? " silent" : " asking");
        http.clearRequests();
        dialogs.messages.clear();
        dialogs.answers.assign(c.answers.begin(), c.answers.end());
        opener.opened.clear();
        start(c.options);
        QString splash;
        const auto check =
            checkUpdates(*session, c.silent, [&](bool visible) { splash += visible ? u's' : u'h'; });
        EXPECT_EQ(check.newerVersion, c.newer) << label;
        EXPECT_EQ(check.mustExit, c.mustExit) << label;
        EXPECT_EQ(splash, QString::fromUtf8(c.splash)) << label;
        EXPECT_EQ(dialogs.log(), c.dialog ? QStringList{QString::fromUtf8(c.dialog)} : QStringList())
            << label;
        ASSERT_FALSE(http.requests().empty());
        EXPECT_EQ(http.requests().front().address,
                  service->baseUrl() + QStringLiteral("versioncheck.php?prg=lumaro11&plattform=mac") +
                      session->BuildOptURL())
            << label;
        if (c.mustExit) {
            ASSERT_EQ(opener.opened,
                      QStringList{session->BuildScriptURL(QStringLiteral("lumaro_updatelist"))});
            EXPECT_FALSE(http.get(opener.opened.front()).isEmpty()) << "the update page is a real page";
        } else {
            EXPECT_TRUE(opener.opened.isEmpty()) << label;
        }
    }
    // No service: the menu command reports the current version.
    dialogs.messages.clear();
    // Without a service, the non-silent check reports the current version instead of failing.
    ServerSession offline(services(), configFor(QStringLiteral("http://127.0.0.1:%1/").arg(freeLocalPort())));
    EXPECT_FALSE(checkUpdates(offline, false).newerVersion);
    EXPECT_EQ(dialogs.log(), QStringList{QString::fromUtf8(upToDate)});
}

namespace {
// The message handler can be called from any thread, so `logLines` is guarded by this mutex.
QMutex logMutex;
// Null outside the logging test, so messages that arrive then are dropped.
QStringList* logLines = nullptr;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&logMutex);
    if (logLines)
        *logLines << message;
}
} // namespace

// Turns on the service debug category and captures every message while the whole flow runs: server
// list, login, keepalive, update check and logout. No line may contain the session id or the first
// 8 characters of the guest's base64 password.
TEST_F(SessionAgainstService, LogsShowNeitherSessionNorPassword) {
    QStringList lines;
    logLines = &lines;
    QLoggingCategory::setFilterRules(QStringLiteral("lumaro.service.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);

    start();
    requestServerList(*session);
    login();
    const QString sid = session->mySessionID();
    clock.advance(ServerSession::kKeepAliveThresholdMs);
    isSIDAlive(*session, true);
    checkUpdates(*session, true);
    logout(*session);

    // The handler and filter rules are restored before asserting, so that failure output is not
    // captured.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // `logLines` is reset before `lines` goes out of scope.
    logLines = nullptr;

    // At least five lines are required, so the check cannot pass just because nothing was logged.
    ASSERT_GE(lines.size(), 5) << "the requests were not logged at all";
    const QString password = QString::fromLatin1(base64Encode8Bit(QStringLiteral("lumaroguest")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(sid)) << line.toStdString();
        EXPECT_FALSE(line.contains(password.left(8))) << line.toStdString();
    }
}
