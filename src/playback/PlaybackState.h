#pragma once

#include <QString>

namespace lumaro {

// The overlay analysis of a view: the passes done, whether a pass runs, and whether the analysis is to end
// after the pass that runs.
struct OverlayAnalysisState {
    static constexpr int kPasses = 5;
    int passes = 0;
    bool running = false; // a pass of the TV view's analysis is running
    bool stopped = true;  // no analysis wanted (nothing plays, or Stop)

    // Starts (or continues) an analysis with `donePasses` counted as done.
    void start(int donePasses = 0) {
        passes = donePasses;
        stopped = false;
    }
    void stop() { stopped = true; }
    // A pass ended: counted, and whether another is due.
    bool passDone() {
        ++passes;
        return !stopped && passes < kPasses;
    }
};

// What playback keeps between events: the entry that plays (or played last) and the overlay analysis of
// the TV view. Owned by the player controller; the main window and the external window read it there.
struct PlaybackState {
    QString lastStationUrl;  // the address the view was sent to (the link master's for TV and newspapers)
    QString lastStationName; // the entry's name
    OverlayAnalysisState analysis;

    void clearStation() {
        lastStationUrl.clear();
        lastStationName.clear();
    }
};

} // namespace lumaro
