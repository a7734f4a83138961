/*
 * Builds a modal window with one web view above a bar of Close, Back and Forward buttons, then
 * drives it with two timers. FormCreate loads a blank page and starts a 750 ms one-shot timer;
 * when it fires, the window goes to the address given to setTarget, or ends with result 2 if none
 * was set, so setTarget must come before that moment. Each navigation passes through the
 * navigation policy, which may queue an error message or an external open. A completed load may
 * start the overlay analysis, which repeats on a 1.5 s timer until a pass asks for no more or the
 * window closes. done and closeEvent both lead to FormClose, which acts only once.
 */
#include "playback/ui/frmmExternalBrowser.h"

#include "browser/ui/WebViewMenu.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "playback/ui/OverlayAnalysis.h"
#include "settings/Localisation.h"
#include "settings/ui/FormTranslator.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace lumaro {

namespace {

// Passed through translate and shown as an error when the policy decides on ShowNotSending.
const char* const kNotSending =
    "Auf diesem Sender wird derzeit nicht gesendet, bitte versuche es zu einem späteren Zeitpunkt erneut.";

// Flat bar button whose tool tip repeats its label; disabled buttons get a darker grey text.
QPushButton* barButton(QWidget* parent, const QString& name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(text);
    b->setFlat(true);
    QFont f(QStringLiteral("Helvetica"));
    f.setPixelSize(13);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #CCCCC2; padding: 4px 8px; }"
                                    "QPushButton:disabled { color: #6A6A6A; }"));
    return b;
}

} // namespace

TfrmExternalBrowser::TfrmExternalBrowser(ExternalBrowserEnvironment env, QWidget* owner)
    : QDialog(owner), m_env(std::move(env)) {
    // Without shared state the window uses its own PlaybackState, whose analysis is started here
    // with 5; all later code reaches either one through m_env.playback.
    if (!m_env.playback) {
        m_ownPlayback.analysis.start(5);
        m_env.playback = &m_ownPlayback;
    }
    setObjectName(QStringLiteral("frmExternalBrowser"));
    setWindowTitle(QStringLiteral("Lumaro @ Mac"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowFullscreenButtonHint);
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2F, 0x2F, 0x2F));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tabControl_Ext = new QStackedWidget(this);
    m_tabControl_Ext->setObjectName(QStringLiteral("tabControl_Ext"));
    m_tabContent = new QWidget(m_tabControl_Ext);
    m_tabContent->setObjectName(QStringLiteral("tabContent"));
    m_tabContent->setStyleSheet(QStringLiteral("background-color: #2F2F2F;"));
    auto* content = new QVBoxLayout(m_tabContent);
    content->setContentsMargins(0, 0, 0, 0);
    m_browser_externalView = new QWebEngineView(m_tabContent);
    m_browser_externalView->setObjectName(QStringLiteral("browser_external"));
    trimContextMenu(m_browser_externalView);
    content->addWidget(m_browser_externalView);
    m_tabControl_Ext->addWidget(m_tabContent); // tabControl_Ext1
    column->addWidget(m_tabControl_Ext, 1);

    m_panSplitter_Bottom = new QWidget(this);
    m_panSplitter_Bottom->setObjectName(QStringLiteral("panSplitter_Bottom"));
    // A 1-pixel grey line between the web view and the button bar.
    m_panSplitter_Bottom->setFixedHeight(1);
    m_panSplitter_Bottom->setStyleSheet(QStringLiteral("background-color: #6A6A6A;"));
    column->addWidget(m_panSplitter_Bottom);

    m_tabBottom = new QWidget(this);
    m_tabBottom->setObjectName(QStringLiteral("tabBottom"));
    m_tabBottom->setFixedHeight(39);
    m_tabBottom->setStyleSheet(QStringLiteral("background-color: #2F2F2F;"));
    auto* bar = new QHBoxLayout(m_tabBottom);
    bar->setContentsMargins(5, 3, 5, 3);
    bar->setSpacing(4);
    m_btnBrowser_Close =
        barButton(m_tabBottom, QStringLiteral("btnBrowser_Close"), QStringLiteral("Schließen"));
    m_btnBrowser_Back = barButton(m_tabBottom, QStringLiteral("btnBrowser_Back"), QStringLiteral("Zurück"));
    m_btnBrowser_Forward =
        barButton(m_tabBottom, QStringLiteral("btnBrowser_Forward"), QString::fromUtf8("Vorwärts"));
    bar->addWidget(m_btnBrowser_Close);
    bar->addWidget(m_btnBrowser_Back);
    bar->addWidget(m_btnBrowser_Forward);
    bar->addStretch(1);
    column->addWidget(m_tabBottom);

    connect(m_btnBrowser_Close, &QPushButton::clicked, this, &TfrmExternalBrowser::btnBrowser_CloseClick);
    connect(m_btnBrowser_Back, &QPushButton::clicked, this, &TfrmExternalBrowser::btnBrowser_BackClick);
    connect(m_btnBrowser_Forward, &QPushButton::clicked, this, &TfrmExternalBrowser::btnBrowser_ForwardClick);

    // The wrapper reports back through these callbacks; a failed load only brings Back and Forward
    // up to date.
    m_browser_external = new PlayerWebView(m_browser_externalView, this);
    m_browser_external->ShouldNavigate = [this](const QString& url, NavigationType type) {
        return browser_externalShouldNavigate(url, type);
    };
    m_browser_external->NavigateComplete = [this](const QString& url) {
        browser_externalNavigateComplete(url);
    };
    m_browser_external->NavigateFailed = [this](const QString&) { ToggleBrowserControls(); };
    // The stream player hooks are passed on as given, and either may be empty.
    m_browser_external->StreamPlayer = m_env.streamPlayer;
    m_browser_external->PlayerEvent = m_env.playerEvent;

    // The first navigation is deferred by 750 ms, which leaves room to call setTarget after
    // construction.
    m_formStartTimer.setInterval(750);
    m_formStartTimer.setSingleShot(true);
    connect(&m_formStartTimer, &QTimer::timeout, this, &TfrmExternalBrowser::FormStartTimerTimer);
    // Repeating interval, but GlimmerAnalyzeTimerTimer stops it and only the pass's callback
    // starts it again.
    m_glimmerAnalyzeTimer.setInterval(1500);
    connect(&m_glimmerAnalyzeTimer, &QTimer::timeout, this, &TfrmExternalBrowser::GlimmerAnalyzeTimerTimer);

    // This starting size also becomes the minimum size in FormCreate.
    resize(706, 511);
    FormCreate();
}

