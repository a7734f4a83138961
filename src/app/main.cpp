#include "app/QtDialogs.h"
#include "app/frmmMain.h"
#include "common/SaveFile.h"
#include "platform/CurlHttpClient.h"
#include "platform/SignalExit.h"
#include "service/HttpWorker.h"

#include <QApplication>
#include <QDir>

#include <exception>
#include <memory>

#include <unistd.h>

namespace {

// An exception that escapes an event handler is discarded without a message.
class LumaroApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception&) {
        } catch (...) {
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Chromium refuses to run as root with its sandbox; normal users keep it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a GPU (no render nodes) OpenGL is drawn in software anyway; the scene graph's own software
    // renderer then needs much less memory for the four web views.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && !QDir(QStringLiteral("/dev/dri")).exists())
        qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    LumaroApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LumaroMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumaro @ Mac"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/lumaro.png")));

    lumaro::QtDialogs dialogs;
    lumaro::QtUrlOpener urlOpener;
    lumaro::SystemTickSource ticks;
    lumaro::HttpWorker http(std::make_unique<lumaro::CurlHttpClient>());
    // Before anything is saved: the leftovers of a killed earlier run go; signals are kept until start-up
    // is done and then end the program as closing the window does.
    lumaro::removeStaleTempFiles(lumaro::SettingsStore().ownFiles());
    lumaro::SignalExit signalExit;

    lumaro::MainWindowEnvironment env;
    env.dialogs = &dialogs;
    env.urlOpener = &urlOpener;
    env.ticks = &ticks;
    env.http = &http;
    env.quitApplication = [] { QCoreApplication::exit(0); };
    env.showWhenStarted = true;

    lumaro::TfrmMain window(std::move(env));
    dialogs.setParentWindow(&window);
    // The start-up runs in the event loop and shows the window when it completes.
    window.FormCreate();
    if (window.terminateRequested())
        return 0;
    // A stop signal ends the program as closing the window does (the logout has its short time-out).
    signalExit.setHandler([&](int) { window.actCloseExecute(); });
    return app.exec();
}
