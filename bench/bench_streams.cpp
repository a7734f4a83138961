// The stream player in the main window against the local web service: from the double-click handler of an
// HLS live entry to the video's first frame (the player's "playing" message), the wait page's 1500 ms pause
// included and reported apart; and what a minute of 1280x720 HLS playback costs the whole process tree
// (CPU seconds, PSS), the service excluded.
#include "support/MainWindowRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace lumaro;

namespace {

constexpr int kWaitPagePauseMs = 1500;

// Sets `playing` when the TV player reports its stream playing; the window handles the message as before.
void notePlaying(TfrmMain& window, bool& playing) {
    PlayerWebView* tv = window.player()->view(Category::TV);
    auto forward = tv->PlayerEvent;
    tv->PlayerEvent = [&playing, forward](const PlayerMessage& m) {
        if (m.event == u"playing")
            playing = true;
        forward(m);
    };
}

void BM_DoubleClickToLiveStreamPlaying(benchmark::State& state) {
    bench::MainWindowRig rig;
    if (!rig.start(state))
        return;
    TfrmMain& window = rig.window();

    // Two spellings of the live stream, played in turn so that every iteration starts the player anew.
    const QString address = QStringLiteral("http://stream2.lumaro.localhost:%1/streams/live/index.m3u8")
                                .arg(rig.service().port());
    bool playing = false;
    notePlaying(window, playing);
    std::vector<double> beyondPause;
    int n = 0;
    bool ok = true;
    for (auto _ : state) {
        playing = false;
        QElapsedTimer clock;
        clock.start();
        window.player()->playEntry(Category::TV, QStringLiteral("Demo Live HLS"),
                                   address + (n++ % 2 ? QStringLiteral("?b") : QString()), 0);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (playing || clock.elapsed() >= 20000)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        ok = ok && playing;
        state.SetIterationTime(ms / 1000.0);
        beyondPause.push_back(ms - kWaitPagePauseMs);
    }
    if (!ok)
        state.SkipWithError("a stream did not start playing");
    std::sort(beyondPause.begin(), beyondPause.end());
    state.counters["beyond_pause_median_ms"] = beyondPause[beyondPause.size() / 2];
    state.counters["beyond_pause_min_ms"] = beyondPause.front();
    state.counters["beyond_pause_max_ms"] = beyondPause.back();
}

// The process and its descendants, without the subtree of `excluded`.
std::vector<qint64> processTree(qint64 root, qint64 excluded) {
    std::vector<qint64> seen;
    std::vector<qint64> queue{root};
    while (!queue.empty()) {
        const qint64 pid = queue.back();
        queue.pop_back();
        if (pid == excluded || std::find(seen.begin(), seen.end(), pid) != seen.end())
            continue;
        seen.push_back(pid);
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks.filePath(t) + QStringLiteral("/children"));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& c : f.readAll().split(' '))
                if (c.trimmed().toLongLong() > 0)
                    queue.push_back(c.trimmed().toLongLong());
        }
    }
    return seen;
}

// CPU seconds (user and system) the processes have used so far.
double cpuSeconds(const std::vector<qint64>& pids) {
    double ticks = 0;
    for (const qint64 pid : pids) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields[11].toDouble() + fields[12].toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The proportional set size of the processes in MiB.
double pssMiB(const std::vector<qint64>& pids) {
    double kb = 0;
    for (const qint64 pid : pids) {
        QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                kb += line.mid(4).trimmed().split(' ').first().toDouble();
    }
    return kb / 1024.0;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// 30 seconds of the 1280x720 live stream after its first frame, scaled to a minute.
void BM_Playing720pStream(benchmark::State& state) {
    bench::MainWindowRig rig;
    if (!rig.start(state))
        return;
    TfrmMain& window = rig.window();
    const QString address =
        QStringLiteral("http://stream2.lumaro.localhost:%1/streams/hd/index.m3u8").arg(rig.service().port());
    bool playing = false;
    notePlaying(window, playing);
    constexpr int kMeasureMs = 30000;
    for (auto _ : state) {
        window.player()->playEntry(Category::TV, QStringLiteral("Demo Live 720p"), address, 0);
        QElapsedTimer waited;
        waited.start();
        while (!playing && waited.elapsed() < 30000)
            runFor(20);
        if (!playing) {
            state.SkipWithError("the 720p stream did not start playing");
            return;
        }
        runFor(2000);
        const qint64 self = QCoreApplication::applicationPid();
        const double cpu0 = cpuSeconds(processTree(self, rig.service().pid()));
        double pss = 0;
        for (int i = 0; i < 6; ++i) {
            runFor(kMeasureMs / 6);
            pss = std::max(pss, pssMiB(processTree(self, rig.service().pid())));
        }
        const double cpu = cpuSeconds(processTree(self, rig.service().pid())) - cpu0;
        state.SetIterationTime(kMeasureMs / 1000.0);
        state.counters["cpu_s_per_min"] = cpu * 60000.0 / kMeasureMs;
        state.counters["tree_pss_max_mib"] = pss;
        state.counters["processes"] = double(processTree(self, rig.service().pid()).size());
    }
}

} // namespace

BENCHMARK(BM_Playing720pStream)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DoubleClickToLiveStreamPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    return bench::runWindowBenchmarks(argc, argv);
}