TfrmExternalBrowser::~TfrmExternalBrowser() {
    m_formStartTimer.stop();
    m_glimmerAnalyzeTimer.stop();
}

QString TfrmExternalBrowser::translate(const QString& text) const {
    // Looks the text up in the frmMain section; without localisation the text is returned
    // unchanged.
    return m_env.localisation ? m_env.localisation->Str_Translate(QStringLiteral("frmMain"), text) : text;
}

void TfrmExternalBrowser::FormCreate() {
    // The size at creation (706 by 511) becomes the minimum, which resizeEvent also enforces.
    m_minFormWidth = width();
    m_minFormHeight = height();
    setMinimumSize(m_minFormWidth, m_minFormHeight);
    m_browser_external->setUserAgent(m_env.userAgent);
    m_tabControl_Ext->setCurrentIndex(0);
    if (m_env.localisation)
        Str_TranslateForm(*m_env.localisation, QStringLiteral("frmExternalBrowser"), this, false);
    // A blank page shows until the start timer navigates.
    m_browser_external->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
    ToggleBrowserControls();
    m_formStartTimer.start();
}

void TfrmExternalBrowser::FormStartTimerTimer() {
    m_formStartTimer.stop();
    if (!m_goName.isEmpty())
        setWindowTitle(m_goName);
    // An empty address ends the dialog at once with result 2.
    if (!m_goURL.isEmpty())
        m_browser_external->Navigate(m_goURL);
    else
        done(2);
}

void TfrmExternalBrowser::EnableNavButtons(bool Enable) {
    m_btnBrowser_Back->setVisible(Enable);
    m_btnBrowser_Forward->setVisible(Enable);
    ToggleBrowserControls();
}

