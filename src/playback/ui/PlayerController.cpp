/*
 * Drives playback in the category views and in the external window. A PlaybackSequence keeps each
 * category's phase and calls back through SequenceActions for wait pages, session checks, the
 * start of an entry and the closing page. Its pending steps run on m_pauseTimer, which
 * schedulePauses rearms after each call that may change them. Each view is created on first use
 * with callbacks into this controller; unused views are discarded by a one-minute timer or while
 * another category streams. PlaybackState holds the playing entry and the TV overlay analysis,
 * which GlimmerAnalyzeTimer advances pass by pass.
 */
#include "playback/ui/PlayerController.h"

#include "browser/ui/CategoryPage.h"
#include "catalogue/Classification.h"
#include "common/Dialogs.h"
#include "common/Helpers.h"
#include "common/UrlOpener.h"
#include "playback/StreamTracks.h"
#include "playback/ui/OverlayAnalysis.h"
#include "playback/ui/PlayerProfile.h"
#include "playback/ui/engine/MpvLibrary.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "service/HttpRequester.h"
#include "service/ServerSession.h"
#include "settings/BuildSettings.h"
#include "settings/Localisation.h"
#include "settings/SettingsStore.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QWebEngineView>

namespace lumaro {

namespace {

// Shown by endStation; the German text is what translate is given, so it also serves as the lookup
// text for other languages.
const char* const kNotSending =
    "Auf diesem Sender wird derzeit nicht gesendet, bitte versuche es zu einem späteren Zeitpunkt erneut.";

const char* const kNotAWebAddress =
    "Die Adresse dieses Eintrags ist keine Webadresse und wurde deshalb nicht geöffnet.";

const char* const kCannotRecord =
    "Die Aufnahme konnte nicht gespeichert werden (Ordner nicht beschreibbar oder voll). Die Wiedergabe "
    "läuft weiter.";

// The stream player's texts by key, in German.
const struct {
    // The key the stream player looks its texts up by; each text is translated into the working
    // language in streamPlayerFor.
    const char* key;
    const char* text;
} kPlayerTexts[] = {
    {"loading", "Stream wird geladen"},
    {"play", "Wiedergabe"},
    {"pause", "Pause"},
    {"mute", "Ton aus"},
    {"unmute", "Ton an"},
    {"volume", "Lautstärke"},
    {"fullscreen", "Vollbild"},
    {"live", "LIVE"},
    {"goLive", "Live"},
    {"audioTracks", "Tonspur"},
    {"subtitles", "Untertitel"},
    {"subtitlesOff", "Aus"},
    {"recording", "Aufnahme"},
    {"retry", "Nochmal versuchen"},
    {"httpError", "Der Stream ist nicht erreichbar (HTTP-Fehler %1)."},
    {"networkError", "Der Stream ist nicht erreichbar."},
    {"codec",
     "Dieser Stream kann hier nicht abgespielt werden: kein unterstützter Codec (zum Beispiel HEVC)."},
    {"ended", "Der Stream ist beendet."},
    {"timeout", "Der Stream antwortet nicht (Zeitüberschreitung)."},
};

// Whether two spellings name the same address.
bool sameAddress(const QString& a, const QString& b) {
    // An empty spelling never matches, not even another empty one, so an entry that stored no
    // address gives Auto in streamPlayerFor.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return QUrl(a.trimmed(), QUrl::TolerantMode).toString(QUrl::FullyEncoded) ==
           QUrl(b.trimmed(), QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

} // namespace

// Carries out what the sequence asks for.
class PlayerController::SequenceActions : public PlaybackSequenceActions {
public:
    // Holds the controller without owning it; the controller owns this object through m_actions.
    explicit SequenceActions(PlayerController* c) : m_c(c) {}

    void showWaitPage(const PlayRequest& r) override {
        // Webcams have no view to navigate, so the webcam page shows its own wait state instead.
        if (r.category == Category::Webcam)
            m_c->showWebcamWait(r.name, r.address);
        else
            m_c->view(r.category)
                ->Navigate(waitPageAddress(
                    m_c->m_host.markers.appHostBase, QString::fromLatin1(categoryInfo(r.category).waitModule),
                    m_c->m_host.localisation ? m_c->m_host.localisation->GetWorkingLanguage() : QString()));
    }
    void checkSession(const PlayRequest& r) override {
        // The answer comes later through m_guard's wrapper and is tagged with the request's
        // category and id; the pauses are then rescheduled because the answer can move the
        // sequence on.
        m_c->m_host.session->IsSIDAlive(
            false, m_c->m_guard.wrap([c = m_c, category = r.category, id = r.id](bool alive) {
                c->m_sequence.sessionChecked(category, id, alive);
                c->schedulePauses();
            }));
    }
    void endProgram() override { m_c->m_host.endProgram(); }
    void startEntry(const PlayRequest& r) override {
        // playChecked does the actual navigation or stream start.
        m_c->playChecked(r.category, r.name, r.address, r.entry);
    }
    void showClosingPage(Category category) override {
        PlayerWebView* v = m_c->view(category);
        v->StopLoading();
        v->Navigate(m_c->m_host.markers.appHostBase + QStringLiteral("closeextern.php"));
    }
    void openExternalWindow(Category category) override { m_c->openExternalWindow(category); }

private:
    PlayerController* m_c;
};

PlayerController::PlayerController(PlayerHost host, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_actions(std::make_unique<SequenceActions>(this)),
      m_sequence(m_host.clock ? *m_host.clock : m_systemClock, *m_actions) {
    m_pauseTimer.setSingleShot(true);
    connect(&m_pauseTimer, &QTimer::timeout, this, &PlayerController::schedulePauses);
    // An empty site list from the host falls back to the MTV_SITES build setting.
    if (m_host.mtvSites.isEmpty())
        m_host.mtvSites = BuildSettings::list("MTV_SITES");
    if (!m_host.profileFolder.isEmpty())
        setPlayerProfileFolder(m_host.profileFolder);
    m_webcamRefresh.setSingleShot(false);
    connect(&m_webcamRefresh, &QTimer::timeout, this, &PlayerController::refreshWebcam);
    // Idle views are only discarded when the host provides a view clock; the check runs every
    // minute.
    if (m_host.viewClock) {
        m_discardTimer.setInterval(60 * 1000);
        connect(&m_discardTimer, &QTimer::timeout, this, &PlayerController::discardIdleViews);
        m_discardTimer.start();
    }
    // CloseStationTimer fires one second after endStation, PaintBugTimer starts at one second, and
    // GlimmerAnalyzeTimer spaces overlay passes kOverlayPassMs apart.
    CloseStationTimer.setInterval(1000);
    PaintBugTimer.setInterval(1000);
    GlimmerAnalyzeTimer.setInterval(kOverlayPassMs);
    connect(&CloseStationTimer, &QTimer::timeout, this, &PlayerController::CloseStationTimerTimer);
    connect(&PaintBugTimer, &QTimer::timeout, this, &PlayerController::PaintBugTimerTimer);
    connect(&GlimmerAnalyzeTimer, &QTimer::timeout, this, &PlayerController::GlimmerAnalyzeTimerTimer);
}

QString PlayerController::blankPage() {
    return QStringLiteral("<HTML><HEAD></HEAD><BODY bgcolor=\"#2F2F2F\"></BODY></HTML>");
}

PlayerWebView* PlayerController::view(Category c) const {
    // Views are made lazily on first use; even const callers fill the cache.
    if (!m_views[int(c)])
        m_views[int(c)] = makeView(c);
    return m_views[int(c)];
}

PlayerWebView* PlayerController::makeView(Category c) const {
    // The callbacks call non-const members, so they need a non-const controller.
    auto* self = const_cast<PlayerController*>(this);
    auto* v = new PlayerWebView(m_host.pages[int(c)]->webView(), self);
    // Each callback carries its category, so one set of handlers serves all views.
    v->ShouldNavigate = [self, c](const QString& url, NavigationType type) {
        return self->BrowserShouldNavigate(c, url, type);
    };
    v->BeforeNavigate = [self, c](const QString& url) { self->BrowserBeforeNavigate(c, url); };
    v->NavigateComplete = [self, c](const QString& url) { self->BrowserNavigateComplete(c, url); };
    v->NavigateFailed = [self, c](const QString& url) { self->BrowserNavigateFailed(c, url); };
    v->StreamPlayer = [self, c](const QString& url) { return self->streamPlayerFor(c, url); };
    v->PlayerEvent = [self, c](const PlayerMessage& m) { self->playerEvent(c, m); };
    if (m_host.session)
        v->setUserAgent(m_host.session->webViewUserAgent());
    return v;
}

void PlayerController::openView(Category c) {
    PlayerWebView* v = view(c);
    // Records the use, so discardIdleViews measures idle time from now.
    if (m_host.viewClock)
        m_lastUsed[int(c)] = m_host.viewClock->ticks();
    // On the first open a dark blank page is loaded under Tag 1, then the idle page; later opens
    // only wake a page that is not active, unless that page was released under a stream player.
    if (!m_idleLoaded[int(c)]) {
        m_idleLoaded[int(c)] = true;
        IntLoadHTML(v, blankPage());
        v->Navigate(idlePage(c));
    } else if (v->page() && !v->pageReleased() &&
               v->page()->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        v->page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    }
}

bool PlayerController::inUse(Category c) const {
    const CategoryPage* page = m_host.pages[int(c)];
    // A category counts as in use while its page or control bar is visible or while its view shows
    // the stream player.
    return page->isVisible() || page->controlBarVisible() || m_views[int(c)]->showsPlayer();
}

void PlayerController::discardIdleViews() {
    if (!m_host.viewClock)
        return;
    const quint32 now = m_host.viewClock->ticks();
    for (int i = 0; i < kCategoryCount; ++i) {
        PlayerWebView* v = m_views[i];
        if (!v || !v->page())
            continue;
        if (inUse(Category(i))) {
            // A view in use has its idle time restarted, so discarding counts from its last use.
            m_lastUsed[i] = now;
            continue;
        }
        // A page is discarded only after kDiscardAfterMs without use; a page already discarded is
        // left as it is.
        if (v->page()->lifecycleState() != QWebEnginePage::LifecycleState::Discarded &&
            ticksElapsed(now, m_lastUsed[i]) >= quint32(kDiscardAfterMs))
            v->page()->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    }
}

void PlayerController::releasePagesWhileStreaming(Category playing) {
    // The playing view gives up the page under its player.
    if (PlayerWebView* v = m_views[int(playing)])
        v->releasePageUnderPlayer();
    for (int i = 0; i < kCategoryCount; ++i) {
        PlayerWebView* v = m_views[i];
        // Another view is discarded only when it is unused and its sequence phase is Idle, so a
        // category still loading or playing keeps its page.
        if (i == int(playing) || !v || !v->page() || inUse(Category(i)) ||
            m_sequence.phase(Category(i)) != PlaybackPhase::Idle)
            continue;
        if (v->page()->lifecycleState() != QWebEnginePage::LifecycleState::Discarded)
            v->page()->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    }
}

void PlayerController::refreshStationLogos() {
    if (!m_host.stationLogo)
        return;
    for (PlayerWebView* v : m_views) {
        StreamView* stream = v ? v->streamView() : nullptr;
        // Only views showing the stream player get a logo; an empty file from the lookup leaves
        // the current logo.
        if (!stream || !v->showsPlayer())
            continue;
        const QString file = m_host.stationLogo(stream->streamAddress());
        if (!file.isEmpty())
            stream->setStationLogo(file);
    }
}

PlayerController::~PlayerController() = default;

QString PlayerController::translate(const QString& text) const {
    return m_host.localisation ? m_host.localisation->Str_Translate(QStringLiteral("frmMain"), text) : text;
}

QString PlayerController::idlePage(Category c) const {
    return m_host.idlePage ? m_host.idlePage(c) : QString();
}

void PlayerController::openUrl(const QString& address) {
    // Addresses from the catalogue and from pages: only web addresses leave the program, and one that is
    // none is not offered to the user either.
    if (!checkedWebAddress(address)) {
        // Without a dialogs object the refusal is silent.
        if (m_host.dialogs)
            m_host.dialogs->showError(translate(QString::fromUtf8(kNotAWebAddress)));
        return;
    }
    openOrTell(*m_host.urlOpener, m_host.dialogs, address, [this](const QString& t) { return translate(t); });
}

void PlayerController::schedulePauses() {
    // poll gives the delay in milliseconds to the sequence's next due step, or nothing; the
    // single-shot timer calls back here, so polling goes on only while steps remain.
    if (const std::optional<quint32> next = m_sequence.poll())
        m_pauseTimer.start(int(*next));
    else
        m_pauseTimer.stop();
}

void PlayerController::clearState() {
    m_state.clearStation();
}

// ---- Starting and stopping ----

void PlayerController::playEntry(Category category, const QString& name, const QString& address, int ident) {
    // Entries without a name or an address are ignored.
    if (name.isEmpty() || address.isEmpty())
        return;
    // Marked as loaded, so a later openView does not send the idle page over what plays.
    m_idleLoaded[int(category)] = true;
    const EntryPlayback entry = m_host.entryPlayback ? m_host.entryPlayback(ident) : EntryPlayback{};
    // A stream loads without taking the list away: the next Enter or Ctrl+Down supersedes it.
    m_streamLoading[int(category)] = category != Category::Webcam && playsAsStream(address, entry.player);
    // The sequence calls back through SequenceActions; its startEntry leads to playChecked.
    m_sequence.play(category, name, address, entry);
    schedulePauses();
}

void PlayerController::playChecked(Category category, const QString& name, const QString& address,
                                   EntryPlayback entry) {
    CategoryPage* page = m_host.pages[int(category)];
    PlayerWebView* v = view(category);
    // Entries that ask for a new window open in the system browser and the view returns to its
    // idle page: TV stops before the browser opens, the other categories after, and webcams have
    // no view to reset.
    if (asksForNewWindow(address)) {
        switch (category) {
        case Category::TV:
            v->StopLoading();
            v->Navigate(idlePage(category));
            openUrl(address);
            break;
        case Category::Webcam:
            openUrl(address);
            break;
        default:
            openUrl(address);
            v->StopLoading();
            v->Navigate(idlePage(category));
            break;
        }
        return;
    }
    if (category == Category::Webcam) {
        fetchWebcam(address, entry.refreshSeconds);
        return;
    }
    m_state.lastStationName = name;
    // Musicvideo addresses are rewritten to the server chosen from home country and working
    // language.
    const QString target = category == Category::Musicvideo ? GetMTVServer(address) : address;
    // Kept so that streamPlayerFor can apply the entry's Player byte when the view later asks
    // about this same address.
    m_streamEntries[int(category)] = {target, entry.player};
    // A stream's engine is needed after the wait page: its library loads on a worker meanwhile, so nobody
    // who never plays a stream holds it.
    if (playsAsStream(target, entry.player))
        mpvLibrary::loadAhead();
    // A receiver's stream (udp, rtp, rtsp) is no web address the link master could lead the view to: the
    // stream player takes it at once.
    if (!isHttpAddress(target)) {
        // A receiver address that is not a stream for this entry's kind falls through to the media
        // link below.
        if (const std::optional<StreamPlayerConfig> config = streamPlayerFor(category, target)) {
            m_state.lastStationUrl = target;
            v->playStream(*config);
            return;
        }
    }
    // Everything else goes through the server's media link script; lastStationUrl records this
    // link, not the target.
    const QString link =
        mediaLinkAddress(m_host.session->BuildScriptURL(QStringLiteral("lumaro_medialink.v2")), name, target);
    m_state.lastStationUrl = link;
    v->Navigate(link);
    // Newspapers show their control bar at once.
    if (category == Category::Zeitungen)
        page->setControlBarVisible(true);
}

void PlayerController::showWebcamWait(const QString& name, const QString& address) {
    CategoryPage* page = m_host.pages[int(Category::Webcam)];
    m_webcamRefresh.stop();
    m_state.lastStationName = name;
    m_state.lastStationUrl = address;
    page->showWebcamWait();
}

void PlayerController::fetchWebcam(const QString& address, int refreshSeconds) {
    CategoryPage* page = m_host.pages[int(Category::Webcam)];
    // The old image is cleared before the new one arrives.
    page->setWebcamImage(QPixmap());
    // m_webcamAddress marks the current webcam; answers for any other address are dropped.
    m_webcamAddress = address;
    // The image page and the controls come with the first answer, image or not.
    const auto shown = [this, page, address] {
        // A late answer for a webcam that has since been replaced does nothing.
        if (address != m_webcamAddress)
            return;
        page->showWebcamImage();
        page->setControlBarVisible(true);
    };
    // A non-web address is never fetched, but the page still switches to its empty image view, and
    // no refresh starts.
    if (!isSafeToOpenExternally(address)) {
        shown();
        return;
    }
    HttpRequest request;
    request.address = address;
    m_host.http->request(request, m_guard.wrap([this, page, address, shown](const HttpReply& reply) {
        QPixmap image;
        if (address == m_webcamAddress && !reply.body.isEmpty() && image.loadFromData(reply.body))
            page->setWebcamImage(image);
        shown();
    }));
    // The refresh repeats; a value of 0 or less means the image is fetched once.
    if (refreshSeconds > 0) {
        m_webcamRefresh.setInterval(refreshSeconds * 1000);
        m_webcamRefresh.start();
    }
}

void PlayerController::refreshWebcam() {
    // Only while this webcam is still the one shown.
    if (m_webcamAddress != m_state.lastStationUrl || m_webcamAddress.isEmpty()) {
        m_webcamRefresh.stop();
        return;
    }
    // Only web addresses are fetched: a catalogue entry must not make the client read local files.
    if (!isSafeToOpenExternally(m_webcamAddress))
        return;
    HttpRequest request;
    request.address = m_webcamAddress;
    m_host.http->request(request, m_guard.wrap([this, address = m_webcamAddress](const HttpReply& reply) {
        QPixmap image;
        if (reply.body.isEmpty() || !image.loadFromData(reply.body))
            return; // a failed refresh keeps the last image
        if (address != m_state.lastStationUrl)
            return; // stopped while fetching
        m_host.pages[int(Category::Webcam)]->setWebcamImage(image);
    }));
}

void PlayerController::stopPlayer(Category category) {
    // Stopping also counts as loaded, so openView later does not reload the idle page.
    m_idleLoaded[int(category)] = true;
    CategoryPage* page = m_host.pages[int(category)];
    PlayerWebView* v = view(category);
    m_sequence.stop(category);
    schedulePauses();
    if (category == Category::Webcam) {
        m_webcamRefresh.stop();
        m_webcamAddress.clear();
        page->setControlBarVisible(false);
        page->showPlayerTab();
        page->setWebcamImage(QPixmap());
        clearState();
        return;
    }
    // The repaint timer is stopped only when TV stops.
    if (category == Category::TV)
        PaintBugTimer.stop();
    // stop only sets a flag: a pass already running finishes, and passDone then reports no further
    // pass.
    m_state.analysis.stop();
    clearState();
    v->StopLoading();
    v->Navigate(idlePage(category));
}

void PlayerController::CloseStationTimerTimer() {
    // Stopped first, so the station closes once per endStation.
    CloseStationTimer.stop();
    m_sequence.stop(Category::TV);
    schedulePauses();
    m_state.analysis.stop();
    clearState();
    view(Category::TV)->StopLoading();
    view(Category::TV)->Navigate(idlePage(Category::TV));
}

void PlayerController::IntLoadHTML(PlayerWebView* v, const QString& markup) {
    // Tag is 1 only while LoadHTMLString runs; the navigation handlers read Tag to tell this load,
    // made by the controller itself, from others.
    v->Tag = 1;
    v->LoadHTMLString(markup);
    v->Tag = 0;
}

int PlayerController::GetMTVServer() const {
    // Defaults are no home country and German as the working language.
    const QString home = m_host.homeCountry ? m_host.homeCountry() : QString();
    const QString language =
        m_host.localisation ? m_host.localisation->GetWorkingLanguage() : QStringLiteral("de");
    return lumaro::GetMTVServer(home, language);
}

QString PlayerController::GetMTVServer(const QString& address) const {
    // The rewrite uses the chosen server number and the MTV_SITES list.
    return lumaro::GetMTVServer(address, GetMTVServer(), m_host.mtvSites);
}

// ---- Navigation policy ----

void PlayerController::endStation() {
    // The TV view goes dark and the user is told; one second later CloseStationTimerTimer stops
    // the station.
    view(Category::TV)->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
    m_host.dialogs->showError(translate(QString::fromUtf8(kNotSending)));
    CloseStationTimer.start();
}

bool PlayerController::BrowserShouldNavigate(Category c, const QString& AURL,
                                             NavigationType ANavigationAction) {
    const NavigationDecision d =
        decideNavigation(playerView(c), view(c)->Tag, AURL, ANavigationAction, m_host.markers);
    // The actions run right after the view has its answer: the engine is inside its decision now.
    switch (d.action) {
    case NavigationAction::RunCommand:
        // A command runs only if the decision named one and the host can run commands.
        if (d.command != InternalCommand::None && m_host.runCommand)
            QMetaObject::invokeMethod(
                this, [this, cmd = d.command] { m_host.runCommand(cmd); }, Qt::QueuedConnection);
        break;
    case NavigationAction::EndStation:
        QMetaObject::invokeMethod(
            this, [this] { endStation(); }, Qt::QueuedConnection);
        break;
    case NavigationAction::OpenExternally:
        QMetaObject::invokeMethod(
            this, [this, AURL] { openUrl(AURL); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return d.allow;
}

bool PlayerController::isWaitPage(const QString& address) const {
    // An empty marker matches nothing; otherwise any address containing the marker is a wait page.
    return !m_host.markers.waitPage.isEmpty() && address.contains(m_host.markers.waitPage);
}

void PlayerController::BrowserBeforeNavigate(Category c, const QString& AURL) {
    // The sequence learns of the wait page under its latest request for this category.
    if (isWaitPage(AURL))
        m_sequence.waitPageLoading(c, m_sequence.latest(c));
    const bool started = m_host.appStarted && m_host.appStarted();
    // While a stream loads the list stays usable, except for the controller's own Tag 1 loads.
    if (m_streamLoading[int(c)] && view(c)->Tag != 1)
        return;
    if (disablesListBeforeNavigate(started, view(c)->Tag, AURL, m_host.markers))
        m_host.pages[int(c)]->setStationListEnabled(false);
}

// ---- Completion ----

void PlayerController::waitPageEnded(Category c, const QString& address) {
    // Only the wait page's own load: a woken page's reload of what it showed ends under it too.
    if (!isWaitPage(address))
        return;
    // Pauses are rescheduled only when the sequence accepts the load for its latest request.
    if (m_sequence.waitPageLoaded(c, m_sequence.latest(c)))
        schedulePauses();
}

void PlayerController::BrowserNavigateComplete(Category c, const QString& AURL) {
    waitPageEnded(c, AURL);
    CategoryPage* page = m_host.pages[int(c)];
    const bool started = m_host.appStarted && m_host.appStarted();
    const CompletionPlan plan = planCompletion(playerView(c), AURL, started, view(c)->Tag, idlePage(c),
                                               m_host.tabControl->currentWidget() == page,
                                               m_state.analysis.running ? 1 : 0, m_host.markers);
    // When planCompletion does not handle the address, nothing here changes.
    if (!plan.handled)
        return;
    // The player page enables the list once its stream plays or has failed.
    if (plan.enableList && !view(c)->showsPlayer())
        page->setStationListEnabled(true);
    if (plan.setStrip)
        page->setControlBarVisible(plan.showStrip);
    if (plan.startRepaint)
        startRepaint();
    // A new analysis counts from zero passes, and the first pass follows kOverlayPassMs later.
    if (plan.startAnalysis) {
        m_state.analysis.start();
        GlimmerAnalyzeTimer.start();
    }
    if (plan.restyle) {
        // Restyled at once and again half a second later, unless something newer came meanwhile.
        QPointer<PlayerWebView> v = view(c);
        // The request id taken now lets the delayed run be skipped when a newer request came for
        // this category or the view is gone.
        const quint64 request = m_sequence.latest(c);
        v->runJavaScript(QString::fromLatin1(kTvPortalRestyleScript), {});
        QTimer::singleShot(500, this, [this, v, c, request] {
            if (v && m_sequence.isLatest(c, request))
                v->runJavaScript(QString::fromLatin1(kTvPortalRestyleScript), {});
        });
    }
}

void PlayerController::BrowserNavigateFailed(Category c, const QString& AURL) {
    waitPageEnded(c, AURL);
    // A navigation that was let through ended without a page: the list must not stay disabled.
    if (m_host.appStarted && m_host.appStarted() && view(c)->Tag != 1)
        m_host.pages[int(c)]->setStationListEnabled(true);
}

// ---- Stream player ----

PlayerVolume PlayerController::playerVolume() const {
    PlayerVolume v;
    if (m_host.settings) {
        // Stored values outside 0 to 100 are clamped; without settings the defaults of 100 percent
        // and not muted hold.
        v.percent = qBound(
            0, m_host.settings->GetConfig(QStringLiteral("Player"), QStringLiteral("Volume"), 100), 100);
        v.muted = m_host.settings->GetConfig(QStringLiteral("Player"), QStringLiteral("Muted"), 0) != 0;
    }
    return v;
}

std::optional<StreamPlayerConfig> PlayerController::streamPlayerFor(Category c,
                                                                    const QString& address) const {
    const StreamEntry& entry = m_streamEntries[int(c)];
    // The entry's Player byte applies only when the view asks about the address the entry was
    // started with; any other address, such as a page's own link, is judged as Auto.
    const PlayerKind kind = sameAddress(address, entry.address) ? entry.player : PlayerKind::Auto;
    if (!playsAsStream(address, kind))
        return std::nullopt;
    StreamPlayerConfig config;
    // Headers come from the host's lookup, with the browser User-Agent added when none is given.
    config.request = streamRequestFor(address, m_host.streamHeaders);
    config.stationName = m_state.lastStationName;
    if (m_host.stationLogo)
        config.stationLogo = m_host.stationLogo(address);
    config.volume = playerVolume();
    const QString userLanguage =
        m_host.localisation ? m_host.localisation->GetWorkingLanguage() : QStringLiteral("de");
    const auto chosen = [this](const char* key) {
        return m_host.settings
                   ? m_host.settings->GetConfig(QStringLiteral("Player"), QLatin1String(key), QString())
                   : QString();
    };
    // Audio falls back to the working language after the chosen one; subtitles use only the chosen
    // language, so with none chosen their list is empty.
    config.audioLanguages = preferredLanguageTags(chosen("AudioLanguage"), userLanguage);
    config.subtitleLanguages = languageTagsFor(chosen("SubtitleLanguage"));
    // Recordings go to the host's folder, or else to the system's videos folder.
    config.recordFolder = m_host.recordFolder.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                              : m_host.recordFolder;
    // Each German text is translated before it goes to the player, under the player's own key.
    for (const auto& t : kPlayerTexts)
        config.texts.insert(QLatin1String(t.key), translate(QString::fromUtf8(t.text)));
    return config;
}

void PlayerController::playerEvent(Category c, const PlayerMessage& message) {
    // Every event is first sent out as a signal, including those handled below.
    emit streamEvent(c, message);
    if (message.event == u"playing") {
        // On playing the entry is marked as shown and the pages of other unused, idle categories
        // are released.
        m_sequence.entryShown(c, m_sequence.latest(c));
        releasePagesWhileStreaming(c);
    } else if (message.event == u"error")
        m_sequence.entryFailed(c, m_sequence.latest(c));
    if (message.event == u"playing" || message.event == u"error") {
        // Once the stream plays or fails the list is enabled again, but only after the program has
        // started.
        if (m_host.appStarted && m_host.appStarted())
            m_host.pages[int(c)]->setStationListEnabled(true);
    } else if (message.event == u"volume" && m_host.settings) {
        const double volume = message.data.value(QStringLiteral("volume")).toDouble(1.0);
        // Example: a volume of 0.756 gives int(76.1) = 76 percent; a missing volume reads as 1.0,
        // which is 100 percent.
        const int percent = qBound(0, int(volume * 100.0 + 0.5), 100);
        const bool muted = message.data.value(QStringLiteral("muted")).toBool();
        const PlayerVolume now = playerVolume();
        // Each setting is written only when it changed.
        if (now.percent != percent)
            m_host.settings->PutConfig(QStringLiteral("Player"), QStringLiteral("Volume"), percent);
        if (now.muted != muted)
            m_host.settings->PutConfig(QStringLiteral("Player"), QStringLiteral("Muted"), muted ? 1 : 0);
    } else if (message.event == u"track" && m_host.settings) {
        // The chosen language is preferred next time.
        const bool audio = message.data.value(QStringLiteral("type")).toString() == u"audio";
        // The language is stored as the player sent it, and streamPlayerFor reads it for the next
        // stream.
        m_host.settings->PutConfig(QStringLiteral("Player"),
                                   audio ? QStringLiteral("AudioLanguage")
                                         : QStringLiteral("SubtitleLanguage"),
                                   message.data.value(QStringLiteral("language")).toString());
    } else if (message.event == u"recordError" && m_host.dialogs) {
        // The path the player tried follows the message after a blank line.
        m_host.dialogs->showError(translate(QString::fromUtf8(kCannotRecord)) + QStringLiteral("\n\n") +
                                  message.data.value(QStringLiteral("path")).toString());
    }
}

void PlayerController::startRepaint() {
    // Each start resets the interval to one second.
    PaintBugTimer.setInterval(1000);
    PaintBugTimer.start();
}

void PlayerController::PaintBugTimerTimer() {
    CategoryPage* shown = nullptr;
    // Looks for the category page that is the current tab; when none is, the timer stops.
    for (CategoryPage* p : m_host.pages)
        if (m_host.tabControl->currentWidget() == p)
            shown = p;
    if (!shown) {
        PaintBugTimer.stop();
        return;
    }
    shown->repaintStationList();
    // Only the first tick comes after one second; later ticks come every two seconds until the tab
    // changes.
    if (PaintBugTimer.interval() == 1000)
        PaintBugTimer.setInterval(2000);
}

void PlayerController::GlimmerAnalyzeTimerTimer() {
    PlayerWebView* tv = view(Category::TV);
    // The TV view is repainted before each pass.
    tv->view()->update();
    // Stopped during the pass and restarted by finished only when another pass is due, so passes
    // never overlap, and they end after kPasses or on stop.
    GlimmerAnalyzeTimer.stop();
    overlayAnalysisPass(tv, m_host.markers, m_state.analysis, m_state.analysis.running, [this](bool another) {
        if (another)
            GlimmerAnalyzeTimer.start();
    });
}

void PlayerController::windowResized() {
    CategoryPage* tv = m_host.pages[int(Category::TV)];
    // A resize while TV is shown with its control bar and no pass running restarts the analysis
    // with 3 passes counted, so with kPasses at 5 only 2 more passes run.
    if (m_host.tabControl->currentWidget() == tv && !m_state.analysis.running && tv->controlBarVisible()) {
        m_state.analysis.start(3);
        GlimmerAnalyzeTimer.start();
    }
}

// ---- External window ----

void PlayerController::playExtern(Category category) {
    const QString current = m_state.lastStationUrl;
    // Nothing played, or a webcam: no external window opens.
    if (current.isEmpty() || category == Category::Webcam)
        return;
    m_idleLoaded[int(category)] = true;
    // Newspapers go to the system browser instead, and their view is stopped.
    if (category == Category::Zeitungen) {
        openUrl(current);
        stopPlayer(Category::Zeitungen);
        return;
    }
    // The closing page shows for a moment before the window opens.
    m_sequence.playExtern(category);
    schedulePauses();
}

void PlayerController::openExternalWindow(Category category) {
    ExternalBrowserEnvironment env;
    env.dialogs = m_host.dialogs;
    env.urlOpener = m_host.urlOpener;
    env.localisation = m_host.localisation;
    // The window is given a pointer to m_state rather than a copy.
    env.playback = &m_state;
    env.userAgent = view(Category::TV)->UserAgent();
    env.markers = m_host.markers;
    // The window's view asks about stream playback under the category it was opened from.
    env.streamPlayer = [this, category](const QString& url) { return streamPlayerFor(category, url); };
    // Of the window's player events only volume changes are passed on, and they are saved as if
    // they came from TV.
    env.playerEvent = [this](const PlayerMessage& m) {
        if (m.event == u"volume")
            playerEvent(Category::TV, m);
    };
    auto* window = new TfrmExternalBrowser(env, m_host.window);
    const QString caption = m_host.window ? m_host.window->windowTitle() : QString();
    // The caption joins the main window's title and the station name, shortened by trimText.
    window->setTarget(m_state.lastStationUrl,
                      trimText(QStringLiteral("%1 - %2").arg(caption, m_state.lastStationName)));
    window->EnableNavButtons(false);
    // Modal without a nested event loop: the view goes to its idle page once the window is closed.
    connect(window, &QDialog::finished, this, [this, window, category] {
        // Deleted later, after finished has returned; then the sequence learns the window closed
        // and the view returns to its idle page.
        window->deleteLater();
        m_sequence.externalClosed(category);
        view(category)->Navigate(idlePage(category));
        emit externalWindowClosed();
    });
    emit externalWindowOpening(window);
    window->show();
}

} // namespace lumaro
