#pragma once

#include "browser/PlaybackController.h"
#include "browser/StationLists.h"
#include "common/Clock.h"
#include "playback/NavigationPolicy.h"
#include "playback/PlaybackSequence.h"
#include "playback/PlaybackState.h"
#include "playback/StreamPlayback.h"
#include "playback/ui/PlayerWebView.h"
#include "service/HttpRequester.h"

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QStackedWidget;
class QTimer;
class QWidget;

namespace lumaro {

class CategoryPage;
class Dialogs;
class HttpRequester;
class Localisation;
class ServerSession;
class SettingsStore;
class UrlOpener;

// The main window's state and services that playback works with. Pointers must outlive the controller.
struct PlayerHost {
    QWidget* window = nullptr;            // owner of the external window; its caption starts the window's
    QStackedWidget* tabControl = nullptr; // the main tab control: which category page is shown
    std::array<CategoryPage*, kCategoryCount> pages{};
    ServerSession* session = nullptr; // IsSIDAlive, BuildScriptURL, the view user agent
    Dialogs* dialogs = nullptr;
    UrlOpener* urlOpener = nullptr;
    HttpRequester* http = nullptr;        // webcam images
    Localisation* localisation = nullptr; // optional: German texts without it
    std::function<QString(Category)> idlePage;
    std::function<QString()> homeCountry; // GetConfig("Settings", "Home", "")
    std::function<bool()> appStarted;
    std::function<void()> endProgram;                // HandleExit(true), then terminate
    std::function<void(InternalCommand)> runCommand; // executes actEPG, actAbout, actHelpFile, actImport
    AddressMarkers markers = AddressMarkers::fromBuildSettings();
    QStringList mtvSites; // the six MTV site domains, German first; empty: from the build settings
    std::function<EntryPlayback(int ident)> entryPlayback; // optional: Auto and 0 for every entry
    const Clock* clock = nullptr;      // the pauses of the sequence; none: the system's clock
    SettingsStore* settings = nullptr; // optional: the stream player's volume is then not remembered
    QString profileFolder;             // the views' browser profile; empty: kept in memory
    StreamHeaderLookup streamHeaders;  // optional: a channel's own request headers by address
    std::function<QString(const QString&)> stationLogo; // optional: a channel's logo file by address
    QString recordFolder;             // where recordings go; empty: the user's videos folder
    const Clock* viewClock = nullptr; // optional: hidden idle views are then never discarded
};

// Playback in the four category pages: double-click handlers, Stop buttons, the navigation policy and
// completion handling of the player views, the timers, and the "Extern" buttons. Owns the playback state.
//
// The sequence itself (phases, superseding requests, the wait page's 1.5 s before the session check, the
// webcam's wait label, the closing page before the external window) is the core's PlaybackSequence; the
// controller carries out its actions and runs its pauses from one timer. Each play, Stop or Extern of a
// category supersedes what that category still had pending, so nothing of an earlier request runs after a
// newer one (the second restyle checks the same).
class PlayerController : public QObject, public PlaybackController {
    Q_OBJECT
public:
    explicit PlayerController(PlayerHost host, QObject* parent = nullptr);
    ~PlayerController() override;

    // PlaybackController.
    void playEntry(Category category, const QString& name, const QString& address, int ident) override;
    void stopPlayer(Category category) override;
    void playExtern(Category category) override;

    // The dark empty page a view shows before its first page.
    static QString blankPage();
    // The category's view, made on first use (the web engine starts with the first view's first page).
    PlayerWebView* view(Category c) const;
    // True once the category's view has been made.
    bool hasView(Category c) const { return m_views[int(c)] != nullptr; }
    // The category's page is being shown: its view is made and loads its idle page the first time, and a
    // discarded view comes back.
    void openView(Category c);
    // A view whose page has been hidden, with nothing playing, for this long is discarded (its renderer
    // ends; it reloads when shown again).
    static constexpr int kDiscardAfterMs = 10 * 60 * 1000;
    // Checks the views against the clock (the timer does this once a minute): hidden, idle views past
    // kDiscardAfterMs are discarded.
    void discardIdleViews();
    // While a stream plays in the native engine no web page is needed for it: the page under its player
    // and the hidden idle views (no page playing, nothing under way) are discarded at once; openView
    // brings a hidden one back, the next navigation the one under the player.
    void releasePagesWhileStreaming(Category playing);
    // A logo arrived: the players that show a stream take their station's logo if it has one now.
    void refreshStationLogos();

    // The playback sequence: phases and requests per category.
    const PlaybackSequence& sequence() const { return m_sequence; }

    // The entry that plays (or played last) and the overlay analysis.
    const PlaybackState& state() const { return m_state; }
    PlaybackState& state() { return m_state; }
    // The main window was resized: the TV view's analysis runs again (three passes) while its page plays.
    void windowResized();

