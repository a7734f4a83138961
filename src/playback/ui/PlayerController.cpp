#include "playback/ui/PlayerController.h"

#include "browser/ui/CategoryPage.h"
#include "common/Dialogs.h"
#include "common/Helpers.h"
#include "common/UrlOpener.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "service/HttpClient.h"
#include "service/ServerSession.h"
#include "settings/BuildSettings.h"
#include "settings/Localisation.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QWebEngineView>

namespace lumaro {

namespace {

const char* const kNotSending =
    "Auf diesem Sender wird derzeit nicht gesendet, bitte versuche es zu einem späteren Zeitpunkt erneut.";

PlayerView playerView(Category c) {
    switch (c) {
    case Category::TV:
        return PlayerView::TV;
    case Category::Zeitungen:
        return PlayerView::Zeitungen;
    case Category::Webcam:
        return PlayerView::Webcam;
    case Category::Musicvideo:
        return PlayerView::Musicvideo;
    }
    return PlayerView::TV;
}

QString waitModule(Category c) {
    switch (c) {
    case Category::TV:
        return QStringLiteral("tv");
    case Category::Zeitungen:
        return QStringLiteral("news");
    case Category::Musicvideo:
        return QStringLiteral("music");
    case Category::Webcam:
        break;
    }
    return {};
}

} // namespace

PlayerController::PlayerController(PlayerHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
    if (host_.mtvSites.isEmpty())
        host_.mtvSites = BuildSettings::list("MTV_SITES");
    for (int i = 0; i < kCategoryCount; ++i) {
        const Category c = Category(i);
        auto* v = new PlayerWebView(host_.pages[i]->browserView, this);
        views_[i] = v;
        v->ShouldNavigate = [this, c](const QString& url, NavigationType type) {
            return BrowserShouldNavigate(c, url, type);
        };
        v->BeforeNavigate = [this, c](const QString& url) { BrowserBeforeNavigate(c, url); };
        v->NavigateComplete = [this, c](const QString& url) { BrowserNavigateComplete(c, url); };
        v->NavigateFailed = [this, c](const QString& url) { BrowserNavigateFailed(c, url); };
    }
    if (host_.session)
        views_[0]->setUserAgent(host_.session->webViewUserAgent());
    host_.closeStationTimer->setInterval(1000);
    host_.closeStationTimer->setSingleShot(false);
    connect(host_.closeStationTimer, &QTimer::timeout, this, &PlayerController::CloseStationTimerTimer);
    connect(host_.paintBugTimer, &QTimer::timeout, this, &PlayerController::PaintBugTimerTimer);
    connect(host_.glimmerAnalyzeTimer, &QTimer::timeout, this, &PlayerController::GlimmerAnalyzeTimerTimer);
}

PlayerController::~PlayerController() {
    for (QTimer* t : {host_.closeStationTimer, host_.paintBugTimer, host_.glimmerAnalyzeTimer})
        if (t)
            disconnect(t, nullptr, this, nullptr);
}

QString PlayerController::translate(const QString& text) const {
    return host_.localisation ? host_.localisation->Str_Translate(QStringLiteral("frmMain"), text) : text;
}

QString PlayerController::idlePage(Category c) const {
    return host_.idlePage ? host_.idlePage(c) : QString();
}

void PlayerController::openUrl(const QString& address) {
    if (isSafeToOpenExternally(address))
        host_.urlOpener->OpenURL(address);
}

void PlayerController::clearState() {
    host_.lastSelectStationUrl->clear();
    host_.lastSelectStationName->clear();
}

// ---- Starting and stopping ----

void PlayerController::playEntry(Category category, const QString& name, const QString& address, int) {
    if (name.isEmpty() || address.isEmpty())
        return;
    CategoryPage* page = host_.pages[int(category)];
    PlayerWebView* v = view(category);
    if (category != Category::Webcam) {
        v->Navigate(waitPageAddress(host_.markers.appHostBase, waitModule(category)));
        host_.delay(1500);
    }
    if (!host_.session->IsSIDAlive(false)) {
        host_.endProgram();
        return;
    }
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
        playWebcam(name, address);
        return;
    }
    *host_.lastSelectStationName = name;
    const QString target = category == Category::Musicvideo ? GetMTVServer(address) : address;
    const QString link =
        mediaLinkAddress(host_.session->BuildScriptURL(QStringLiteral("lumaro_medialink.v2")), name, target);
    *host_.lastSelectStationUrl = link;
    v->Navigate(link);
    if (category == Category::Zeitungen)
        page->panPlayerControls->show();
}