void TfrmExternalBrowser::ToggleBrowserControls() {
    // Hidden buttons keep whatever enabled state they had.
    if (!m_btnBrowser_Back->isHidden())
        m_btnBrowser_Back->setEnabled(m_browser_external->CanGoBack());
    if (!m_btnBrowser_Forward->isHidden())
        m_btnBrowser_Forward->setEnabled(m_browser_external->CanGoForward());
}

bool TfrmExternalBrowser::browser_externalShouldNavigate(const QString& AURL,
                                                         NavigationType ANavigationAction) {
    // The decision says both whether the view may load the address and which side action to take;
    // side actions are queued so the dialog or external open runs after this navigation check has
    // returned.
    const NavigationDecision d = decideNavigation(PlayerView::External, m_browser_external->Tag, AURL,
                                                  ANavigationAction, m_env.markers);
    switch (d.action) {
    case NavigationAction::ShowNotSending:
        QMetaObject::invokeMethod(
            this, [this] { m_env.dialogs->showError(translate(QString::fromUtf8(kNotSending))); },
            Qt::QueuedConnection);
        break;
    case NavigationAction::OpenExternally:
        // Only an address that checkedWebAddress accepts is opened; otherwise nothing is opened,
        // while d.allow still decides the navigation.
        if (const std::optional<QString> checked = checkedWebAddress(AURL))
            QMetaObject::invokeMethod(
                this,
                [this, address = *checked] {
                    openOrTell(*m_env.urlOpener, m_env.dialogs, address,
                               [this](const QString& t) { return translate(t); });
                },
                Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return d.allow;
}

void TfrmExternalBrowser::browser_externalNavigateComplete(const QString& AURL) {
    ToggleBrowserControls();
    // The window's running flag goes in as 1 or 0; when analysis starts, the shared analysis is
    // started and the first pass follows 1.5 s later.
    if (externalStartsAnalysis(AURL, m_analyzing ? 1 : 0, m_env.markers)) {
        m_env.playback->analysis.start();
        m_glimmerAnalyzeTimer.start();
    }
}

void TfrmExternalBrowser::GlimmerAnalyzeTimerTimer() {
    // Stopped for the duration of the pass; the callback below decides whether it runs again.
    m_glimmerAnalyzeTimer.stop();
    // A closed window starts no further pass.
    overlayAnalysisPass(m_browser_external, m_env.markers, m_env.playback->analysis, m_analyzing,
                        [this](bool another) {
                            if (another && !m_closed)
                                m_glimmerAnalyzeTimer.start();
                        });
}

void TfrmExternalBrowser::setTarget(const QString& GoURL, const QString& GoName) {
    // Read only when the start timer fires; FormClose clears both.
    m_goURL = GoURL;
    m_goName = GoName;
}

void TfrmExternalBrowser::btnBrowser_BackClick() {
    m_browser_external->GoBack();
}

void TfrmExternalBrowser::btnBrowser_ForwardClick() {
    m_browser_external->GoForward();
}

void TfrmExternalBrowser::btnBrowser_CloseClick() {
    // Stops the load and blanks the page before ending with result 1; FormClose then loads the
    // blank page once more.
    m_browser_external->StopLoading();
    m_browser_external->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
    done(1);
}

void TfrmExternalBrowser::FormClose() {
    // Acts once: done and closeEvent can both reach it for the same close.
    if (m_closed)
        return;
    m_closed = true;
    m_formStartTimer.stop();
    m_glimmerAnalyzeTimer.stop();
    // After closing, goURL and goName read empty.
    m_goName.clear();
    m_goURL.clear();
    m_browser_external->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
}

void TfrmExternalBrowser::done(int result) {
    // Cleanup runs before QDialog::done, so the timers are stopped before the modal loop returns.
    FormClose();
    QDialog::done(result);
}

void TfrmExternalBrowser::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmExternalBrowser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Applies only once FormCreate has recorded a minimum; each side too small is widened on its
    // own: 600 by 700 becomes 706 by 700.
    if (m_minFormWidth > 0 && m_minFormHeight > 0 && (width() < m_minFormWidth || height() < m_minFormHeight))
        resize(std::max(width(), m_minFormWidth), std::max(height(), m_minFormHeight));
}

} // namespace lumaro
