#include "playback/ui/PlayerWebView.h"

#include "playback/ui/PlayerProfile.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace lumaro {

namespace {

void refuseDrops(QWidget* view, QObject* filter) {
    view->setAcceptDrops(false);
    view->removeEventFilter(filter);
    view->installEventFilter(filter);
    for (QWidget* child : view->findChildren<QWidget*>()) {
        child->setAcceptDrops(false);
        child->removeEventFilter(filter);
        child->installEventFilter(filter);
    }
}

// Sets a view's Tag for the duration of an event and restores it afterwards.
class TagScope {
public:
    TagScope(int& tag, int value) : m_tag(tag), m_saved(tag) {
        if (value > m_tag)
            m_tag = value;
    }
    ~TagScope() { m_tag = m_saved; }

private:
    int& m_tag;
    int m_saved;
};

} // namespace

// A window of its own that shows a view's page full screen while the page asks for it; the page returns
// to its view when the window goes.
class FullScreenWindow : public QWidget {
public:
    explicit FullScreenWindow(QWebEngineView* original)
        : m_original(original), m_view(new QWebEngineView(this)) {
        setObjectName(QStringLiteral("playerFullScreen"));
        setWindowTitle(original->window()->windowTitle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        QWebEnginePage* page = original->page();
        auto* leave = new QAction(this);
        leave->setShortcut(Qt::Key_Escape);
        connect(leave, &QAction::triggered, page,
                [page] { page->triggerAction(QWebEnginePage::ExitFullScreen); });
        addAction(leave);
        m_view->setPage(page);
        if (QScreen* screen = original->screen()) {
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        showFullScreen();
        m_view->setFocus();
    }
    ~FullScreenWindow() override {
        if (m_original && m_view->page())
            m_original->setPage(m_view->page());
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Closing the window leaves full screen; the page's answer removes the window.
        event->ignore();
        if (QWebEnginePage* page = m_view->page())
            page->triggerAction(QWebEnginePage::ExitFullScreen);
    }

private:
    QPointer<QWebEngineView> m_original;
    QWebEngineView* m_view;
};

PlayerWebPage::PlayerWebPage(PlayerWebView* adapter, QObject* parent)
    : QWebEnginePage(playerProfile(), parent), m_adapter(adapter) {}

bool PlayerWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return m_adapter ? m_adapter->onNavigationRequest(url, type, isMainFrame) : true;
}

PlayerWebView::PlayerWebView(QWebEngineView* view, QObject* parent) : QObject(parent), m_view(view) {
    m_page = new PlayerWebPage(this, view);
    m_page->setBackgroundColor(QColor(0x2F, 0x2F, 0x2F));
    view->setPage(m_page);
    refuseDrops(view, this);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &PlayerWebView::onLoadingChanged);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        if (m_page)
            refuseDrops(m_view, this);
    });
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, &PlayerWebView::onFullScreenRequested);
    // A navigation wakes a discarded page.
    connect(m_page, &QWebEnginePage::lifecycleStateChanged, this,
            [this](QWebEnginePage::LifecycleState state) {
                if (state == QWebEnginePage::LifecycleState::Active)
                    m_pageReleased = false;
            });
}

PlayerWebView::~PlayerWebView() {
    // The page refers to this adapter: let it go with the view, but without decisions.
    ShouldNavigate = nullptr;
    BeforeNavigate = nullptr;
    NavigateComplete = nullptr;
    NavigateFailed = nullptr;
    StreamPlayer = nullptr;
    PlayerEvent = nullptr;
    delete m_fullScreen;
    if (m_page) {
        disconnect(m_page, nullptr, this, nullptr);
        m_page->detach();
    }
}

bool PlayerWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        return true; // the views accept no drops
    case QEvent::Resize:
        if (watched == m_view)
            placeStream();
        break;
    case QEvent::Show:
        // A shown view makes its page visible, which would wake a released page and reload it under the
        // player: the view shows the player only, so its page is left as it is.
        if (watched == m_view && m_pageReleased)
            return true;
        break;
    case QEvent::ChildAdded:
        if (m_view)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_view)
                        refuseDrops(m_view, this);
                },
                Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

lumaro::NavigationType PlayerWebView::mapType(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return lumaro::NavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return lumaro::NavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return lumaro::NavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return lumaro::NavigationType::Reload;
    default:
        return lumaro::NavigationType::Other;
    }
}

