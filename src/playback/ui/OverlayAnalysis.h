#pragma once

#include "playback/NavigationPolicy.h"
#include "playback/PlaybackState.h"

#include <functional>

namespace lumaro {

class PlayerWebView;

// One pass of the overlay analysis of a view (the TV view and the external window both run it, each on
// its own timer), without waiting: marks the pass as running, asks the page for its text and calls the
// page's overlay closers in turn when it carries the relay ad marker; then marks the pass as done, counts
// it and calls `finished` with whether another pass is due. When the view goes away meanwhile nothing more
// happens. `count` and `running` must outlive the view.
void overlayAnalysisPass(PlayerWebView* view, const AddressMarkers& markers, OverlayAnalysisState& analysis,
                         bool& running, std::function<void(bool another)> finished);

} // namespace lumaro
