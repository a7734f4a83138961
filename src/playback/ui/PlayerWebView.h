#pragma once

#include "playback/NavigationPolicy.h"
#include "playback/StreamPlayback.h"
#include "playback/ui/engine/StreamView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>

namespace lumaro {

class PlayerWebView;
class FullScreenWindow;

// The page of a player view: hands every navigation request to the adapter for a decision.
class PlayerWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    PlayerWebPage(PlayerWebView* adapter, QObject* parent);
    // The adapter goes away before the page: navigations pass from now on.
    void detach() { m_adapter = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    PlayerWebView* m_adapter;
};

// A player web view: a QWebEngineView with its own page, the operations the player logic uses and the
// events it reacts to. The view accepts no drops.
//
// Events, in this order for each navigation: ShouldNavigate (every frame; false refuses), BeforeNavigate
// (main frame, only when let through), then NavigateComplete once the main frame has loaded, or
// NavigateFailed when a navigation that was let through ended without a page (service gone, time-out,
// stopped). A refused navigation produces neither.
//
// A main-frame navigation that StreamPlayer accepts is not loaded: the stream player (StreamView, the
// native engine) covers the view and plays the address, while the view itself takes an empty dark page
// as one more navigation to the same address (ShouldNavigate, BeforeNavigate, NavigateComplete). The
// player's messages arrive through PlayerEvent. Any other main-frame navigation or markup load ends the
// stream. Full-screen requests of any page are honoured: the page moves to a full-screen window on the
// view's screen until it leaves full screen or Esc is pressed.
class PlayerWebView : public QObject {
    Q_OBJECT
public:
    // Takes over `view` (which keeps its place in the layout) and gives it a page of its own.
    explicit PlayerWebView(QWebEngineView* view, QObject* parent = nullptr);
    ~PlayerWebView() override;

    QWebEngineView* view() const { return m_view; }
    PlayerWebPage* page() const { return m_page; }

    void Navigate(const QString& address);
    void StopLoading();
    void LoadHTMLString(const QString& markup);
    // Runs a script in the page and waits for its result as text (empty on failure or after timeoutMs).
    // Events are processed while waiting (for tests; the program uses runJavaScript); a result that
    // arrives later is dropped.
    QString ExecuteJavaScript(const QString& script, int timeoutMs = 3000);
    // Runs a script in the page without waiting: `done` gets its result as text (empty on failure or after
    // timeoutMs) exactly once, unless the view is gone by then.
    void runJavaScript(const QString& script, std::function<void(const QString& result)> done,
                       int timeoutMs = 3000);
    bool CanGoBack() const;
    bool CanGoForward() const;
    void GoBack();
    void GoForward();
    QString UserAgent() const;
    void setUserAgent(const QString& agent);
    // The address of the main frame.
    QString url() const;
    // True while the view shows the stream player.
    bool showsPlayer() const { return m_showsPlayer; }
    // The stream player (created with the first stream; nullptr before).
    StreamView* streamView() const { return m_stream; }
    // Ends the stream, if one plays, and hides the stream player.
    void stopStream();
    // While the stream player covers the view and plays, the empty page under it is not needed: it is
    // discarded (its renderer can end) and stays so when the view is shown again; the view's next
    // navigation or markup load brings it back. While the player page is still loading this happens once
    // it has loaded. False when it is not (yet) released.
    bool releasePageUnderPlayer();
    bool pageReleased() const { return m_pageReleased; }
    // Plays a stream that no web navigation can lead to (udp, rtp, rtsp), with the same navigation events.
    void playStream(const StreamPlayerConfig& config);
    // The window the page is shown in while it is full screen, else nullptr.
    QWidget* fullScreenWindow() const;
    void exitFullScreen();

    // 1 while the program loads markup into the view (IntLoadHTML).
    int Tag = 0;

    std::function<bool(const QString& url, lumaro::NavigationType type)> ShouldNavigate;
    std::function<void(const QString& url)> BeforeNavigate;
    std::function<void(const QString& url)> NavigateComplete;
    std::function<void(const QString& url)> NavigateFailed;
    // The player page's configuration when the address plays as a stream, else nothing.
    std::function<std::optional<StreamPlayerConfig>(const QString& url)> StreamPlayer;
    std::function<void(const PlayerMessage& message)> PlayerEvent;

    // Maps the engine's navigation type to the view's; typed loads and redirects count as other.
    static lumaro::NavigationType mapType(QWebEnginePage::NavigationType type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class PlayerWebPage;
    bool onNavigationRequest(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void showPlayer(const StreamPlayerConfig& config);
    void placeStream();
    void onFullScreenRequested(QWebEngineFullScreenRequest request);

    QPointer<QWebEngineView> m_view;
    QPointer<PlayerWebPage> m_page;
    // The Tag under which the last markup load was started: its navigation arrives later.
    int m_markupTag = 0;
    bool m_markupPending = false;
    // The Tag that the events of the load under way see.
    int m_loadTag = 0;
    // The last main-frame navigation was let through and has not finished yet.
    bool m_allowedPending = false;
    // Refused main-frame navigations whose stopped load is still to come.
    QList<QUrl> m_refusedUrls;
    // A redirect hop handed to the player: the failed load it leaves behind is no news.
    bool m_ignoreFailure = false;
    // The player page's load has been started and its navigation is still to come.
    bool m_playerPending = false;
    QString m_playerSource;
    QPointer<StreamView> m_stream;
    // From showPlayer until the next other page: only then are the player's messages passed on.
    bool m_showsPlayer = false;
    // The page under the playing stream player is discarded (releasePageUnderPlayer).
    bool m_pageReleased = false;
    // Released once the player page under way has loaded.
    bool m_releaseWhenLoaded = false;
    QPointer<FullScreenWindow> m_fullScreen;
};

} // namespace lumaro
