#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/EventDelivery.h"
#include "app/QtDialogs.h"
#include "app/StartupProfileRun.h"
#include "app/Theme.h"
#include "app/frmmMain.h"
#include "common/SaveFile.h"
#include "common/StartupProfile.h"
#include "platform/CurlHttpClient.h"
#include "platform/GraphicsSetup.h"
#include "platform/LocalService.h"
#include "platform/SignalExit.h"
#include "service/HttpRequesterPool.h"
#include "service/HttpWorker.h"
#include "settings/BuildSettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// An exception that escapes an event handler is reported, not carried into Qt's event loop.
class LumaroApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        return lumaro::deliverReporting(receiver, event,
                                        [&] { return QApplication::notify(receiver, event); });
    }
};

QString programName(const char* argv0) {
    const QString name = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
    return name.isEmpty() ? QStringLiteral("LumaroMac") : name;
}

} // namespace

int main(int argc, char** argv) {
    lumaro::startupProfile::mark("main");
    // Options that need no display are handled before the application object exists.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QString::fromLocal8Bit(argv[i]);
    const lumaro::CommandLine cl = lumaro::parseCommandLine(rawArgs);
    const QString program = programName(argc > 0 ? argv[0] : "LumaroMac");
    switch (cl.action) {
    case lumaro::CommandLine::Action::Help:
        std::fputs(lumaro::commandLineHelp(program).toLocal8Bit().constData(), stdout);
        return 0;
    case lumaro::CommandLine::Action::Version:
        std::fputs(lumaro::commandLineVersion(program).toLocal8Bit().constData(), stdout);
        return 0;
    case lumaro::CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
                     qPrintable(cl.error), qPrintable(program));
        return 2;
    case lumaro::CommandLine::Action::Run:
        break;
    }

    // Chromium refuses to run as root with its sandbox; normal users keep it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a GPU (no render node) Qt and the web engine draw in software without loading OpenGL.
    lumaro::applyGraphicsEnvironment();
    lumaro::applyRendererLimit();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::vector<QByteArray> qtArgStore;
    std::vector<char*> qtArgv;
    for (const QString& a : cl.qtArgs)
        qtArgStore.push_back(a.toLocal8Bit());
    for (QByteArray& a : qtArgStore)
        qtArgv.push_back(a.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArgStore.size());
    LumaroApplication app(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QStringLiteral("LumaroMac"));
    QApplication::setApplicationVersion(lumaro::BuildSettings::programVersion());
    QApplication::setDesktopFileName(QStringLiteral("lumaromac"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/lumaro.png")));
    lumaro::applyTheme(app);
    lumaro::startupProfile::mark("application");

    lumaro::QtDialogs dialogs;
    lumaro::QtUrlOpener urlOpener;
    lumaro::SystemClock clock;
    lumaro::HttpWorker http(std::make_unique<lumaro::CurlHttpClient>());
    // Before anything is saved: the leftovers of a killed earlier run go; signals are kept until start-up
    // is done and then end the program as closing the window does.
    lumaro::removeStaleTempFiles(lumaro::SettingsStore().ownFiles());
    lumaro::SignalExit signalExit;

    lumaro::ApplicationEnvironment env;
    env.dialogs = &dialogs;
    env.urlOpener = &urlOpener;
    env.clock = &clock;
    env.http = &http;
    // Logos have requesters of their own, so a slow logo server never holds up the service's answers; up to
    // four logos are fetched at once.
    std::vector<std::unique_ptr<lumaro::HttpRequester>> logoWorkers;
    for (int i = 0; i < 4; ++i)
        logoWorkers.push_back(
            std::make_unique<lumaro::HttpWorker>(std::make_unique<lumaro::CurlHttpClient>()));
    lumaro::HttpRequesterPool logoHttp(std::move(logoWorkers));
    env.logoHttp = &logoHttp;
    env.logoFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                     QStringLiteral("/lumaro/logos");
    env.quitApplication = [] { QCoreApplication::exit(0); };
    env.showWhenStarted = true;

    // The local service of an installed program runs as long as the program does.
    lumaro::LocalServiceStarter localService;
    const auto serviceResult = localService.ensureRunning(
        lumaro::LocalServiceStarter::configFromBuild(QCoreApplication::applicationDirPath()));
    if (serviceResult == lumaro::LocalServiceStarter::Result::Failed)
        std::fprintf(stderr, "%s: the local web service could not be started: %s\n", qPrintable(program),
                     qPrintable(localService.errorText()));

    lumaro::Application application(std::move(env));
    lumaro::TfrmMain& window = application.mainWindow();
    lumaro::startupProfile::mark("window");
    lumaro::driveStartupProfile(window);
    // Qt's own texts follow the program's language: German, or English for everybody else.
    if (application.localisation().GetWorkingLanguage() == u"de")
        lumaro::installQtTranslations(app, QStringLiteral("de"));
    dialogs.setParentWindow(&window);
    if (serviceResult == lumaro::LocalServiceStarter::Result::Failed)
        dialogs.showError(
            window.Str_Translate(QStringLiteral("Der lokale Lumaro-Dienst konnte nicht gestartet werden.")));
    // Files and addresses named on the command line (a double-click on a playlist or import file) are added
    // once the start-up has completed: playlists and addresses as lists, record files imported.
    if (!cl.files.isEmpty()) {
        QObject::connect(
            &window, &lumaro::TfrmMain::started, &window,
            [&application, files = cl.files] { application.library().openNamed(files); },
            Qt::QueuedConnection);
    }
    // The start-up runs in the event loop and shows the window when it completes.
    window.FormCreate();
    if (window.terminateRequested())
        return 0;
    // A stop signal ends the program as closing the window does (the logout has its short time-out).
    // A signal during the start-up acts once the start-up has completed.
    signalExit.setHandler([&](int) {
        if (window.AppStarted())
            window.actCloseExecute();
        else
            QObject::connect(
                &window, &lumaro::TfrmMain::started, &window, [&window] { window.actCloseExecute(); },
                Qt::SingleShotConnection);
    });
    return app.exec();
}
