/*
 * Tests of the Startup sequence. FormCreate runs its stages (version query, server list, login,
 * home country, catalogue action) one request at a time through a HeldRequester, and each test
 * answers the requests by hand. Rig builds the whole object graph in a temporary directory with
 * FakeWindow logging the window calls, and runUntil replays a successful answer for each stage.
 * HeldReads replaces the background and list-preparation hooks, so a test decides when a catalogue
 * read's work runs on another thread and when its continuation runs on the test's. The remaining
 * tests cover how the catalogue read and update are ordered, closing part-way, failures, a newer
 * program version and a logout that never gets an answer.
 */
#include "service/Startup.h"

#include "common/Helpers.h"
#include "service/ApiText.h"
#include "settings/BuildSettings.h"
#include "support/Fakes.h"
#include "support/TestFolders.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// The window side as a log of the calls the sequence makes.
class FakeWindow final : public StartupWindow {
public:
    // Window calls in the order made; the tests compare the whole list or its tail, so the exact
    // texts matter.
    QStringList calls;
    // Returned by fillCountryLists; the failure test sets 4 to make the start-up give up after the
    // catalogue stage.
    int tvCountries = 6;
    QRect geometry{10, 20, 900, 600};
    // Whatever setUpWindow received; it stays empty when setUpWindow is never called, as in the
    // failure cases.
    std::optional<QRect> storedGeometry;
    QString windowCaption;

    void setWebUserAgent(const QString&) override { calls << "agent"; }
    void setCaption(const QString& c) override { windowCaption = c; }
    QString caption() const override { return windowCaption; }
    void showSplash(const QString& text) override { calls << "splash " + text; }
    void setSplashVisible(bool v) override { calls << QStringLiteral("splash visible %1").arg(v); }
    void closeSplash() override { calls << "close splash"; }
    void loadFavouriteImages() override { calls << "images"; }
    int fillCountryLists() override {
        calls << "lists";
        return tvCountries;
    }
    void setUpWindow(const std::optional<QRect>& g) override {
        storedGeometry = g;
        calls << "set up";
    }
    void stopKeepAlive() override { calls << "stop keep-alive"; }
    void leaveCategoryPage() override { calls << "leave page"; }
    // The geometry saved on exit: the closing test expects Width 900 in the MainForm settings from
    // this rect.
    QRect windowGeometry() const override { return geometry; }
    void startupFinished(bool ok) override { calls << QStringLiteral("finished %1").arg(ok); }
    void terminate() override { calls << "terminate"; }
};

QByteArray encoded(const char* text) {
    // The scripted API answers are base64 of Latin-1 text, so each body passes through here first.
    return base64Encode8Bit(QString::fromLatin1(text));
}

// The request kind of an address: the API request, the version query or the catalogue action.
QString kind(const QString& address) {
    // The version and catalogue requests are told apart by their addresses, not by a request
    // parameter.
    if (address.contains("versioncheck"))
        return "version";
    if (address.contains("action=lumaro_updatedatafile2"))
        return "catalogue";
    const int at = address.indexOf("&request=");
    // 9 is the length of "&request=". For example, "...?x=1&request=loginprog&sid=S1" gives
    // "loginprog". Without that parameter the whole address is returned, so an unexpected request
    // shows in full in the failure message.
    return at < 0 ? address : address.mid(at + 9).section('&', 0, 0);
}

struct Rig {
    // Declared first, so it is built before and destroyed after the settings, catalogue and
    // session whose files live below it.
    QTemporaryDir dir;
    HeldRequester http;
    ScriptedDialogs dialogs;
    RecordingUrlOpener opener;
    ManualClock clock;
    FakeWindow window;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Localisation> loc;
    std::unique_ptr<StationCatalogue> catalogue;
    std::unique_ptr<ServerSession> session;
    std::unique_ptr<Startup> startup;
    int listChanges = 0;

    ScriptedArchiveReader archive; // no file is an archive

