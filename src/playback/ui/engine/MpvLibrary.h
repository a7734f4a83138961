#pragma once

#include <QString>

// The media library (libmpv, and FFmpeg through it) is not linked to the program: it is loaded into the
// process by the first engine call (MpvLibrary.cpp defines the library's functions the engine uses and
// forwards each to the loaded library). So a start without a stream maps none of its 160-odd libraries.
namespace lumaro::mpvLibrary {

// Loads the library if that has not been tried yet; false when it cannot be loaded (the engine then has
// no handle: StreamEngine::isValid() is false). While a load started by loadAhead() is under way, waits
// for it.
bool load();
// Starts loading the library on a worker thread, when that has not been tried yet, and returns at once:
// the first engine then finds it loaded (or waits for the rest of that load) instead of spending the
// loader's time on the UI thread.
void loadAhead();
// Whether the library is in the process (loaded by this module).
bool loaded();
// Why loading failed; empty when it did not (or has not ended yet).
QString loadError();

} // namespace lumaro::mpvLibrary