bool PlayerWebView::onNavigationRequest(const QUrl& url, QWebEnginePage::NavigationType type,
                                        bool isMainFrame) {
    QString address = url.toString(QUrl::FullyEncoded);
    int tag = 0;
    bool playerLoad = false;
    if (isMainFrame) {
        // The player page's load stands for its stream's address.
        if (m_playerPending && (url.scheme() == QLatin1String("data") || url == QUrl(m_playerSource))) {
            m_playerPending = false;
            playerLoad = true;
            address = m_playerSource;
        } else if (m_markupPending && url.scheme() == QLatin1String("data")) {
            // Markup loads reach us after LoadHTMLString has returned: they keep the Tag of their start.
            tag = m_markupTag;
            m_markupPending = false;
        }
    } else {
        tag = m_loadTag;
    }
    bool allow = true;
    {
        TagScope scope(Tag, tag);
        if (ShouldNavigate)
            allow = ShouldNavigate(address, mapType(type));
        std::optional<StreamPlayerConfig> player;
        if (allow && isMainFrame && !playerLoad && tag != 1 && StreamPlayer)
            player = StreamPlayer(address);
        if (player) {
            // The stream itself is not loaded: the player page comes in its place.
            allow = false;
            if (type == QWebEnginePage::NavigationTypeRedirect)
                m_ignoreFailure = true;
            QMetaObject::invokeMethod(
                this, [this, config = *player] { showPlayer(config); }, Qt::QueuedConnection);
        }
        if (allow && isMainFrame) {
            if (!playerLoad) {
                stopStream();
                m_releaseWhenLoaded = false;
            }
            m_showsPlayer = playerLoad;
            m_loadTag = tag;
            m_allowedPending = true;
            if (BeforeNavigate)
                BeforeNavigate(address);
        }
    }
    // A refused navigation of its own still reports a stopped load, which is no news. A refused redirect
    // hop ends the navigation that was let through: its failed load is reported.
    if (!allow && isMainFrame && type != QWebEnginePage::NavigationTypeRedirect) {
        m_refusedUrls.append(url);
        if (m_refusedUrls.size() > 16)
            m_refusedUrls.removeFirst();
    }
    return allow;
}

void PlayerWebView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    using Status = QWebEngineLoadingInfo::LoadStatus;
    if (info.status() == Status::LoadStartedStatus)
        return;
    // A refused navigation ends as a stopped load of its own address: the view still shows its page.
    if (info.status() == Status::LoadStoppedStatus && m_refusedUrls.removeOne(info.url()))
        return;
    if (info.status() != Status::LoadSucceededStatus && m_ignoreFailure) {
        m_ignoreFailure = false;
        return;
    }
    if (info.status() == Status::LoadSucceededStatus)
        m_ignoreFailure = false;
    if (info.status() != Status::LoadSucceededStatus && !m_allowedPending)
        return;
    m_allowedPending = false;
    const QString address = url();
    TagScope scope(Tag, m_loadTag);
    m_loadTag = 0;
    // An error status of the server still brings a page, as any other page.
    const bool shown = info.status() == Status::LoadSucceededStatus ||
                       (info.status() == Status::LoadFailedStatus &&
                        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
    if (shown) {
        if (NavigateComplete)
            NavigateComplete(address);
    } else if (NavigateFailed) {
        NavigateFailed(address);
    }
    if (m_releaseWhenLoaded && m_showsPlayer) {
        m_releaseWhenLoaded = false;
        QMetaObject::invokeMethod(this, &PlayerWebView::releasePageUnderPlayer, Qt::QueuedConnection);
    }
}

void PlayerWebView::Navigate(const QString& address) {
    if (m_page)
        m_page->setUrl(QUrl(address));
}

void PlayerWebView::StopLoading() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void PlayerWebView::LoadHTMLString(const QString& markup) {
    if (!m_page)
        return;
    m_markupTag = Tag;
    m_markupPending = true;
    stopStream();
    m_showsPlayer = false;
    m_page->setHtml(markup);
}

QString PlayerWebView::ExecuteJavaScript(const QString& script, int timeoutMs) {
    if (!m_page)
        return {};
    // runJavaScript answers once (empty after the time-out) while the view lives; the end of the view or
    // its page ends the wait too.
    std::optional<QString> result;
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(m_page, &QObject::destroyed, &loop, &QEventLoop::quit);
    runJavaScript(
        script,
        [&result, &loop](const QString& text) {
            result = text;
            loop.quit();
        },
        timeoutMs);
    if (!result)
        loop.exec();
    return result.value_or(QString());
}

