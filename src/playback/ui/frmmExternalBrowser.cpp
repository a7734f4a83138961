#include "playback/ui/frmmExternalBrowser.h"

#include "browser/ui/WebViewMenu.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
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

const char* const kNotSending =
    "Auf diesem Sender wird derzeit nicht gesendet, bitte versuche es zu einem späteren Zeitpunkt erneut.";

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
    if (!m_env.glimmerAnalyzeCount)
        m_env.glimmerAnalyzeCount = &m_ownAnalyzeCount;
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

    tabControl_Ext = new QStackedWidget(this);
    tabControl_Ext->setObjectName(QStringLiteral("tabControl_Ext"));
    tabContent = new QWidget(tabControl_Ext);
    tabContent->setObjectName(QStringLiteral("tabContent"));
    tabContent->setStyleSheet(QStringLiteral("background-color: #2F2F2F;"));
    auto* content = new QVBoxLayout(tabContent);
    content->setContentsMargins(0, 0, 0, 0);
    browser_externalView = new QWebEngineView(tabContent);
    browser_externalView->setObjectName(QStringLiteral("browser_external"));
    trimContextMenu(browser_externalView);
    content->addWidget(browser_externalView);
    tabControl_Ext->addWidget(tabContent); // tabControl_Ext1
    column->addWidget(tabControl_Ext, 1);

    panSplitter_Bottom = new QWidget(this);
    panSplitter_Bottom->setObjectName(QStringLiteral("panSplitter_Bottom"));
    panSplitter_Bottom->setFixedHeight(1);
    panSplitter_Bottom->setStyleSheet(QStringLiteral("background-color: #6A6A6A;"));
    column->addWidget(panSplitter_Bottom);

    tabBottom = new QWidget(this);
    tabBottom->setObjectName(QStringLiteral("tabBottom"));
    tabBottom->setFixedHeight(39);
    tabBottom->setStyleSheet(QStringLiteral("background-color: #2F2F2F;"));
    auto* bar = new QHBoxLayout(tabBottom);
    bar->setContentsMargins(5, 3, 5, 3);
    bar->setSpacing(4);
    btnBrowser_Close = barButton(tabBottom, QStringLiteral("btnBrowser_Close"), QStringLiteral("Schließen"));
    btnBrowser_Back = barButton(tabBottom, QStringLiteral("btnBrowser_Back"), QStringLiteral("Zurück"));
    btnBrowser_Forward =
        barButton(tabBottom, QStringLiteral("btnBrowser_Forward"), QStringLiteral("Forward"));
    bar->addWidget(btnBrowser_Close);
    bar->addWidget(btnBrowser_Back);
    bar->addWidget(btnBrowser_Forward);
    bar->addStretch(1);
    column->addWidget(tabBottom);

    connect(btnBrowser_Close, &QPushButton::clicked, this, &TfrmExternalBrowser::btnBrowser_CloseClick);
    connect(btnBrowser_Back, &QPushButton::clicked, this, &TfrmExternalBrowser::btnBrowser_BackClick);
    connect(btnBrowser_Forward, &QPushButton::clicked, this, &TfrmExternalBrowser::btnBrowser_ForwardClick);

    browser_external = new PlayerWebView(browser_externalView, this);
    browser_external->ShouldNavigate = [this](const QString& url, NavigationType type) {
        return browser_externalShouldNavigate(url, type);
    };
    browser_external->NavigateComplete = [this](const QString& url) {
        browser_externalNavigateComplete(url);
    };
    browser_external->NavigateFailed = [this](const QString&) { ToggleBrowserControls(); };
    browser_external->StreamPlayer = m_env.streamPlayer;
    browser_external->PlayerEvent = m_env.playerEvent;

    FormStartTimer.setInterval(750);
    FormStartTimer.setSingleShot(true);
    connect(&FormStartTimer, &QTimer::timeout, this, &TfrmExternalBrowser::FormStartTimerTimer);
    GlimmerAnalyzeTimer.setInterval(1500);
    connect(&GlimmerAnalyzeTimer, &QTimer::timeout, this, &TfrmExternalBrowser::GlimmerAnalyzeTimerTimer);

    resize(706, 511);
    FormCreate();
}

