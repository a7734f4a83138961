#include "playback/ui/PlayerWebView.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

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
    TagScope(int& tag, int value) : tag_(tag), saved_(tag) {
        if (value > tag_)
            tag_ = value;
    }
    ~TagScope() { tag_ = saved_; }

private:
    int& tag_;
    int saved_;
};

} // namespace

PlayerWebPage::PlayerWebPage(PlayerWebView* adapter, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent), adapter_(adapter) {}

bool PlayerWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return adapter_ ? adapter_->onNavigationRequest(url, type, isMainFrame) : true;
}

PlayerWebView::PlayerWebView(QWebEngineView* view, QObject* parent) : QObject(parent), view_(view) {
    page_ = new PlayerWebPage(this, view);
    page_->setBackgroundColor(QColor(0x2F, 0x2F, 0x2F));
    view->setPage(page_);
    refuseDrops(view, this);
    connect(page_, &QWebEnginePage::loadingChanged, this, &PlayerWebView::onLoadingChanged);
    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        if (page_)
            refuseDrops(view_, this);
    });
}

PlayerWebView::~PlayerWebView() {
    // The page refers to this adapter: let it go with the view, but without decisions.
    ShouldNavigate = nullptr;
    BeforeNavigate = nullptr;
    NavigateComplete = nullptr;
    NavigateFailed = nullptr;
    if (page_) {
        disconnect(page_, nullptr, this, nullptr);
        page_->detach();
    }
}

bool PlayerWebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        return true; // the views accept no drops
    case QEvent::ChildAdded:
        if (view_)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (view_)
                        refuseDrops(view_, this);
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
    const QString address = url.toString(QUrl::FullyEncoded);
    int tag = 0;
    if (isMainFrame) {
        // Markup loads reach us after LoadHTMLString has returned: they keep the Tag of their start.
        if (markupPending_ && url.scheme() == QLatin1String("data")) {
            tag = markupTag_;
            markupPending_ = false;
        }
    } else {
        tag = loadTag_;
    }
    bool allow = true;
    {
        TagScope scope(Tag, tag);
        if (ShouldNavigate)
            allow = ShouldNavigate(address, mapType(type));
        if (allow && isMainFrame) {
            loadTag_ = tag;
            allowedPending_ = true;
            if (BeforeNavigate)
                BeforeNavigate(address);
        }
    }
    // A refused navigation of its own still reports a stopped load, which is no news. A refused redirect
    // hop ends the navigation that was let through: its failed load is reported.
    if (!allow && isMainFrame && type != QWebEnginePage::NavigationTypeRedirect) {
        refusedUrls_.append(url);
        if (refusedUrls_.size() > 16)
            refusedUrls_.removeFirst();
    }
    return allow;
}

void PlayerWebView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    using Status = QWebEngineLoadingInfo::LoadStatus;
    if (info.status() == Status::LoadStartedStatus)
        return;
    // A refused navigation ends as a stopped load of its own address: the view still shows its page.
    if (info.status() == Status::LoadStoppedStatus && refusedUrls_.removeOne(info.url()))
        return;
    if (info.status() != Status::LoadSucceededStatus && !allowedPending_)
        return;
    allowedPending_ = false;
    const QString address = url();
    TagScope scope(Tag, loadTag_);
    loadTag_ = 0;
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
}

void PlayerWebView::Navigate(const QString& address) {
    if (page_)
        page_->setUrl(QUrl(address));
}

void PlayerWebView::StopLoading() {
    if (page_)
        page_->triggerAction(QWebEnginePage::Stop);
}

void PlayerWebView::LoadHTMLString(const QString& markup) {
    if (!page_)
        return;
    markupTag_ = Tag;
    markupPending_ = true;
    page_->setHtml(markup);
}

QString PlayerWebView::ExecuteJavaScript(const QString& script, int timeoutMs) {
    if (!page_)
        return {};
    struct Result {
        bool done = false;
        QString text;
        QEventLoop* loop = nullptr;
    };
    auto result = std::make_shared<Result>();
    QEventLoop loop;
    result->loop = &loop;
    page_->runJavaScript(script, [result](const QVariant& v) {
        result->done = true;
        result->text = v.isValid() ? v.toString() : QString();
        if (result->loop)
            result->loop->quit();
    });
    if (!result->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        connect(page_, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result->loop = nullptr; // a late result finds no loop to end
    return result->text;
}

bool PlayerWebView::CanGoBack() const {
    return page_ && page_->history()->canGoBack();
}

bool PlayerWebView::CanGoForward() const {
    return page_ && page_->history()->canGoForward();
}

void PlayerWebView::GoBack() {
    if (page_)
        page_->triggerAction(QWebEnginePage::Back);
}

void PlayerWebView::GoForward() {
    if (page_)
        page_->triggerAction(QWebEnginePage::Forward);
}

QString PlayerWebView::UserAgent() const {
    return page_ ? page_->profile()->httpUserAgent() : QString();
}

void PlayerWebView::setUserAgent(const QString& agent) {
    if (page_ && !agent.isEmpty() && page_->profile()->httpUserAgent() != agent)
        page_->profile()->setHttpUserAgent(agent);
}

QString PlayerWebView::url() const {
    return page_ ? page_->url().toString(QUrl::FullyEncoded) : QString();
}

} // namespace lumaro
