/*
 * Helpers that drive the main window inside the benchmark process: a main that prepares Qt before
 * the benchmark library runs, and a rig whose start checks the local service, builds the HTTP
 * worker and application, waits for start-up and opens the TV view, while its destructor shuts the
 * window down.
 */
#include "MainWindowRig.h"

#include "platform/CurlHttpClient.h"

#include <QApplication>

#include <unistd.h>

namespace lumaro::bench {

int runWindowBenchmarks(int argc, char** argv) {
    // Offscreen unless a platform is given; it must be set before QApplication exists, which reads
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium's sandbox refuses to run as root, so it is switched off in that case.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs shared OpenGL contexts, and this attribute must be set before the
    // application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

bool startService(test::ServiceProcess& service, benchmark::State& state) {
    if (!service.started()) {
        state.SkipWithError("lumaro-webservice did not start");
        return false;
    }
    test::useService(service);
    return true;
}

ApplicationEnvironment WindowEnvironment::make(HttpRequester& http) {
    ApplicationEnvironment env;
    env.locations.executablePath = QStringLiteral(LUMARO_BINARY_DIR "/bin/LumaroMac");
    env.locations.home = m_home.path();
    env.locations.appSupport = m_home.path() + QStringLiteral("/share");
    env.preferredLanguages = [] { return QStringList{QStringLiteral("de")}; };
    env.dialogs = &m_dialogs;
    env.urlOpener = &m_opener;
    env.clock = &m_clock;
    env.http = &http;
    return env;
}

bool startUp(TfrmMain& window) {
    window.FormCreate();
    // Returns false when termination is requested before start-up completes.
    while (!window.AppStarted() && !window.terminateRequested())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return window.AppStarted();
}

void shutDown(TfrmMain& window) {
    bool closed = false;
    window.HandleExit(true, [&] { closed = true; });
    while (!closed)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool MainWindowRig::start(benchmark::State& state) {
    if (!startService(m_service, state))
        return false;
    m_http = std::make_unique<HttpWorker>(std::make_unique<CurlHttpClient>());
    m_app = std::make_unique<Application>(m_environment.make(*m_http));
    if (!startUp(window())) {
        state.SkipWithError("start-up failed");
        return false;
    }
    window().show();
    window().btnGoto_TVClick();
    return true;
}

MainWindowRig::~MainWindowRig() {
    if (m_app && window().AppStarted())
        shutDown(window());
}

} // namespace lumaro::bench