    // adjust: changes the services before the start-up is made.
    explicit Rig(const std::function<void(Rig&, StartupServices&)>& adjust = {}) {
        // Settings come first because the catalogue takes its data file path from them.
        settings = std::make_unique<SettingsStore>(locationsBelow(dir.path()));
        loc = std::make_unique<Localisation>(dir.path(), [] { return QStringList{"de-DE"}; });
        catalogue = std::make_unique<StationCatalogue>(settings->DataFile());

        SessionServices s;
        s.http = &http;
        s.dialogs = &dialogs;
        s.urlOpener = &opener;
        s.clock = &clock;
        s.workingLanguage = [] { return QStringLiteral("de"); };
        // Every global setting reads as "42", and global writes are dropped.
        s.readGlobal = [](const QString&, const QString&) { return QStringLiteral("42"); };
        s.writeGlobal = [](const QString&, const QString&, const QString&) {};
        // Local writes go to the real SettingsStore, the same one the start-up and the tests read.
        s.writeLocal = [this](const QString& sec, const QString& n, const QString& v) {
            settings->PutConfig(sec, n, v);
        };
        SessionConfig c = SessionConfig::fromBuildSettings();
        c.scriptsServer = "http://scripts/";
        c.appHostBase = "http://app/";
        session = std::make_unique<ServerSession>(s, c);

        StartupServices st;
        st.session = session.get();
        st.catalogue = catalogue.get();
        st.archive = &archive;
        st.http = &http;
        st.dialogs = &dialogs;
        st.settings = settings.get();
        st.localisation = loc.get();
        st.stationListChanged = [this] { ++listChanges; };
        // A fixed seed makes any random choice in the start-up the same on every run.
        st.seed = [] { return 7u; };
        // adjust runs after all defaults are set and before Startup is built, so the services it
        // replaces are the ones Startup keeps.
        if (adjust)
            adjust(*this, st);
        startup = std::make_unique<Startup>(st, window);
    }

    // Answers the request that is out, checking that it is the expected one and the only one.
    void expectAndAnswer(const QString& expectedKind, const QByteArray& body, int status = 200) {
        // Exactly one pending request proves that no stage starts before the answer of the one
        // before. An ASSERT here leaves only this helper, not the test.
        ASSERT_EQ(http.pending.size(), 1u) << "a stage must wait for the previous answer";
        ASSERT_EQ(kind(http.next()), expectedKind);
        http.answer(body, status);
    }
    // Runs the start-up up to the request of the given kind (not answered).
    void runUntil(const QString& stop) {
        startup->FormCreate();
        // The catalogue stage gets an empty body with 304 (not modified); every other stage gets
        // 200. A stop of "" matches no kind, so all five stages are answered; otherwise the stop
        // stage's request is left pending.
        const std::vector<std::pair<QString, QByteArray>> script = {
            {"version", "0"},
            {"serverlist", encoded("")},
            {"loginprog", encoded("welcome|sid=S1")},
            {"homecountry", encoded("de")},
            {"catalogue", QByteArray()},
        };
        for (const auto& [k, body] : script) {
            if (k == stop)
                return;
            expectAndAnswer(k, body, k == "catalogue" ? 304 : 200);
        }
    }
    QStringList kinds() const {
        QStringList out;
        // http.made holds every request sent, answered or not, in order.
        for (const HttpRequest& r : http.made)
            out << kind(r.address);
        return out;
    }
};

