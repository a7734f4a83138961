// The user interface while the service does not answer: the TV guide's request against a stopped service
// (SIGSTOP), held for 10 s. Reports the longest gap between two runs of a 5 ms timer while the request is
// out (the UI thread's longest stretch without processing events), the wait splash's animation frames in
// that time, and how long closing the guide takes with the request still out. For comparison on a busy
// machine, the same timer's longest gap over 3 s of the idle window before (idle_worst_gap_ms), and the
// number of gaps over 50 ms during the request.
#include "app/frmmMain.h"
#include "guide/ui/frmmEPG.h"
#include "platform/CurlHttpClient.h"
#include "service/HttpWorker.h"
#include "support/Fakes.h"
#include "support/ServiceProcess.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>

#include <unistd.h>

using namespace lumaro;

namespace {

constexpr int kStallMs = 10000;
constexpr int kProbeMs = 5;
constexpr int kIdleMs = 3000;
constexpr int kSlowGapMs = 50;

// The longest gap between two runs of the probe timer over ms milliseconds of an otherwise idle loop.
qint64 idleWorstGap(int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1, gap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            gap = std::max(gap, now - last);
        last = now;
    });
    probe.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return gap;
}

void BM_GuideRequestAgainstAStoppedService(benchmark::State& state) {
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
    while (!window.AppStarted() && !window.terminateRequested())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!window.AppStarted()) {
        state.SkipWithError("start-up failed");
        return;
    }
    window.show();
    window.btnGoto_TVClick();

    qint64 worstGap = 0, closeMs = 0, frames = 0, probes = 0, slowGaps = 0;
    const qint64 idleGap = idleWorstGap(kIdleMs);
    bool requestWasOut = true;
    for (auto _ : state) {
        ::kill(pid_t(service.pid()), SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1, gap = 0, requestStart = -1, closedAt = -1;
        TfrmEPG* guide = nullptr;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeMs);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (!guide)
                guide = window.findChild<TfrmEPG*>();
            if (guide && guide->requestRunning()) {
                if (requestStart < 0)
                    requestStart = now;
                else
                    gap = std::max(gap, now - last);
                if (requestStart >= 0 && now - last > kSlowGapMs)
                    ++slowGaps;
                ++probes;
            }
            last = now;
            if (requestStart >= 0 && closedAt < 0 && now - requestStart >= kStallMs) {
                requestWasOut = requestWasOut && guide->requestRunning();
                if (TfrmPlsWait* splash = window.globalSplash())
                    frames += splash->animationFrames();
                closedAt = clock.elapsed();
                guide->reject();
            }
        });
        probe.start();
        // The guide is modal: the action returns when it was closed.
        window.action(QStringLiteral("actEPG"))->trigger();
        closeMs += clock.elapsed() - closedAt;
        probe.stop();
        ::kill(pid_t(service.pid()), SIGCONT);
        worstGap = std::max(worstGap, gap);
    }
    if (!requestWasOut)
        state.SkipWithError("the guide request ended before the stall was over");
    state.counters["worst_gap_ms"] = double(worstGap);
    state.counters["idle_worst_gap_ms"] = double(idleGap);
    state.counters["gaps_over_50ms"] = double(slowGaps) / double(state.iterations());
    state.counters["probes_per_s"] =
        double(probes) * 1000.0 / (double(kStallMs) * double(state.iterations()));
    state.counters["splash_frames"] = double(frames) / double(state.iterations());
    state.counters["close_ms"] = double(closeMs) / double(state.iterations());
    bool closed = false;
    window.HandleExit(true, [&] { closed = true; });
    while (!closed)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

BENCHMARK(BM_GuideRequestAgainstAStoppedService)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
