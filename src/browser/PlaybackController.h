#pragma once

#include "browser/StationLists.h"

#include <QString>

namespace lumaro {

// What the station tables and the player control bars hand to playback: the main window calls it for a
// double-clicked row, the Stop button (also run by the back button and at shutdown while a control bar
// shows) and the external-window button.
class PlaybackController {
public:
    virtual ~PlaybackController() = default;
    virtual void playEntry(Category category, const QString& name, const QString& address, int ident) = 0;
    virtual void stopPlayer(Category category) = 0;
    virtual void playExtern(Category category) = 0;
};

} // namespace lumaro
