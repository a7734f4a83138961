/*
 * Tests LocalServiceStarter, which decides whether the built-in local web service is needed, then
 * starts it or leaves it alone. isLocalDefault is checked on its own against a table of
 * configurations. ensureRunning is run against real free loopback ports, with tcpPortAnswers
 * probing them. The tests show that a started service is stopped when its starter is destroyed,
 * and that a second starter finding the port answering does not take it over.
 */
#include "platform/LocalService.h"
#include "support/SystemProbes.h"

#include <gtest/gtest.h>

using namespace lumaro;

namespace {

// Effective and built-in values are made equal, so the configuration counts as the local default;
// programDir points at the test binary directory, where the service program is expected.
LocalServiceStarter::Config localConfig(int port) {
    LocalServiceStarter::Config c;
    c.scriptsUrl = c.builtInScriptsUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    c.appHost = c.builtInAppHost = QStringLiteral("127.0.0.1:%1").arg(port);
    c.programDir = QStringLiteral(LUMARO_TEST_BIN_DIR);
    return c;
}

// Starting needs the scripts URL to match the built-in one, ignoring only a trailing slash, with
// plain http on a loopback host, and the app host to match too. A host that is not loopback or an
// https scheme gives false even when it equals the built-in value.
TEST(LocalService, OnlyTheBuiltInLocalServiceIsStarted) {
    const char* const local = "http://127.0.0.1:47811/";
    const struct {
        const char* scripts; // in effect
        const char* builtIn;
        const char* app;
        bool started;
    } cases[] = {
        {local, local, "127.0.0.1:47811", true},
        {"http://127.0.0.1:47811", local, "127.0.0.1:47811", true}, // the same base without its slash
        {"http://localhost:47811/", "http://localhost:47811/", "127.0.0.1:47811", true},
        {"http://127.0.0.1:5000/", local, "127.0.0.1:47811", false}, // configured elsewhere
        {local, local, "127.0.0.1:5000", false},
        {"http://scripts.example.localhost:47811/", "http://scripts.example.localhost:47811/",
         "127.0.0.1:47811", false}, // built for a remote service
        {"https://127.0.0.1:47811/", "https://127.0.0.1:47811/", "127.0.0.1:47811", false},
    };
    for (const auto& c : cases) {
        LocalServiceStarter::Config config;
        config.scriptsUrl = QString::fromLatin1(c.scripts);
        config.builtInScriptsUrl = QString::fromLatin1(c.builtIn);
        config.appHost = QString::fromLatin1(c.app);
        config.builtInAppHost = QStringLiteral("127.0.0.1:47811");
        EXPECT_EQ(LocalServiceStarter::isLocalDefault(config), c.started) << c.scripts << " " << c.app;
    }
}

TEST(LocalService, StartsWhenNothingAnswersAndStopsWithTheProgram) {
    const int port = test::freeLocalPort();
    const LocalServiceStarter::Config config = localConfig(port);
    // The port must be free first, or a Started result could not be told apart from an already
    // running service.
    ASSERT_FALSE(tcpPortAnswers("127.0.0.1", port, 200));
    {
        LocalServiceStarter starter;
        ASSERT_EQ(starter.ensureRunning(config), LocalServiceStarter::Result::Started)
            << starter.errorText().toStdString();
        EXPECT_TRUE(starter.running());
        EXPECT_TRUE(tcpPortAnswers("127.0.0.1", port, 1000));
        // A second program finds it answering and leaves it alone.
        LocalServiceStarter second;
        // The second starter sees the port answering, reports AlreadyRunning and owns no process,
        // so running() stays false for it.
        EXPECT_EQ(second.ensureRunning(config), LocalServiceStarter::Result::AlreadyRunning);
        EXPECT_FALSE(second.running());
    }
    // Leaving the scope destroyed the first starter, which stopped the service it had launched.
    EXPECT_FALSE(tcpPortAnswers("127.0.0.1", port, 200));
}

TEST(LocalService, NotNeededOrFailedNeverStartsAnything) {
    const int port = test::freeLocalPort();
    LocalServiceStarter::Config remote = localConfig(port);
    // A second free port makes the scripts URL differ from the built-in one, so ensureRunning
    // returns NotNeeded and nothing listens on port.
    remote.scriptsUrl = QStringLiteral("http://127.0.0.1:%1/").arg(test::freeLocalPort());
    LocalServiceStarter starter;
    EXPECT_EQ(starter.ensureRunning(remote), LocalServiceStarter::Result::NotNeeded);
    EXPECT_FALSE(tcpPortAnswers("127.0.0.1", port, 200));

    LocalServiceStarter::Config missing = localConfig(port);
    // With no service program in programDir, the starter reports Failed and names the program in
    // its error text.
    missing.programDir = QStringLiteral("/nonexistent");
    EXPECT_EQ(starter.ensureRunning(missing), LocalServiceStarter::Result::Failed);
    EXPECT_TRUE(starter.errorText().contains("lumaro-webservice"));
    EXPECT_FALSE(starter.running());
}

} // namespace
