#pragma once

#include "playback/NavigationPolicy.h"

namespace lumaro {

class PlayerWebView;

// One pass of the overlay analysis of a view (the TV view and the external window both run it, each on
// its own timer): marks the pass as running, asks the page for its text and calls the page's overlay
// closers when it carries the relay ad marker, then counts the pass. True when another pass is due.
// When the view goes away during the pass (the page's answers are awaited), nothing more is touched and
// the result is false: count and running may have gone with it.
bool overlayAnalysisPass(PlayerWebView* view, const AddressMarkers& markers, int& count, bool& running);

} // namespace lumaro