TEST(Startup, StagesRunInOrderEachAfterThePreviousAnswer) {
    Rig rig;
    // These four settings are expected back as the QRect passed to setUpWindow.
    rig.settings->PutConfig("MainForm", "Left", 5);
    rig.settings->PutConfig("MainForm", "Top", 6);
    rig.settings->PutConfig("MainForm", "Width", 950);
    rig.settings->PutConfig("MainForm", "Height", 640);
    rig.runUntil("");
    EXPECT_EQ(rig.kinds(), QStringList({"version", "serverlist", "loginprog", "homecountry", "catalogue"}));
    EXPECT_EQ(rig.startup->stage(), Startup::Stage::Started);
    EXPECT_TRUE(rig.startup->AppStarted());
    EXPECT_EQ(rig.window.calls,
              QStringList({"agent", "splash Wird gestartet ...", "images", "splash Am System anmelden ...",
                           "splash visible 1", "splash Aktualisiere Senderliste ...", "lists",
                           "splash Wird gestartet ...", "set up", "close splash", "finished 1"}));
    EXPECT_EQ(rig.window.windowCaption, "Lumaro @ Mac " + strLeft(BuildSettings::programVersion(), 2));
    EXPECT_EQ(rig.window.storedGeometry, QRect(5, 6, 950, 640));
    // The login answer carries "S1" and the session ID is expected as "s1".
    EXPECT_EQ(rig.session->mySessionID(), "s1"); // the login answer is read in lower case
    EXPECT_EQ(rig.settings->GetConfig("Settings", "Home", QString()), "de");
    EXPECT_EQ(rig.http.agent, rig.session->httpUserAgent());
    EXPECT_GE(rig.listChanges, 2);
    EXPECT_TRUE(rig.dialogs.messages.empty());
    EXPECT_TRUE(rig.http.pending.empty());
}

// Catalogue reads held until the test runs them: the work on a thread of its own, the rest on the test's.
struct HeldReads {
    // work runs on a worker thread; done runs afterwards on the test thread.
    struct Job {
        std::function<void()> work, done;
    };
    std::vector<Job> jobs;
    QStringList log;
    std::thread::id preparedOn;
    quint64 preparedIdentity = 0;

    void attach(Rig& rig, StartupServices& st) {
        Q_UNUSED(rig);
        st.inBackground = [this](std::function<void()> work, std::function<void()> done) {
            // Nothing runs here; the job waits in the queue until finishOne.
            jobs.push_back({std::move(work), std::move(done)});
        };
        // Three steps: prepareLists runs where the read begins and logs it; the returned function
        // runs in the work with the list read; its result runs in done and logs the install.
        st.prepareLists = [this]() -> StartupServices::PrepareLists {
            log << "read started";
            return [this](const StationList& list) -> StartupServices::InstallLists {
                preparedOn = std::this_thread::get_id();
                // Kept so a test can check that the list read is the very list the catalogue ends
                // up holding.
                preparedIdentity = list.identity();
                const auto n = list.size();
                return [this, n] { log << QStringLiteral("lists of %1 installed").arg(n); };
            };
        };
    }
    // Runs the oldest read: its work on another thread, then its continuation here.
    void finishOne() {
        ASSERT_FALSE(jobs.empty());
        // The oldest job is taken out before it runs, so a read started by its continuation (for
        // example after an update) is queued behind any others.
        Job job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        std::thread worker(job.work);
        // join makes the work complete before done runs, so done always sees its result.
        worker.join();
        job.done();
    }
};

StationList someStations(int count) {
    StationList list;
    for (int i = 0; i < count; ++i) {
        REntries e = emptyEntry();
        setFieldText(e.Sendername, QStringLiteral("Sender %1").arg(i));
        setFieldText(e.Adress, QStringLiteral("http://s.localhost/%1").arg(i));
        // Idents run from 1 to count.
        e.Ident = quint16(i + 1);
        list.push_back(e);
    }
    return list;
}

void writeCatalogue(const QString& path, int count) {
    StationCatalogue file(path);
    file.stations() = someStations(count);
    // An ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.saveTo(path));
}