TfrmExternalBrowser::~TfrmExternalBrowser() {
    FormStartTimer.stop();
    GlimmerAnalyzeTimer.stop();
}

QString TfrmExternalBrowser::translate(const QString& text) const {
    return m_env.localisation ? m_env.localisation->Str_Translate(QStringLiteral("frmMain"), text) : text;
}

void TfrmExternalBrowser::FormCreate() {
    FMinFormWidth = width();
    FMinFormHeight = height();
    setMinimumSize(FMinFormWidth, FMinFormHeight);
    browser_external->setUserAgent(m_env.userAgent);
    tabControl_Ext->setCurrentIndex(0);
    if (m_env.localisation)
        Str_TranslateForm(*m_env.localisation, QStringLiteral("frmExternalBrowser"), this, false);
    browser_external->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
    ToggleBrowserControls();
    FormStartTimer.start();
}

void TfrmExternalBrowser::FormStartTimerTimer() {
    FormStartTimer.stop();
    if (!GoName.isEmpty())
        setWindowTitle(GoName);
    if (!GoURL.isEmpty())
        browser_external->Navigate(GoURL);
    else
        done(2);
}

void TfrmExternalBrowser::EnableNavButtons(bool Enable) {
    btnBrowser_Back->setVisible(Enable);
    btnBrowser_Forward->setVisible(Enable);
    ToggleBrowserControls();
}

void TfrmExternalBrowser::ToggleBrowserControls() {
    if (!btnBrowser_Back->isHidden())
        btnBrowser_Back->setEnabled(browser_external->CanGoBack());
    if (!btnBrowser_Forward->isHidden())
        btnBrowser_Forward->setEnabled(browser_external->CanGoForward());
}

bool TfrmExternalBrowser::browser_externalShouldNavigate(const QString& AURL,
                                                         NavigationType ANavigationAction) {
    const NavigationDecision d =
        decideNavigation(PlayerView::External, browser_external->Tag, AURL, ANavigationAction, m_env.markers);
    switch (d.action) {
    case NavigationAction::ShowNotSending:
        QMetaObject::invokeMethod(
            this, [this] { m_env.dialogs->showError(translate(QString::fromUtf8(kNotSending))); },
            Qt::QueuedConnection);
        break;
    case NavigationAction::OpenExternally:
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
    if (externalStartsAnalysis(AURL, GlimmerAnalyzeTimerTag, m_env.markers)) {
        *m_env.glimmerAnalyzeCount = 0;
        GlimmerAnalyzeTimer.start();
    }
}

void TfrmExternalBrowser::GlimmerAnalyzeTimerTimer() {
    GlimmerAnalyzeTimer.stop();
    GlimmerAnalyzeTimerTag = 1;
    const QString markup = browser_external->ExecuteJavaScript(QString::fromLatin1(kPageTextQuery));
    if (pageNeedsOverlayClosers(markup, m_env.markers)) {
        browser_external->ExecuteJavaScript(QStringLiteral("closeAd()"));
        browser_external->ExecuteJavaScript(QStringLiteral("closeAd320()"));
    }
    GlimmerAnalyzeTimerTag = 0;
    int& count = *m_env.glimmerAnalyzeCount;
    ++count;
    if (analysisContinues(count) && !m_closed)
        GlimmerAnalyzeTimer.start();
}

void TfrmExternalBrowser::btnBrowser_BackClick() {
    browser_external->GoBack();
}

void TfrmExternalBrowser::btnBrowser_ForwardClick() {
    browser_external->GoForward();
}

void TfrmExternalBrowser::btnBrowser_CloseClick() {
    browser_external->StopLoading();
    browser_external->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
    done(1);
}

void TfrmExternalBrowser::FormClose() {
    if (m_closed)
        return;
    m_closed = true;
    FormStartTimer.stop();
    GlimmerAnalyzeTimer.stop();
    GoName.clear();
    GoURL.clear();
    browser_external->LoadHTMLString(QString::fromLatin1(kBlankDarkPage));
}

void TfrmExternalBrowser::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TfrmExternalBrowser::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmExternalBrowser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (FMinFormWidth > 0 && FMinFormHeight > 0 && (width() < FMinFormWidth || height() < FMinFormHeight))
        resize(std::max(width(), FMinFormWidth), std::max(height(), FMinFormHeight));
}

} // namespace lumaro