    // IntLoadHTML: loads markup with the view's Tag set (the markup's navigation keeps that Tag).
    void IntLoadHTML(PlayerWebView* view, const QString& markup);
    int GetMTVServer() const;
    QString GetMTVServer(const QString& address) const;

    // The playback timers: CloseStationTimer ends a TV entry that does not send (1 s after the message),
    // PaintBugTimer repaints the shown station list while a page plays (every 1 s, then every 2 s),
    // GlimmerAnalyzeTimer paces the overlay analysis's passes (kOverlayPassMs).
    void CloseStationTimerTimer();
    void PaintBugTimerTimer();
    void GlimmerAnalyzeTimerTimer();
    const QTimer& closeStationTimer() const { return CloseStationTimer; }
    const QTimer& paintBugTimer() const { return PaintBugTimer; }
    const QTimer& glimmerAnalyzeTimer() const { return GlimmerAnalyzeTimer; }
    // Starts the station list's repaint over (every 1 s at first).
    void startRepaint();
    static constexpr int kOverlayPassMs = 1500;
    // The interval of the overlay analysis's passes; nothing in the analysis depends on it.
    void setOverlayPassInterval(int ms) { GlimmerAnalyzeTimer.setInterval(ms); }

    // The view events of a category.
    bool BrowserShouldNavigate(Category c, const QString& AURL, NavigationType ANavigationAction);
    void BrowserBeforeNavigate(Category c, const QString& AURL);
    void BrowserNavigateComplete(Category c, const QString& AURL);
    void BrowserNavigateFailed(Category c, const QString& AURL);

    // The stream player's configuration when the category's view plays the address as a stream.
    std::optional<StreamPlayerConfig> streamPlayerFor(Category c, const QString& address) const;
    void playerEvent(Category c, const PlayerMessage& message);
    // The stream player's volume as the settings file keeps it.
    PlayerVolume playerVolume() const;

signals:
    // The external window is about to be shown modally (tests reach it through this).
    void externalWindowOpening(QWidget* window);
    // The external window opened by "Extern" was closed and its category's view sent to its idle page.
    void externalWindowClosed();
    // A message of a category's stream player (playing, error, pause, stopped, ...).
    void streamEvent(lumaro::Category category, const lumaro::PlayerMessage& message);

private:
    // Whether `address` is the wait page's.
    bool isWaitPage(const QString& address) const;
    // The view's load of `address` has ended: a wait page still loading lets the sequence go on.
    void waitPageEnded(Category c, const QString& address);
    // playEntry after the session check.
    void playChecked(Category category, const QString& name, const QString& address, EntryPlayback entry);
    // The webcam's wait label, before its pause.
    void showWebcamWait(const QString& name, const QString& address);
    // The webcam's image after the wait label's pause.
    void fetchWebcam(const QString& address, int refreshSeconds);
    void refreshWebcam();
    void openExternalWindow(Category category);
    // Runs the sequence's pauses that are due and waits for the next one.
    void schedulePauses();
    void openUrl(const QString& address);
    QString translate(const QString& text) const;
    QString idlePage(Category c) const;
    void clearState();
    void endStation();

    class SequenceActions;
    friend class SequenceActions;

    PlayerHost m_host;
    PlaybackState m_state;
    SystemClock m_systemClock;
    std::unique_ptr<SequenceActions> m_actions;
    // The phases, requests and pauses of the four categories; this controller only carries them out.
    PlaybackSequence m_sequence;
    QTimer m_pauseTimer;
    mutable std::array<PlayerWebView*, kCategoryCount> m_views{};
    // The view has been given a page (idle page, play, Stop, Extern): openView loads no idle page over it.
    std::array<bool, kCategoryCount> m_idleLoaded{};
    // Per view the clock's ticks when it was last shown or playing.
    std::array<quint32, kCategoryCount> m_lastUsed{};
    QTimer m_discardTimer;
    PlayerWebView* makeView(Category c) const;
    bool inUse(Category c) const;
    // Per category the entry's own address (as the view is led to it) and its Player byte.
    struct StreamEntry {
        QString address;
        PlayerKind player = PlayerKind::Auto;
    };
    std::array<StreamEntry, kCategoryCount> m_streamEntries{};
    // The category's latest entry plays as a stream: its station list stays enabled while it loads.
    std::array<bool, kCategoryCount> m_streamLoading{};
    QTimer m_webcamRefresh;
    QString m_webcamAddress;
    // Named after their handlers, as the program's timers are.
    QTimer CloseStationTimer;
    QTimer PaintBugTimer;
    QTimer GlimmerAnalyzeTimer;
    CallbackGuard m_guard;
};

} // namespace lumaro
