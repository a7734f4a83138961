// The ways the program ends from outside: stop signals (in the window and in the built program), and the
// favourites written soon after a change so that even a kill loses nothing.
#include "support/AppTestSupport.h"

#include "catalogue/StationCatalogue.h"
#include "platform/SignalExit.h"
#include "support/SignalWait.h"
#include "support/SystemProbes.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// The Favorite byte of the entry with this Ident in the file; -1 when the entry is missing.
int favouriteOnDisk(const QString& dataFile, int ident) {
    StationList list;
    readRecordFile(dataFile, list);
    for (const REntries& e : list)
        if (e.Ident == ident)
            return e.Favorite;
    return -1;
}

// The service's view of a session id: true while it is still alive.
bool sessionAlive(const ServiceProcess& service, const QString& sid) {
    CurlHttpClient http;
    const QByteArray body =
        http.get(service.baseUrl() +
                 QStringLiteral("linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&sid=") + sid +
                 QStringLiteral("&lang=de&action=lumaro_api&request=keepalive"));
    return http.lastStatus() == 200 && body.startsWith("ok");
}

class ShutdownWindow : public ::testing::Test, protected ServiceWindow {
protected:
    void SetUp() override {
        ASSERT_TRUE(makeWithService()) << "lumaro-webservice did not start";
        ASSERT_TRUE(startUp(w()));
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
        w().btnGoto_TVClick();
        ASSERT_GT(tv()->model()->rowCount(), 0);
    }
    TfrmMain& w() { return *rig->window; }
    CategoryPage* tv() { return w().page(Category::TV); }
};

TEST_F(ShutdownWindow, AToggledFavouriteIsOnDiskWithinSecondsWithTheFileTimeKept) {
    const QString dataFile = w().catalogue().dataFile();
    const qint64 before = QFileInfo(dataFile).lastModified().toSecsSinceEpoch();
    const int ident = tv()->model()->ident(0);
    ASSERT_EQ(favouriteOnDisk(dataFile, ident), 0);
    tv()->lvStationsCellClick(0, 0);
    tv()->lvStationsCellClick(0, 1);
    const int second = tv()->model()->ident(1);

    ASSERT_TRUE(waitFor([&] { return favouriteOnDisk(dataFile, second) == 1; }, 10000));
    EXPECT_EQ(favouriteOnDisk(dataFile, ident), 1);
    EXPECT_FALSE(w().catalogue().dataFileChanged());
    EXPECT_EQ(QFileInfo(dataFile).lastModified().toSecsSinceEpoch(), before);
    QStringList beside = QFileInfo(dataFile).absoluteDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The library's database (and its journal files) lives beside the catalogue too; no save leaves more.
    beside.removeIf(
        [](const QString& name) { return name.startsWith(QStringLiteral("lumaro-library.sqlite")); });
    beside.sort();
    EXPECT_EQ(beside, (QStringList{QStringLiteral("LumaroMac.ini"), QStringLiteral("lumaro.dat")}));
}

TEST_F(ShutdownWindow, SigtermEndsTheProgramAsClosingTheWindowDoes) {
    const QString sid = w().session().mySessionID();
    ASSERT_TRUE(sessionAlive(*service, sid));
    const QString dataFile = w().catalogue().dataFile();
    const int ident = tv()->model()->ident(0);

    SignalExit stopSignals;
    ASSERT_TRUE(stopSignals.isActive());
    int received = 0;
    stopSignals.setHandler([&](int s) {
        received = s;
        w().actCloseExecute();
    });
    tv()->lvStationsCellClick(0, 0);
    QSignalSpy ending(&w(), &TfrmMain::terminating);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0); // before the favourite's own save is due
    ASSERT_TRUE(waitForSignals(ending, 1, 10000));
    EXPECT_TRUE(w().terminateRequested());
    EXPECT_EQ(received, SIGTERM);
    EXPECT_EQ(favouriteOnDisk(dataFile, ident), 1);
    EXPECT_TRUE(w().AppClosed());
    EXPECT_FALSE(sessionAlive(*service, sid)) << "logged out";
}

TEST(SignalExit, ASignalBeforeTheHandlerIsKeptForIt) {
    SignalExit stopSignals;
    ASSERT_TRUE(stopSignals.isActive());
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return stopSignals.receivedSignal() != 0; }, 5000));
    EXPECT_EQ(stopSignals.receivedSignal(), SIGHUP);
    QList<int> calls;
    stopSignals.setHandler([&](int s) { calls << s; });
    ASSERT_TRUE(waitFor([&] { return !calls.isEmpty(); }, 5000));
    EXPECT_EQ(calls, QList<int>{SIGHUP});
}

// The built program against the service: each stop signal ends it with exit code 0 after the shutdown
// (the geometry is stored only by a shutdown that holds a session, right before its logout). Its start
// removed what a killed earlier run left, and nothing else.
TEST(Program, EachStopSignalEndsItTheWayClosingTheWindowDoes) {
    ServiceProcess service;
    ASSERT_TRUE(service.started());
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("Lumaro Mac"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString dead = QString::number(test::deadPid());
        const QString staleFile = folder + QStringLiteral("/LumaroMac.ini.lumaro-tmp-%1-a1B2c3").arg(dead);
        const QString staleFolder = folder + QStringLiteral("/lumaro.dat.lumaro-tmp-%1-Zz09Yy").arg(dead);
        const QString foreign = folder + QStringLiteral("/lumaro.dat.backup");
        ASSERT_TRUE(QDir().mkpath(staleFolder));
        for (const QString& f : {staleFile, staleFolder + QStringLiteral("/update.zip"), foreign}) {
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("LUMARO_SCRIPTS_URL"), service.baseUrl());
        env.insert(QStringLiteral("LUMARO_APP_HOST"), service.hostPort());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/LumaroMac"), {});
        ASSERT_TRUE(program.waitForStarted());

        FileLocations where;
        where.executablePath = QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/LumaroMac");
        where.home = home.path();
        where.appSupport = home.filePath(QStringLiteral(".local/share"));
        const SettingsStore settings(where);
        // The home country is written after the login, long after the handlers are in place.
        ASSERT_TRUE(
            waitFor([&] { return !settings.GetConfig("Settings", "Home", QString()).isEmpty(); }, 90000))
            << "signal " << sig;
        EXPECT_FALSE(QFileInfo::exists(staleFile));
        EXPECT_FALSE(QFileInfo::exists(staleFolder));
        EXPECT_TRUE(QFileInfo::exists(foreign));

        ASSERT_EQ(::kill(pid_t(program.processId()), sig), 0);
        ASSERT_TRUE(program.waitForFinished(60000)) << "signal " << sig;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "signal " << sig;
        EXPECT_EQ(program.exitCode(), 0) << "signal " << sig;
        EXPECT_GT(settings.GetConfig("MainForm", "Width", 0), 0) << "signal " << sig;
        EXPECT_TRUE(QFileInfo::exists(settings.DataFile()));
    }
}

} // namespace