TEST(Startup, TheCatalogueIsReadOnAWorkerWhileTheRequestsRunAndTakenOverWhole) {
    HeldReads reads;
    Rig rig([&](Rig& r, StartupServices& st) { reads.attach(r, st); });
    writeCatalogue(rig.settings->DataFile(), 5);
    // Stopping at the catalogue stage leaves its request pending and the read held.
    rig.runUntil("catalogue");
    // The read began with the start-up, before any answer, and has not been taken over.
    ASSERT_EQ(reads.jobs.size(), 1u);
    EXPECT_EQ(reads.log, QStringList({"read started"}));
    // The catalogue stays empty until the held read's continuation runs.
    EXPECT_TRUE(rig.catalogue->stations().empty());
    rig.expectAndAnswer("catalogue", QByteArray(), 304);
    // Not modified: the stage waits for the read instead of reading again.
    EXPECT_EQ(rig.startup->stage(), Startup::Stage::Catalogue);
    EXPECT_FALSE(rig.window.calls.contains("lists"));
    reads.finishOne();
    EXPECT_NE(reads.preparedOn, std::this_thread::get_id());
    EXPECT_TRUE(reads.jobs.empty());
    EXPECT_EQ(rig.startup->stage(), Startup::Stage::Started);
    ASSERT_EQ(rig.catalogue->stations().size(), 5u);
    EXPECT_EQ(rig.catalogue->stations().identity(), reads.preparedIdentity)
        << "the list read is the list used";
    EXPECT_EQ(reads.log, QStringList({"read started", "lists of 5 installed"}));
    EXPECT_EQ(rig.window.calls.filter("lists").size(), 1);
    EXPECT_EQ(rig.kinds(), QStringList({"version", "serverlist", "loginprog", "homecountry", "catalogue"}));
}

// An archive reader that delivers a catalogue of three entries.
class DeliveringArchive : public ScriptedArchiveReader {
public:
    bool isValidArchive(const QString&) override { return true; }
    Result extractEntry(const QString&, const QString& entryName, const QString& folder) override {
        // Extraction writes a three-entry catalogue where the entry goes, so the update looks like
        // a new data file.
        writeCatalogue(folder + u'/' + entryName, 3);
        return Result::Extracted;
    }
};

TEST(Startup, AnUpdateReplacesTheFileOnlyAfterTheReadAndIsReadAgain) {
    HeldReads reads;
    DeliveringArchive delivering;
    Rig rig([&](Rig& r, StartupServices& st) {
        reads.attach(r, st);
        st.archive = &delivering;
    });
    // First installation: no file yet.
    rig.runUntil("catalogue");
    ASSERT_EQ(reads.jobs.size(), 1u);
    // The body is not checked, since this archive reader accepts any file.
    rig.expectAndAnswer("catalogue", "zip", 200);
    EXPECT_FALSE(QFileInfo::exists(rig.settings->DataFile())) << "no update while the read is out";
    reads.finishOne();
    EXPECT_TRUE(QFileInfo::exists(rig.settings->DataFile()));
    ASSERT_EQ(reads.jobs.size(), 1u) << "the new file is read again";
    EXPECT_EQ(rig.startup->stage(), Startup::Stage::Catalogue);
    reads.finishOne();
    EXPECT_EQ(rig.startup->stage(), Startup::Stage::Started);
    EXPECT_EQ(rig.catalogue->stations().size(), 3u);
    EXPECT_EQ(reads.log, QStringList({"read started", "read started", "lists of 3 installed"}));
}

