// The built program with playlists named on its command line, as a double-click in a file manager starts
// it: a file and an address become lists after the start, without a question, and stay after a restart.
#include "catalogue/StationCatalogue.h"
#include "library/Library.h"
#include "settings/SettingsStore.h"
#include "support/HttpTestServer.h"
#include "support/ServiceProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <thread>

using namespace lumaro;
using lumaro::test::ServiceProcess;

namespace {

// Polls every 100 ms until the condition holds or ms have passed, then checks once more so a
// condition that turns true at the deadline still counts.
bool waitUntil(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(100);
    }
    return condition();
}

struct Program {
    // Starts the built program with HOME and the XDG folders inside the temporary folder, so its
    // library and settings land there. The service addresses point it at the test service, and the
    // offscreen platform lets it run without a display.
    Program(const QTemporaryDir& home, const ServiceProcess& service, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("LUMARO_SCRIPTS_URL"), service.baseUrl());
        env.insert(QStringLiteral("LUMARO_APP_HOST"), service.hostPort());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/LumaroMac"), args);
    }
    // Asks the program to end with SIGTERM, and kills it only if it has not finished within 60 s.
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(60000))
                process.kill();
        }
    }
    QProcess process;
};

// Empty while the library file does not exist yet or cannot be attached, so waitUntil can poll
// before the program has created it.
std::vector<LibraryChannel> channelsIn(const QString& file) {
    Library library;
    if (!QFile::exists(file) || !library.attach(file))
        return {};
    return library.channels();
}

} // namespace

TEST(ProgramLists, PlaylistFileAndAddressOnTheCommandLineBecomeListsThatStay) {
    // Serves one playlist that the program must fetch by its address.
    auto server = std::make_unique<test::HttpTestServer>([](httplib::Server& routes) {
        routes.Get("/free.m3u", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "#EXTM3U\n#EXTINF:-1 group-title=\"Ελλάδα\",ΕΡΤ Ελληνικά\nhttp://s.example/ert.m3u8\n",
                "audio/x-mpegurl");
        });
    });

    ServiceProcess service;
    ASSERT_TRUE(service.started()) << qPrintable(service.error());
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Lumaro Mac"))));
    {
        QFile f(home.filePath(QStringLiteral("meine liste.m3u")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n#EXTINF:-1 tvg-id=\"lodz.pl\" group-title=\"Polska\",Łódź TV İstanbul 📺\n"
                "#EXTVLCOPT:http-referrer=http://ref.example/\nhttp://s.example/lodz.m3u8\n");
    }
    // Mirrors the program's environment so that SettingsStore here resolves the same data file as
    // the program.
    FileLocations where;
    where.executablePath = QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/LumaroMac");
    where.home = home.path();
    where.appSupport = home.filePath(QStringLiteral(".local/share"));
    const SettingsStore settings(where);
    const QString libraryFile =
        QFileInfo(settings.DataFile()).dir().filePath(QStringLiteral("lumaro-library.sqlite"));
    {
        // A relative file name, as a file manager in that folder hands it over, and an address.
        Program program(home, service,
                        {QStringLiteral("meine liste.m3u"), server->url(QStringLiteral("/free.m3u"))});
        ASSERT_TRUE(program.process.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return channelsIn(libraryFile).size() == 2; }, 120000));
        // The catalogue records of both are saved.
        ASSERT_TRUE(waitUntil(
            [&] {
                // Counts catalogue records whose address is one of the two playlist streams.
                StationList records;
                return readRecordFile(settings.DataFile(), records) &&
                       std::count_if(records.begin(), records.end(), [](const REntries& e) {
                           return fieldText(e.Adress).startsWith(QLatin1String("http://s.example/"));
                       }) == 2;
            },
            30000));
    }
    // The playlist server goes before the restart, so the second run cannot fetch the address
    // again and has to rely on what it stored.
    server.reset();
    // After a restart without the network source the lists are still there, full names and headers included.
    Program again(home, service, {});
    ASSERT_TRUE(again.process.waitForStarted());
    // Waits until the restarted program has written a Home setting, then reads the library.
    ASSERT_TRUE(
        waitUntil([&] { return !settings.GetConfig("Settings", "Home", QString()).isEmpty(); }, 120000));
    const std::vector<LibraryChannel> channels = channelsIn(libraryFile);
    QStringList names;
    for (const LibraryChannel& c : channels)
        names << c.name;
    // Sorted so the check does not depend on the order the lists were added.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Łódź TV İstanbul 📺"), QStringLiteral("ΕΡΤ Ελληνικά")}));
    Library library;
    ASSERT_TRUE(library.attach(libraryFile));
    // The EXTVLCOPT referrer line of the file has become a stored request header for that stream.
    EXPECT_EQ(library.requestHeaders(QStringLiteral("http://s.example/lodz.m3u8")).referrer,
              QStringLiteral("http://ref.example/"));
    EXPECT_EQ(library.sources().size(), 2u);
}
