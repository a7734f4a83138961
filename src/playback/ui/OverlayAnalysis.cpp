/*
 * Runs one overlay pass on a player view without waiting. A script fetches the page's text; when
 * pageNeedsOverlayClosers reports a match against the markers, the page's closeAd and closeAd320
 * functions run one after the other. The pass is then counted through passDone and reported to the
 * caller.
 */
#include "playback/ui/OverlayAnalysis.h"

#include "playback/ui/PlayerWebView.h"

#include <QPointer>

namespace lumaro {

void overlayAnalysisPass(PlayerWebView* view, const AddressMarkers& markers, OverlayAnalysisState& analysis,
                         bool& running, std::function<void(bool another)> finished) {
    if (!view)
        return;
    running = true;
    // The only place a pass ends, on either branch; it clears running before passDone, so finished
    // can start the next pass.
    const auto done = [&analysis, &running, finished = std::move(finished)] {
        running = false;
        const bool another = analysis.passDone();
        if (finished)
            finished(another);
    };
    QPointer<PlayerWebView> v(view);
    view->runJavaScript(QString::fromLatin1(kPageTextQuery), [v, markers, done](const QString& markup) {
        if (!pageNeedsOverlayClosers(markup, markers)) {
            done();
            return;
        }
        v->runJavaScript(QStringLiteral("closeAd()"), [v, done](const QString&) {
            v->runJavaScript(QStringLiteral("closeAd320()"), [done](const QString&) { done(); });
        });
    });
}

} // namespace lumaro
