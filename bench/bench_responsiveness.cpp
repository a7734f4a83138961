// The user interface while the service does not answer: the TV guide's request against a stopped service
// (SIGSTOP), held for 8 s (2 s short of the request's read time-out, so the close is never raced by it).
// Reports the longest gap between two runs of a 5 ms timer while the request is out (the UI thread's
// longest stretch without processing events), the wait splash's animation frames in that time, and how long
// closing the guide takes with the request still out. For comparison on a busy machine, the same timer's
// longest gap over 3 s of the idle window before (idle_worst_gap_ms), and the number of gaps over 50 ms
// during the request. A request that ended before the stall was over is counted by how it ended
// (ended_timed_out, ended_answered) and fails the run.
#include "guide/ui/frmmEPG.h"
#include "support/MainWindowRig.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <string>

using namespace lumaro;

namespace {

// The stall ends this long before the request's read time-out.
constexpr int kTimeOutMarginMs = 2000;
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
    bench::MainWindowRig rig;
    if (!rig.start(state))
        return;
    TfrmMain& window = rig.window();
    const test::ServiceProcess& service = rig.service();
    // The stall ends well before the request's read time-out: closing the guide is measured with the
    // request still out, not racing its time-out.
    const int stallMs = HttpRequest{}.readMs - kTimeOutMarginMs;

    qint64 worstGap = 0, closeMs = 0, frames = 0, probes = 0, slowGaps = 0, outstandingMs = 0;
    int closedDuringRequest = 0, timedOut = 0, answered = 0;
    const qint64 idleGap = idleWorstGap(kIdleMs);
    for (auto _ : state) {
        ::kill(pid_t(service.pid()), SIGSTOP);
        const qsizetype errorsBefore = rig.dialogs().errors().size();
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1, gap = 0, requestStart = -1, lastOut = -1, closedAt = -1;
        bool endedEarly = false;
        QPointer<TfrmEPG> guide;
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
                lastOut = now;
            }
            last = now;
            if (!guide || requestStart < 0 || closedAt >= 0 || endedEarly)
                return;
            if (!guide->requestRunning()) {
                // The request ended on its own: the guide is closed however it ended.
                endedEarly = true;
                guide->reject();
            } else if (now - requestStart >= stallMs) {
                if (TfrmPlsWait* splash = window.globalSplash())
                    frames += splash->animationFrames();
                closedAt = clock.elapsed();
                guide->reject();
            }
        });
        probe.start();
        // The guide is modal without a nested loop of its own: the action returns at once, the run goes on
        // until the guide has closed.
        window.action(QStringLiteral("actEPG"))->trigger();
        const QPointer<TfrmEPG> opened = window.findChild<TfrmEPG*>();
        if (opened) {
            QEventLoop untilClosed;
            QObject::connect(opened, &QDialog::finished, &untilClosed, &QEventLoop::quit);
            untilClosed.exec();
        }
        const qint64 end = clock.elapsed();
        probe.stop();
        // Released now, so that the next run finds only its own guide.
        if (opened)
            QCoreApplication::sendPostedEvents(opened, QEvent::DeferredDelete);
        ::kill(pid_t(service.pid()), SIGCONT);
        worstGap = std::max(worstGap, gap);
        if (requestStart >= 0)
            outstandingMs += (closedAt >= 0 ? closedAt : lastOut) - requestStart;
        if (closedAt >= 0) {
            closeMs += end - closedAt;
            ++closedDuringRequest;
        } else if (rig.dialogs().errors().size() > errorsBefore) {
            ++timedOut;
        } else {
            ++answered;
        }
    }
    state.counters["worst_gap_ms"] = double(worstGap);
    state.counters["idle_worst_gap_ms"] = double(idleGap);
    state.counters["gaps_over_50ms"] = double(slowGaps) / double(state.iterations());
    state.counters["probes_per_s"] =
        outstandingMs > 0 ? double(probes) * 1000.0 / double(outstandingMs) : 0.0;
    state.counters["splash_frames"] = double(frames) / double(state.iterations());
    state.counters["stall_ms"] = double(stallMs);
    if (closedDuringRequest > 0)
        state.counters["close_ms"] = double(closeMs) / double(closedDuringRequest);
    // How the requests ended: closed during the stall (every one, normally), or before it was over.
    state.counters["ended_timed_out"] = double(timedOut);
    state.counters["ended_answered"] = double(answered);
    const std::string early = QStringLiteral("%1 of %2 guide requests ended before the stall was over (%3 "
                                             "timed out, %4 answered)")
                                  .arg(state.iterations() - closedDuringRequest)
                                  .arg(state.iterations())
                                  .arg(timedOut)
                                  .arg(answered)
                                  .toStdString();
    if (closedDuringRequest < state.iterations())
        state.SkipWithError(early.c_str());
}

} // namespace

BENCHMARK(BM_GuideRequestAgainstAStoppedService)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    return bench::runWindowBenchmarks(argc, argv);
}