void PlayerController::playWebcam(const QString& name, const QString& address) {
    CategoryPage* page = host_.pages[int(Category::Webcam)];
    *host_.lastSelectStationName = name;
    *host_.lastSelectStationUrl = address;
    page->tabControlPlayer->setCurrentIndex(2);
    host_.delay(50);
    page->imgPlayer->clear();
    // Only web addresses are fetched: a catalogue entry must not make the client read local files.
    if (isSafeToOpenExternally(address)) {
        const QByteArray body = host_.http->get(address);
        QPixmap image;
        if (!body.isEmpty() && image.loadFromData(body))
            page->imgPlayer->setPixmap(image);
    }
    page->tabControlPlayer->setCurrentIndex(1);
    page->panPlayerControls->show();
}

void PlayerController::stopPlayer(Category category) {
    CategoryPage* page = host_.pages[int(category)];
    PlayerWebView* v = view(category);
    if (category == Category::Webcam) {
        page->panPlayerControls->hide();
        page->tabControlPlayer->setCurrentIndex(0);
        page->imgPlayer->clear();
        clearState();
        return;
    }
    if (category == Category::TV)
        host_.paintBugTimer->stop();
    *host_.glimmerAnalyzeCount = 99;
    clearState();
    v->StopLoading();
    v->Navigate(idlePage(category));
}

void PlayerController::CloseStationTimerTimer() {
    host_.closeStationTimer->stop();
    *host_.glimmerAnalyzeCount = 99;
    clearState();
    view(Category::TV)->StopLoading();
    view(Category::TV)->Navigate(idlePage(Category::TV));
}

void PlayerController::IntLoadHTML(PlayerWebView* v, const QString& markup) {
    v->Tag = 1;
    v->LoadHTMLString(markup);
    v->Tag = 0;
    host_.delay(25);
}

int PlayerController::GetMTVServer() const {
    const QString home = host_.homeCountry ? host_.homeCountry() : QString();
    const QString language =
        host_.localisation ? host_.localisation->GetWorkingLanguage() : QStringLiteral("de");
    return lumaro::GetMTVServer(home, language);
}

QString PlayerController::GetMTVServer(const QString& address) const {
    return lumaro::GetMTVServer(address, GetMTVServer(), host_.mtvSites);
}

// ---- Navigation policy ----

void PlayerController::endStation() {
    view(Category::TV)->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
    host_.dialogs->showError(translate(QString::fromUtf8(kNotSending)));
    host_.closeStationTimer->start();
}