// The window begins the read while it is built; FormCreate takes it over unless the file changed since.
TEST(Startup, AReadBegunAheadIsTakenOverWhileTheFileIsUnchanged) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "file changed in between" : "file unchanged");
        HeldReads reads;
        Rig rig([&](Rig& r, StartupServices& st) { reads.attach(r, st); });
        writeCatalogue(rig.settings->DataFile(), 5);
        // The read begins before FormCreate, as the window does while it is built, and asks the
        // server nothing.
        rig.startup->beginCatalogueRead();
        ASSERT_EQ(reads.jobs.size(), 1u);
        EXPECT_TRUE(rig.http.made.empty()) << "reading asks nothing";
        if (changed)
            writeCatalogue(rig.settings->DataFile(), 7);
        rig.runUntil("catalogue");
        // A changed file is read again, but only after the first read is over.
        EXPECT_EQ(reads.jobs.size(), 1u);
        reads.finishOne();
        // Unchanged: the held read is taken over and nothing is queued. Changed: a second read of
        // the new file is queued behind it.
        EXPECT_EQ(reads.jobs.size(), changed ? 1u : 0u);
        if (changed)
            reads.finishOne();
        rig.expectAndAnswer("catalogue", QByteArray(), 304);
        EXPECT_EQ(rig.startup->stage(), Startup::Stage::Started);
        EXPECT_EQ(rig.catalogue->stations().size(), changed ? 7u : 5u);
    }
}

TEST(Startup, ClosingWhileTheCatalogueIsReadDropsTheRead) {
    HeldReads reads;
    Rig rig([&](Rig& r, StartupServices& st) { reads.attach(r, st); });
    writeCatalogue(rig.settings->DataFile(), 4);
    rig.runUntil("catalogue");
    rig.expectAndAnswer("catalogue", QByteArray(), 304);
    bool closed = false;
    // HandleExit sends a logout; answering it ends the shutdown while the read is still held.
    rig.startup->HandleExit(true, [&] { closed = true; });
    rig.http.answer("goodbye");
    EXPECT_TRUE(closed);
    // The held read's continuation still runs after the close, but installs nothing.
    reads.finishOne();
    EXPECT_TRUE(rig.catalogue->stations().empty());
    EXPECT_FALSE(reads.log.contains("lists of 4 installed"));
    EXPECT_FALSE(rig.window.calls.contains("lists"));
}

TEST(Startup, FailuresEndTheProgramAndLogOutOnlyWithASession) {
    // A session with empty services and configuration, used only to get the expected message
    // texts.
    const ServerSession texts({}, {});
    const QString loginFailed = texts.loginFailureMessage(ServerSession::LoginResult::Failed);
    const QString maintenance = texts.loginFailureMessage(ServerSession::LoginResult::Maintenance);
    struct Case {
        const char* name;
        QString stop;                                        // where the script leaves off
        std::vector<std::pair<QString, QByteArray>> answers; // then these answers, in order
        int tvCountries;
        QStringList requests;
        QString message; // the error shown
    } cases[] = {
        {"login refused twice",
         "loginprog",
         {{"loginprog", ""}, {"loginprog", encoded("denied")}},
         6,
         {"version", "serverlist", "loginprog", "loginprog"},
         loginFailed},
        {"maintenance",
         "loginprog",
         {{"loginprog", encoded("0123456789maintenance")}},
         6,
         {"version", "serverlist", "loginprog"},
         maintenance},
        {"too few countries after login",
         "",
         {{"logoutprog", "goodbye"}},
         4,
         {"version", "serverlist", "loginprog", "homecountry", "catalogue", "logoutprog"},
         "Die Senderliste konnte nicht geladen werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.window.tvCountries = c.tvCountries;
        rig.runUntil(c.stop);
        for (const auto& [k, body] : c.answers) {
            // Until the logout has its answer the program does not end.
            if (k == "logoutprog") {
                EXPECT_FALSE(rig.window.calls.contains("terminate"));
            }
            rig.expectAndAnswer(k, body);
        }
        EXPECT_EQ(rig.kinds(), c.requests);
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].kind, "error");
        EXPECT_EQ(rig.dialogs.messages[0].text, c.message);
        EXPECT_FALSE(rig.startup->AppStarted());
        EXPECT_TRUE(rig.startup->AppClosed());
        EXPECT_TRUE(rig.session->mySessionID().isEmpty());
        EXPECT_FALSE(rig.window.calls.contains("set up"));
        ASSERT_GE(rig.window.calls.size(), 2);
        // The last two window calls must be terminate, then finished with false.
        EXPECT_EQ(rig.window.calls.mid(rig.window.calls.size() - 2),
                  QStringList({"terminate", "finished 0"}));
        EXPECT_TRUE(rig.http.pending.empty());
    }
}

