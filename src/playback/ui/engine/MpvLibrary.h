#pragma once

#include <QString>

// The media library (libmpv, and FFmpeg through it) is not linked to the program: it is loaded into the
// process by the first engine call (MpvLibrary.cpp defines the library's functions the engine uses and
// forwards each to the loaded library). So a start without a stream maps none of its 160-odd libraries.
namespace lumaro::mpvLibrary {

// Loads the library if that has not been tried yet; false when it cannot be loaded (the engine then has
// no handle: StreamEngine::isValid() is false).
bool load();
// Whether the library is in the process (loaded by this module).
bool loaded();
// Why loading failed; empty when it did not.
QString loadError();

} // namespace lumaro::mpvLibrary
