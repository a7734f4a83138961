/*
 * Tests the application shell: command-line parsing, the reporting of failing event handlers, the
 * dark theme's contrast, loading Qt's own German texts, the URL opener with a scripted xdg-open,
 * and the Stop control of a category page while a page loads. The tests need a QApplication.
 * Several of them change process-wide state, such as the message handler, PATH and installed
 * translations. The handler and PATH are put back within the test.
 */
#include "app/CommandLine.h"
#include "app/EventDelivery.h"
#include "app/QtDialogs.h"
#include "app/Theme.h"
#include "browser/ui/CategoryPage.h"
#include "support/GuiTestHelpers.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumaro;
using lumaro::test::waitFor;

namespace {

TEST(CommandLine, OptionsFilesAndErrors) {
    using A = CommandLine::Action;
    // Each case gives the arguments, the expected action, the files taken out, and the arguments
    // left for Qt, which always start with the program name.
    const struct {
        QStringList args;
        A action;
        QStringList files, qtArgs;
    } cases[] = {
        {{"LumaroMac"}, A::Run, {}, {"LumaroMac"}},
        {{"LumaroMac", "--help"}, A::Help, {}, {"LumaroMac"}},
        {{"LumaroMac", "-h", "--bogus"}, A::Help, {}, {"LumaroMac"}},
        {{"LumaroMac", "--version"}, A::Version, {}, {"LumaroMac"}},
        {{"LumaroMac", "a.lmrdatafile", "-platform", "offscreen", "b.lmrdatafile"},
         A::Run,
         {"a.lmrdatafile", "b.lmrdatafile"},
         {"LumaroMac", "-platform", "offscreen"}},
        {{"LumaroMac", "--", "-odd.lmrdatafile"}, A::Run, {"-odd.lmrdatafile"}, {"LumaroMac"}},
        {{"LumaroMac", "--bogus"}, A::Error, {}, {"LumaroMac"}},
        {{"LumaroMac", "-style"}, A::Error, {}, {"LumaroMac"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLine cl = parseCommandLine(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.files, c.files);
        EXPECT_EQ(cl.qtArgs, c.qtArgs);
        // An error text is set exactly when the action is Error.
        EXPECT_EQ(cl.error.isEmpty(), c.action != A::Error);
    }
    EXPECT_TRUE(parseCommandLine({"LumaroMac", "--bogus"}).error.contains("--bogus"));
    // The version text starts with the program name that was passed in.
    EXPECT_TRUE(commandLineVersion("LumaroMac").startsWith("LumaroMac 11.16.11.26\n"));
    EXPECT_TRUE(commandLineHelp("LumaroMac").contains("--version"));
}

// The handler is a plain function with no context, so the captured lines are reached through a
// global pointer.
QStringList* criticalLines = nullptr;
void captureCritical(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (criticalLines && type == QtCriticalMsg)
        *criticalLines << message;
}

TEST(EventDelivery, AFailingHandlerIsReportedAndTheEventUnhandled) {
    QObject receiver;
    receiver.setObjectName("guideButton");
    QEvent event(QEvent::MouseButtonPress);
    QStringList lines;
    criticalLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);
    const bool handled = deliverReporting(&receiver, &event, [] { return true; });
    const bool failed =
        deliverReporting(&receiver, &event, []() -> bool { throw std::runtime_error("no answer"); });
    // The handler is restored before any assertion, because a failing ASSERT returns early and
    // would leave it pointing at the local list.
    qInstallMessageHandler(previous);
    criticalLines = nullptr;
    EXPECT_TRUE(handled);
    EXPECT_FALSE(failed);
    // Exactly one line is expected, since the handler that succeeds logs nothing.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    // The report names the exception's message, the event type and the receiver's object name, in
    // that order.
    EXPECT_TRUE(lines[0].contains(
        QRegularExpression("An event handler failed: no answer.*MouseButtonPress.*guideButton")))
        << lines[0].toStdString();
}

TEST(Theme, TextContrastIsAtLeastFourAndAHalf) {
    // The formula's endpoints are checked: black on white gives 21, and the second colour lands
    // just under the 4.5 threshold.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    const QPalette p = darkPalette();
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},         {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::PlaceholderText, QPalette::Base},      {QPalette::Link, QPalette::Base},
    };
    // Each text role is checked on the background it is drawn on.
    for (const auto& [fg, bg] : pairs)
        EXPECT_GE(contrastRatio(p.color(fg), p.color(bg)), 4.5) << int(fg) << " on " << int(bg);
    // The main window's own text colour on its background.
    EXPECT_GE(contrastRatio(QColor(0xCC, 0xCC, 0xC2), QColor(0x2F, 0x2F, 0x2F)), 4.5);
}