TEST(Startup, ANewerVersionAsksAndEndsBeforeAnyLogin) {
    for (bool load : {true, false}) {
        Rig rig;
        // The answer to the version question decides whether one address is opened.
        rig.dialogs.answers = {load};
        rig.startup->FormCreate();
        // This answer reports a newer version; no login follows, whatever the answer to the
        // question.
        rig.expectAndAnswer("version", "xxxx7866");
        EXPECT_EQ(rig.kinds(), QStringList({"version"}));
        ASSERT_EQ(rig.dialogs.messages.size(), 1u);
        EXPECT_EQ(rig.dialogs.messages[0].kind, "confirm");
        EXPECT_EQ(rig.opener.opened.size(), load ? 1 : 0);
        EXPECT_TRUE(rig.window.calls.contains("terminate"));
        EXPECT_TRUE(rig.startup->AppClosed());
    }
}

TEST(Startup, ClosingDuringARequestCancelsItSavesAndLogsOutWithAShortTimeout) {
    Rig rig;
    rig.runUntil("homecountry");
    // A changed catalogue (say a favourite) must reach the disk even though the start-up never ends.
    rig.catalogue->stations().push_back(emptyEntry());
    rig.catalogue->setDataFileChanged(true);

    bool done = false;
    rig.startup->HandleExit(true, [&] { done = true; });
    // The pending home country request is cancelled once.
    EXPECT_EQ(rig.http.cancels, 1);
    EXPECT_TRUE(QFileInfo::exists(rig.catalogue->dataFile()));
    EXPECT_EQ(rig.settings->GetConfig("MainForm", "Width", 0), 900);
    ASSERT_EQ(rig.http.pending.size(), 1u);
    EXPECT_EQ(kind(rig.http.next()), "logoutprog");
    // The logout uses a read timeout shorter than the usual request timeout.
    EXPECT_EQ(rig.http.pending.front().request.readMs, ServerSession::kLogoutTimeoutMs);
    EXPECT_LT(ServerSession::kLogoutTimeoutMs, ServerSession::kRequestTimeoutMs);
    EXPECT_FALSE(done);
    // A second shutdown while the first runs waits for the same logout.
    bool second = false;
    // A second HandleExit sends no second logout and is answered by the same one.
    rig.startup->HandleExit(true, [&] { second = true; });
    EXPECT_EQ(rig.http.pending.size(), 1u);

    rig.http.answer("goodbye");
    EXPECT_TRUE(done);
    EXPECT_TRUE(second);
    EXPECT_TRUE(rig.startup->AppClosed());
    EXPECT_EQ(rig.startup->stage(), Startup::Stage::Closed);
    // The abandoned start-up never goes on.
    EXPECT_FALSE(rig.window.calls.contains("lists"));
    EXPECT_EQ(rig.kinds(), QStringList({"version", "serverlist", "loginprog", "homecountry", "logoutprog"}));
}

TEST(Startup, AnUnansweredLogoutStillEndsWhenTheClientGivesUp) {
    Rig rig;
    rig.runUntil("");
    bool done = false;
    rig.startup->HandleExit(true, [&] { done = true; });
    // The client's time-out: no answer at all (status 0) is retried once, then the shutdown ends.
    rig.expectAndAnswer("logoutprog", "", 0);
    EXPECT_FALSE(done);
    rig.expectAndAnswer("logoutprog", "", 0);
    EXPECT_TRUE(done);
    // The tail of the window calls from the keep-alive stop to the end of the shutdown.
    EXPECT_EQ(rig.window.calls.mid(rig.window.calls.indexOf("stop keep-alive")),
              QStringList({"stop keep-alive", "leave page", "close splash", "splash Wird beendet ...",
                           "close splash"}));
}

} // namespace
