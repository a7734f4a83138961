#pragma once

#include <QString>

namespace lumaro {

// What playback keeps between events: the entry that plays (or played last) and the overlay analysis of
// the TV view. Owned by the player controller; the main window and the external window read it there.
struct PlaybackState {
    QString lastStationUrl;  // the address the view was sent to (the link master's for TV and newspapers)
    QString lastStationName; // the entry's name
    int analyzeCount = 0;    // overlay analysis passes done; 99 stops the analysis after the next pass
    bool analyzing = false;  // a pass of the TV view's analysis is running

    void clearStation() {
        lastStationUrl.clear();
        lastStationName.clear();
    }
};

} // namespace lumaro
