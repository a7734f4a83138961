#include "playback/ui/OverlayAnalysis.h"

#include "playback/ui/PlayerWebView.h"

#include <QPointer>

namespace lumaro {

bool overlayAnalysisPass(PlayerWebView* view, const AddressMarkers& markers, int& count, bool& running) {
    QPointer<PlayerWebView> v(view);
    if (!v)
        return false;
    running = true;
    const QString markup = v->ExecuteJavaScript(QString::fromLatin1(kPageTextQuery));
    if (!v)
        return false;
    if (pageNeedsOverlayClosers(markup, markers)) {
        v->ExecuteJavaScript(QStringLiteral("closeAd()"));
        if (!v)
            return false;
        v->ExecuteJavaScript(QStringLiteral("closeAd320()"));
        if (!v)
            return false;
    }
    running = false;
    ++count;
    return analysisContinues(count);
}

} // namespace lumaro
