#pragma once

namespace lumaro {

class TfrmMain;

// For the start-up benchmark (LUMARO_STARTUP_PROFILE, see common/StartupProfile.h): once the window has
// started, clicks "Fernsehen" and marks when the TV list has been painted ("list-shown"). With the mode
// "all" it then opens the other three categories in turn from the start page, marking each
// ("opened-<page>"), and marks "all-opened" at the end; with "stream" it plays the TV entry "Demo Live HLS"
// a second after the list and marks "stream-playing" when the stream player reports playing. Does nothing
// when profiling is off.
void driveStartupProfile(TfrmMain& window);

} // namespace lumaro