TEST(Theme, QtsOwnTextsInGerman) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // "en" installs nothing, so texts stay in English.
    EXPECT_FALSE(installQtTranslations(*app, "en"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
    // Installing "de" needs the system's Qt translation files.
    ASSERT_TRUE(installQtTranslations(*app, "de")) << "qt6-translations-l10n missing?";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QString::fromUtf8("Öffnen"));
}

// The Qt opener with a scripted xdg-open on the PATH (or none at all).
TEST(QtUrlOpener, ReportsWhetherAnythingOpened) {
    QTemporaryDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    // Each call replaces or removes the script and sets PATH for the next call to OpenURL.
    const auto withXdgOpen = [&](const char* script) {
        QFile f(dir.path() + "/xdg-open");
        f.remove();
        if (script) {
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray("#!/bin/sh\n") + script + "\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The system's own xdg-open is kept off the path when the test has none.
        qputenv("PATH", dir.path().toLocal8Bit() + (script ? ":/bin:/usr/bin" : ""));
    };
    QtUrlOpener opener;
    opener.setWaitMs(5000);
    // The script writes its first argument to "arg" next to itself, which shows whether the URL
    // arrived unchanged, including "?" and "&".
    withXdgOpen("echo \"$1\" > \"$(dirname \"$0\")/arg\"; exit 0");
    EXPECT_TRUE(opener.OpenURL("http://example.localhost/a?b=1&c=2"));
    QFile arg(dir.path() + "/arg");
    ASSERT_TRUE(arg.open(QIODevice::ReadOnly));
    EXPECT_EQ(arg.readAll().trimmed(), "http://example.localhost/a?b=1&c=2");
    // A non-zero exit means nothing was opened.
    withXdgOpen("exit 3"); // xdg-open's "no program found"
    EXPECT_FALSE(opener.OpenURL("http://example.localhost/"));
    withXdgOpen("sleep 5"); // a browser that keeps running counts as opened
    // The 200 ms wait is shorter than the script's sleep, so a process still running at the
    // deadline counts as a success.
    opener.setWaitMs(200);
    EXPECT_TRUE(opener.OpenURL("http://example.localhost/"));
    withXdgOpen(nullptr); // no xdg-open, and the offscreen platform opens nothing itself
    EXPECT_FALSE(opener.OpenURL("http://example.localhost/"));
    // PATH is restored. The temporary folder is removed when dir goes out of scope.
    qputenv("PATH", oldPath);
}

// A page that never finishes loading can always be stopped: Stop is shown while a load lasts, and the
// strip is as before once the load ends.
TEST(CategoryPageLoading, StopIsThereWhileAPageLoads) {
    // A server that takes connections into its backlog and never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port, which getsockname reads back.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Connections complete in the kernel backlog but are never accepted or answered, so the load
    // never finishes.
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);

    StationList stations;
    CatalogueBrowser browser;
    browser.stations = [&stations]() -> StationList& { return stations; };
    CategoryPage page(Category::Zeitungen, &browser);
    page.resize(900, 600);
    page.show();
    // The control bar is hidden before any load starts.
    ASSERT_TRUE(!page.controlBarVisible());
    page.webView()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/endless").arg(ntohs(sa.sin_port))));
    ASSERT_TRUE(waitFor([&] { return page.controlBarVisible(); }, 10000));
    // There is no event to wait for when checking that nothing changes, so the test waits a fixed
    // time.
    QTest::qWait(500); // the bar is meant to stay while the page loads: nothing to wait for
    EXPECT_TRUE(page.controlBarVisible()) << "the page is still loading";
    // Stopping ends the load, and the bar has to hide again.
    page.webView()->stop();
    ASSERT_TRUE(waitFor([&] { return !page.controlBarVisible(); }, 10000));
    ::close(fd);
}

} // namespace
