// Playback in the main window against the local web service: from the double-click on a TV entry to the
// completion of the station's page (the wait page's 1500 ms pause included, and reported apart), and the
// navigation policy's decision per navigation.
#include "app/frmmMain.h"
#include "platform/CurlHttpClient.h"
#include "playback/NavigationPolicy.h"
#include "service/HttpWorker.h"
#include "support/Fakes.h"
#include "support/ServiceProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace lumaro;

namespace {

// Subtracted from each iteration's measured time, so the beyond_pause counters show only the time
// past the wait page's pause; for example, a 1720 ms iteration is recorded as 220 ms.
constexpr int kWaitPagePauseMs = 1500;

// Builds the main window on fakes against a freshly started service and waits for start-up before
// any timing. Each iteration plays one station and runs a nested event loop until the TV view
// reports completing that address, or until 10 s have passed.
void BM_DoubleClickToStationPage(benchmark::State& state) {
    test::ServiceProcess service;
    if (!service.started()) {
        state.SkipWithError("lumaro-webservice did not start");
        return;
    }
    test::useService(service);

    QTemporaryDir home;
    test::ScriptedDialogs dialogs;
    test::RecordingUrlOpener opener;
    SystemClock clock;
    HttpWorker http(std::make_unique<CurlHttpClient>());
    MainWindowEnvironment env;
    env.locations.executablePath = QStringLiteral(LUMARO_BINARY_DIR "/bin/LumaroMac");
    env.locations.home = home.path();
    env.locations.appSupport = home.path() + QStringLiteral("/share");
    env.preferredLanguages = [] { return QStringList{QStringLiteral("de")}; };
    env.dialogs = &dialogs;
    env.urlOpener = &opener;
    env.clock = &clock;
    env.http = &http;
    TfrmMain window(std::move(env));
    window.FormCreate();
    // Start-up goes on in the event loop after FormCreate returns; pumping stops once the window
    // has started or has asked to terminate.
    while (!window.AppStarted() && !window.terminateRequested())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!window.AppStarted()) {
        state.SkipWithError("start-up failed");
        return;
    }
    window.show();
    window.btnGoto_TVClick();

    // The station pages of two entries, played in turn so that every iteration loads a page anew.
    const QString stations[2][2] = {
        {QStringLiteral("Kanal Eins"), QStringLiteral("http://tvrelay.localhost:%1/tv/kanal-eins")},
        {QStringLiteral("Zweites Netz"), QStringLiteral("http://livecast.localhost:%1/tv/zweites-netz")}};
    const QString port = QString::number(service.port());
    PlayerWebView* tv = window.player()->view(Category::TV);
    QString completed;
    auto complete = tv->NavigateComplete;
    // The view's existing handler is wrapped rather than replaced: the wrapper records the
    // address, then calls the previous handler, so the program's own handling still runs.
    tv->NavigateComplete = [&completed, complete](const QString& address) {
        completed = address;
        complete(address);
    };
    std::vector<double> beyondPause;
    int n = 0;
    bool ok = true;
    for (auto _ : state) {
        const QString name = stations[n % 2][0];
        const QString address = stations[n % 2][1].arg(port);
        ++n;
        // Cleared so that a completion left over from the previous iteration cannot end this
        // iteration's wait.
        completed.clear();
        QElapsedTimer clock;
        clock.start();
        window.player()->playEntry(Category::TV, name, address, 0);
        // The program is back in its event loop once the handler has returned.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            // startsWith lets the completed address carry extra text after the requested one. The
            // 10 s cap ends a stuck iteration, which the check after the loop then records as a
            // failure.
            if (completed.startsWith(address) || clock.elapsed() >= 10000)
                loop.quit();
        });
        // A 1 ms poll bounds how late the loop notices the completion.
        poll.start(1);
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        ok = ok && completed.startsWith(address);
        // With manual time, the reported time is this wall time, pause included, given in seconds.
        state.SetIterationTime(ms / 1000.0);
        beyondPause.push_back(ms - kWaitPagePauseMs);
    }
    // One failed iteration marks the whole run as an error, rather than publishing its timings as
    // valid.
    if (!ok)
        state.SkipWithError("a station page did not complete");
    std::sort(beyondPause.begin(), beyondPause.end());
    // With ten iterations the index is 5, the upper of the two middle values.
    state.counters["beyond_pause_median_ms"] = beyondPause[beyondPause.size() / 2];
    state.counters["beyond_pause_max_ms"] = beyondPause.back();
    window.HandleExit(true);
}

// Cycles through four addresses of different kinds, so the per-call cost is averaged over them;
// DoNotOptimize keeps the decision from being discarded.
void BM_NavigationDecision(benchmark::State& state) {
    AddressMarkers m = AddressMarkers::fromBuildSettings();
    const QStringList addresses = {
        QStringLiteral("http://tvrelay.localhost:47811/tv/kanal-eins"),
        QStringLiteral("http://www.lumaro.localhost:47811/go/angebot?x=1&y=2"),
        QStringLiteral("http://news.localhost:47811/paper/nordkurier-am-morgen?goflash=1"),
        QStringLiteral("internal:epg")};
    int i = 0;
    for (auto _ : state) {
        const NavigationDecision d = decideNavigation(PlayerView::TV, 0, addresses[i++ % addresses.size()],
                                                      NavigationType::LinkClicked, m);
        benchmark::DoNotOptimize(d);
    }
}

} // namespace

// Ten fixed iterations keep the multi-second playback run short.
BENCHMARK(BM_DoubleClickToStationPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NavigationDecision)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Offscreen unless the caller chose a platform, so the benchmarks run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs this set before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