bool PlayerController::BrowserShouldNavigate(Category c, const QString& AURL,
                                             NavigationType ANavigationAction) {
    const NavigationDecision d =
        decideNavigation(playerView(c), view(c)->Tag, AURL, ANavigationAction, host_.markers);
    // The actions run right after the view has its answer: the engine is inside its decision now.
    switch (d.action) {
    case NavigationAction::RunCommand:
        if (d.command != InternalCommand::None && host_.runCommand)
            QMetaObject::invokeMethod(
                this, [this, cmd = d.command] { host_.runCommand(cmd); }, Qt::QueuedConnection);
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

void PlayerController::BrowserBeforeNavigate(Category c, const QString& AURL) {
    const bool started = host_.appStarted && host_.appStarted();
    if (disablesListBeforeNavigate(started, view(c)->Tag, AURL, host_.markers))
        host_.pages[int(c)]->lvStations->setEnabled(false);
}

// ---- Completion ----

void PlayerController::BrowserNavigateComplete(Category c, const QString& AURL) {
    CategoryPage* page = host_.pages[int(c)];
    const bool started = host_.appStarted && host_.appStarted();
    const CompletionPlan plan = planCompletion(playerView(c), AURL, started, view(c)->Tag, idlePage(c),
                                               host_.tabControl->currentWidget() == page,
                                               *host_.glimmerAnalyzeTimerTag, host_.markers);
    if (!plan.handled)
        return;
    if (plan.enableList)
        page->lvStations->setEnabled(true);
    if (plan.setStrip)
        page->panPlayerControls->setVisible(plan.showStrip);
    if (plan.startRepaint) {
        host_.paintBugTimer->setInterval(1000);
        host_.paintBugTimer->start();
    }
    if (plan.startAnalysis) {
        *host_.glimmerAnalyzeCount = 0;
        host_.glimmerAnalyzeTimer->start();
    }
    if (plan.restyle) {
        QPointer<PlayerWebView> v = view(c);
        v->ExecuteJavaScript(QString::fromLatin1(kTvPortalRestyleScript));
        host_.delay(500);
        if (v)
            v->ExecuteJavaScript(QString::fromLatin1(kTvPortalRestyleScript));
    }
}

void PlayerController::BrowserNavigateFailed(Category c, const QString&) {
    // A navigation that was let through ended without a page: the list must not stay disabled.
    if (host_.appStarted && host_.appStarted() && view(c)->Tag != 1)
        host_.pages[int(c)]->lvStations->setEnabled(true);
}

void PlayerController::PaintBugTimerTimer() {
    CategoryPage* shown = nullptr;
    for (CategoryPage* p : host_.pages)
        if (host_.tabControl->currentWidget() == p)
            shown = p;
    if (!shown) {
        host_.paintBugTimer->stop();
        return;
    }
    QTableView* list = shown->lvStations;
    const QModelIndex current = list->currentIndex();
    list->setUpdatesEnabled(false);
    list->setUpdatesEnabled(true);
    list->viewport()->update();
    if (current.isValid())
        list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    if (host_.paintBugTimer->interval() == 1000)
        host_.paintBugTimer->setInterval(2000);
}

void PlayerController::GlimmerAnalyzeTimerTimer() {
    PlayerWebView* tv = view(Category::TV);
    tv->view()->update();
    host_.glimmerAnalyzeTimer->stop();
    *host_.glimmerAnalyzeTimerTag = 1;
    const QString markup = tv->ExecuteJavaScript(QString::fromLatin1(kPageTextQuery));
    if (pageNeedsOverlayClosers(markup, host_.markers)) {
        tv->ExecuteJavaScript(QStringLiteral("closeAd()"));
        tv->ExecuteJavaScript(QStringLiteral("closeAd320()"));
    }
    *host_.glimmerAnalyzeTimerTag = 0;
    int& count = *host_.glimmerAnalyzeCount;
    ++count;
    if (analysisContinues(count))
        host_.glimmerAnalyzeTimer->start();
}

// ---- External window ----

void PlayerController::playExtern(Category category) {
    const QString current = *host_.lastSelectStationUrl;
    if (current.isEmpty() || category == Category::Webcam)
        return;
    if (category == Category::Zeitungen) {
        openUrl(current);
        stopPlayer(Category::Zeitungen);
        return;
    }
    PlayerWebView* v = view(category);
    v->StopLoading();
    v->Navigate(host_.markers.appHostBase + QStringLiteral("closeextern.php"));
    host_.delay(1500);

    ExternalBrowserEnvironment env;
    env.dialogs = host_.dialogs;
    env.urlOpener = host_.urlOpener;
    env.localisation = host_.localisation;
    env.glimmerAnalyzeCount = host_.glimmerAnalyzeCount;
    env.userAgent = view(Category::TV)->UserAgent();
    env.markers = host_.markers;
    auto* window = new TfrmExternalBrowser(env, host_.window);
    window->GoURL = *host_.lastSelectStationUrl;
    const QString caption = host_.window ? host_.window->windowTitle() : QString();
    window->GoName = trimText(QStringLiteral("%1 - %2").arg(caption, *host_.lastSelectStationName));
    window->EnableNavButtons(false);
    emit externalWindowOpening(window);
    window->exec();
    delete window;
    v->Navigate(idlePage(category));
}

} // namespace lumaro