void PlayerWebView::runJavaScript(const QString& script, std::function<void(const QString& result)> done,
                                  int timeoutMs) {
    using Done = std::function<void(const QString&)>;
    auto pending = std::make_shared<Done>(std::move(done));
    const auto finish = [self = QPointer<PlayerWebView>(this)](const std::shared_ptr<Done>& p,
                                                               const QString& text) {
        if (!*p)
            return; // answered already, or timed out
        Done call = std::move(*p);
        *p = nullptr;
        if (self)
            call(text);
    };
    // A released page has no document to run in.
    if (!m_page || m_pageReleased) {
        QTimer::singleShot(0, this, [pending, finish] { finish(pending, QString()); });
        return;
    }
    // The time-out holds the call weakly: a page that answers in time frees it at once.
    QTimer::singleShot(timeoutMs, this, [weak = std::weak_ptr<Done>(pending), finish] {
        if (const auto p = weak.lock())
            finish(p, QString());
    });
    m_page->runJavaScript(script, [pending, finish](const QVariant& v) {
        finish(pending, v.isValid() ? v.toString() : QString());
    });
}

bool PlayerWebView::CanGoBack() const {
    return m_page && m_page->history()->canGoBack();
}

bool PlayerWebView::CanGoForward() const {
    return m_page && m_page->history()->canGoForward();
}

void PlayerWebView::GoBack() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void PlayerWebView::GoForward() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Forward);
}

QString PlayerWebView::UserAgent() const {
    return m_page ? m_page->profile()->httpUserAgent() : QString();
}

void PlayerWebView::setUserAgent(const QString& agent) {
    if (m_page && !agent.isEmpty() && m_page->profile()->httpUserAgent() != agent)
        m_page->profile()->setHttpUserAgent(agent);
}

QString PlayerWebView::url() const {
    return m_page ? m_page->url().toString(QUrl::FullyEncoded) : QString();
}

void PlayerWebView::showPlayer(const StreamPlayerConfig& config) {
    if (!m_page || !m_view)
        return;
    if (!m_stream) {
        m_stream = new StreamView(m_view);
        connect(m_stream, &StreamView::message, this, [this](const PlayerMessage& m) {
            if (m_showsPlayer && PlayerEvent)
                PlayerEvent(m);
        });
    }
    m_playerSource = config.request.address;
    m_playerPending = true;
    // The player shows from now on: the stream may answer before the web engine takes the page under it.
    m_showsPlayer = true;
    // The view keeps the stream's address as its own, under an empty dark page; the player covers it.
    m_page->setHtml(QStringLiteral("<html><body style=\"background:#000\"></body></html>"),
                    QUrl(config.request.address));
    placeStream();
    m_stream->show();
    m_stream->raise();
    m_stream->play(config);
}

void PlayerWebView::placeStream() {
    if (m_stream && m_view && m_stream->parentWidget() == m_view)
        m_stream->setGeometry(m_view->rect());
}

void PlayerWebView::playStream(const StreamPlayerConfig& config) {
    StopLoading();
    showPlayer(config);
}

void PlayerWebView::stopStream() {
    if (!m_stream)
        return;
    m_stream->stop();
    m_stream->hide();
}

bool PlayerWebView::releasePageUnderPlayer() {
    if (m_pageReleased)
        return true;
    if (!m_page || !m_view || !m_stream || m_stream->parentWidget() != m_view || m_stream->isHidden() ||
        !m_stream->active() || m_fullScreen ||
        m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        return false;
    if (m_playerPending || m_allowedPending || !m_showsPlayer) {
        m_releaseWhenLoaded = m_playerPending || (m_allowedPending && m_showsPlayer);
        return false;
    }
    // Only a hidden page can be discarded; the view keeps showing the player over it.
    m_page->setVisible(false);
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    m_pageReleased = m_page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
    if (!m_pageReleased)
        m_page->setVisible(m_view->isVisible());
    return m_pageReleased;
}

void PlayerWebView::onFullScreenRequested(QWebEngineFullScreenRequest request) {
    request.accept();
    if (request.toggleOn()) {
        if (!m_fullScreen && m_view)
            m_fullScreen = new FullScreenWindow(m_view);
    } else {
        delete m_fullScreen;
    }
}

QWidget* PlayerWebView::fullScreenWindow() const {
    return m_fullScreen;
}

void PlayerWebView::exitFullScreen() {
    if (m_page)
        m_page->triggerAction(QWebEnginePage::ExitFullScreen);
}

} // namespace lumaro
