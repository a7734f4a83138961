// The built-in stream player in the main window against the local web service: from the double-click
// handler of an HLS live entry to the video's first frame (the page's "playing" message), the wait page's
// 1500 ms pause included and reported apart.
#include "support/MainWindowRig.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace lumaro;

namespace {

constexpr int kWaitPagePauseMs = 1500;

void BM_DoubleClickToLiveStreamPlaying(benchmark::State& state) {
    bench::MainWindowRig rig;
    if (!rig.start(state))
        return;
    TfrmMain& window = rig.window();

    // Two spellings of the live stream, played in turn so that every iteration starts the player anew.
    const QString address = QStringLiteral("http://stream2.lumaro.localhost:%1/streams/live/index.m3u8")
                                .arg(rig.service().port());
    PlayerWebView* tv = window.player()->view(Category::TV);
    bool playing = false;
    auto forward = tv->PlayerEvent;
    tv->PlayerEvent = [&playing, forward](const PlayerMessage& m) {
        if (m.event == u"playing")
            playing = true;
        forward(m);
    };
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

} // namespace

BENCHMARK(BM_DoubleClickToLiveStreamPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    return bench::runWindowBenchmarks(argc, argv);
}
