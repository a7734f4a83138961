#include "app/frmmMain.h"

#include "app/KeyboardActions.h"

#include "catalogue/CatalogueUpdate.h"
#include "catalogue/Classification.h"
#include "common/Helpers.h"
#include "info/ui/MainWindowActions.h"
#include "library/ui/LibraryWindow.h"
#include "playback/ui/PlayerProfile.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "settings/BuildSettings.h"
#include "settings/ui/FormTranslator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPromise>
#include <QRandomGenerator>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace lumaro {

namespace {

static_assert(unsigned(CategoryTV) == categoryBit(Category::TV));
static_assert(unsigned(CategoryZeitung) == categoryBit(Category::Zeitungen));
static_assert(unsigned(CategoryWebcam) == categoryBit(Category::Webcam));
static_assert(unsigned(CategoryMusicVideo) == categoryBit(Category::Musicvideo));

constexpr int kOpenViewDelayMs = 100;
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 645;
// The design reserves a bottom area of this height that the window never shows.
constexpr int kReservedBottom = 112;
const char* const kFormName = "frmMain";

QToolButton* imageButton(QWidget* parent, const QString& name, const QString& hint, const QString& image) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(QIcon(image));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(40, 50);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setProperty("pictureButton", true);
    QFont f = b->font();
    f.setPixelSize(13);
    b->setFont(f);
    return b;
}

QToolButton* categoryButton(QWidget* parent, const QString& name, const QString& title, const QString& image,
                            int x, int y) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(title);
    b->setIcon(QIcon(image));
    b->setIconSize(QSize(64, 64));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setGeometry(x, y, 280, 95);
    QFont f = b->font();
    f.setPixelSize(17);
    b->setFont(f);
    b->setStyleSheet(
        QStringLiteral("QToolButton { color: #CCCCC2; background-color: #383838; border: 1px solid #5A5A5A;"
                       " border-radius: 8px; padding-left: 14px; text-align: left; }"
                       "QToolButton:hover { background-color: #444444; }"
                       "QToolButton:pressed { background-color: #505050; }"
                       "QToolButton:focus { border: 2px solid #6FA8FF; }"));
    return b;
}

QWidget* line(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(2);
    w->setStyleSheet(QStringLiteral("background-color: #6A6A6A;"));
    return w;
}

} // namespace

void load_image_from_resource(QPixmap& image, const QString& name) {
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        return;
    QPixmap loaded;
    if (loaded.loadFromData(resource.readAll()))
        image = loaded;
}

TfrmMain::TfrmMain(MainWindowEnvironment env, QWidget* parent)
    : QMainWindow(parent), m_env(std::move(env)), m_settings(m_env.locations),
      m_loc(m_settings.HomeDir(), m_env.preferredLanguages), m_catalogue(m_settings.DataFile()) {
    SessionServices services;
    services.http = m_env.http;
    services.dialogs = m_env.dialogs;
    services.urlOpener = m_env.urlOpener;
    services.clock = m_env.clock;
    services.workingLanguage = [this] { return m_loc.GetWorkingLanguage(); };
    services.translate = [this](const QString& form, const QString& text) {
        return m_loc.Str_Translate(form, text);
    };
    services.readGlobal = [this](const QString& s, const QString& n) {
        return m_settings.GetConfig_Global(s, n, QString());
    };
    services.writeGlobal = [this](const QString& s, const QString& n, const QString& v) {
        m_settings.PutConfig_Global(s, n, v);
    };
    services.writeLocal = [this](const QString& s, const QString& n, const QString& v) {
        m_settings.PutConfig(s, n, v);
    };
    m_session = std::make_unique<ServerSession>(std::move(services), m_env.sessionConfig);

    m_browser.stations = [this]() -> StationList& { return m_catalogue.stations(); };
    m_browser.setDataFileChanged = [this] { m_autoSave.changed(); };
    m_browser.classify = m_env.classify
                             ? m_env.classify
                             : Classifier([](const REntries& e) { return unsigned(classify(e).toInt()); });
    m_browser.translateCabel = [this](const QString& s) { return m_loc.Str_TranslateCabel(s); };
    m_browser.translate = [this](const QString& s) { return Str_Translate(s); };
    m_browser.strAll = [this] { return m_loc.Str_All(); };
    m_browser.strFavorit = [this] { return m_loc.Str_Favorit(); };
    m_browser.workingLanguage = [this] { return m_loc.GetWorkingLanguage(); };

    StartupServices startup;
    startup.session = m_session.get();
    startup.catalogue = &m_catalogue;
    startup.archive = &m_archive;
    startup.http = m_env.http;
    startup.dialogs = m_env.dialogs;
    startup.settings = &m_settings;
    startup.localisation = &m_loc;
    startup.stationListChanged = [this] { m_browser.invalidateIndex(); };
    startup.inBackground = [this](std::function<void()> work, std::function<void()> done) {
        auto promise = std::make_shared<QPromise<void>>();
        // The continuation runs on this window's thread, and not at all once the window is gone.
        promise->future().then(this, [done = std::move(done)] { done(); });
        QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
            promise->start();
            work();
            promise->finish();
        });
    };
    startup.prepareLists = [this]() -> StartupServices::PrepareLists {
        // The worker gets copies of what the index reads: the texts are looked up here first, so that the
        // copy has them at hand and the window's own objects are never touched from the worker.
        m_loc.Str_TranslateCabel(QString());
        auto loc = std::make_shared<Localisation>(m_loc);
        return [this, loc, classify = m_browser.classify,
                fullNames = m_browser.fullNames](const StationList& list) -> StartupServices::InstallLists {
            auto index = CatalogueIndex::build(
                list, classify, [loc](const QString& s) { return loc->Str_TranslateCabel(s); },
                fullNames.get());
            return [this, index = std::move(index)] { m_browser.setIndex(index); };
        };
    };
    startup.clearLastStation = [this] { m_player->state().clearStation(); };
    m_startup = std::make_unique<Startup>(std::move(startup), static_cast<StartupWindow&>(*this));
    // The catalogue is read on a worker while the window is being built.
    m_startup->beginCatalogueRead();

    setWindowTitle(QStringLiteral("Lumaro @ Mac"));
    setObjectName(QStringLiteral("frmMain"));
    buildActions();
    buildLayout();
    new KeyboardActions(this);
    resize(kDesignWidth, kDesignHeight);

    KeepAliveTimer.setInterval(300000);
    connect(&KeepAliveTimer, &QTimer::timeout, this, &TfrmMain::KeepAliveTimerTimer);
    GlimmerAnalyzeTimer.setInterval(1500);
    CloseStationTimer.setInterval(1000);
    PaintBugTimer.setInterval(1000);

    PlayerHost host;
    host.window = this;
    host.tabControl = tabControl;
    host.pages = m_pages;
    host.session = m_session.get();
    host.dialogs = m_env.dialogs;
    host.urlOpener = m_env.urlOpener;
    host.http = m_env.http;
    host.localisation = &m_loc;
    host.idlePage = [this](Category c) { return idlePage(c); };
    host.homeCountry = [this] {
        return m_settings.GetConfig(QStringLiteral("Settings"), QStringLiteral("Home"), QString());
    };
    host.appStarted = [this] { return AppStarted(); };
    host.endProgram = [this] { m_startup->endProgram(); };
    // Internal commands of the pages run the actions as their menu items would, whatever page is shown.
    host.runCommand = [this](InternalCommand command) {
        QAction* action = command == InternalCommand::EPG        ? actEPG
                          : command == InternalCommand::About    ? actAbout
                          : command == InternalCommand::HelpFile ? actHelpFile
                          : command == InternalCommand::Import   ? actImport
                                                                 : nullptr;
        if (action)
            emit action->triggered(false);
    };
    host.closeStationTimer = &CloseStationTimer;
    host.paintBugTimer = &PaintBugTimer;
    host.glimmerAnalyzeTimer = &GlimmerAnalyzeTimer;
    host.entryPlayback = [this](int ident) { return entryPlaybackOf(m_catalogue.stations(), ident); };
    host.settings = &m_settings;
    host.profileFolder =
        QFileInfo(m_settings.ConfigFile_Global()).absolutePath() + QStringLiteral("/browser");
    host.viewClock = m_env.clock;
    m_player = std::make_unique<PlayerController>(std::move(host));
    m_playback = m_player.get();

    // The guide, import and information actions, and import files dropped on the window. Help and account
    // pages open in the external window.
    auto* actions =
        new MainWindowActions<TfrmMain>(this, [this](const QString& GoURL, const QString& GoName) {
            ExternalBrowserEnvironment e;
            e.dialogs = &dialogs();
            e.urlOpener = &urlOpener();
            e.localisation = &m_loc;
            e.playback = &m_player->state();
            e.userAgent = m_session->webViewUserAgent();
            auto* window = new TfrmExternalBrowser(e, this);
            window->setTarget(GoURL, GoName);
            window->EnableNavButtons(true);
            window->exec();
            window->deleteLater();
        });
    // The user's lists (sources, the library's full names) in the menu "Sender" and the lists.
    attachLibraryUi(this, actions->importer.get());
}

TfrmMain::~TfrmMain() {
    KeepAliveTimer.stop();
    // Answers still out must not reach a window that is gone.
    m_env.http->cancelAll();
    if (m_globalSplash)
        delete m_globalSplash.data();
}

CategoryPage* TfrmMain::currentPage() const {
    return qobject_cast<CategoryPage*>(tabControl->currentWidget());
}

QAction* TfrmMain::action(const QString& objectName) const {
    for (QAction* a : {actClose, actHelp, actHelpFile, actAbout, actHomepage, actSettings, actEPG, actImport,
                       actExport, actCheckUpdates}) {
        if (a->objectName() == objectName)
            return a;
    }
    return nullptr;
}

void TfrmMain::buildActions() {
    const auto make = [this](const QString& name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        return a;
    };
    actClose = make(QStringLiteral("actClose"), QStringLiteral("Beenden"));
    actHelp = make(QStringLiteral("actHelp"), QStringLiteral("Hilfe"));
    actHelpFile = make(QStringLiteral("actHelpFile"), QStringLiteral("Anleitung"));
    actAbout = make(QStringLiteral("actAbout"), QStringLiteral("Über"));
    actHomepage = make(QStringLiteral("actHomepage"), QStringLiteral("Homepage"));
    actSettings = make(QStringLiteral("actSettings"), QStringLiteral("Settings"));
    actEPG = make(QStringLiteral("actEPG"), QStringLiteral("Fernsehprogramm"));
    actImport = make(QStringLiteral("actImport"), QStringLiteral("Importieren"));
    actExport = make(QStringLiteral("actExport"), QString::fromUtf8("Exportieren …"));
    actCheckUpdates = make(QStringLiteral("actCheckUpdates"), QStringLiteral("Auf Updates prüfen"));
    actClose->setMenuRole(QAction::QuitRole);
    actClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    actEPG->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    actImport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    for (QAction* a : {actClose, actHelp, actEPG, actImport})
        addAction(a);
    connect(actClose, &QAction::triggered, this, &TfrmMain::actCloseExecute);
    connect(actCheckUpdates, &QAction::triggered, this, &TfrmMain::actCheckUpdatesExecute);

    QMenuBar* bar = menuBar();
    QMenu* program = bar->addMenu(QStringLiteral("Lumaro Mac"));
    program->setObjectName(QStringLiteral("mnuProgram"));
    program->addAction(actCheckUpdates);
    program->addSeparator();
    program->addAction(actClose);
    QMenu* stations = bar->addMenu(QStringLiteral("Sender"));
    stations->setObjectName(QStringLiteral("mnuSender"));
    stations->addAction(actImport);
    stations->addAction(actExport);
    stations->addSeparator();
    stations->addAction(actEPG);
    QMenu* help = bar->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->addAction(actHelp);
    help->addAction(actHelpFile);
    help->addSeparator();
    auto* aboutItem = make(QStringLiteral("mnuAbout"), QStringLiteral("Über Lumaro @ Mac"));
    connect(aboutItem, &QAction::triggered, actAbout, &QAction::trigger);
    help->addAction(aboutItem);
    help->addAction(actHomepage);
}

void TfrmMain::buildLayout() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x2F, 0x2F, 0x2F));
    pal.setColor(QPalette::WindowText, QColor(0xCC, 0xCC, 0xC2));
    pal.setColor(QPalette::ButtonText, QColor(0xCC, 0xCC, 0xC2));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    panTop = new QWidget(central);
    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setFixedHeight(54);
    panTop->installEventFilter(this);
    btnGoto_Back = imageButton(panTop, QStringLiteral("btnGoto_Back"), QStringLiteral("Zurück"),
                               QStringLiteral(":/images/back.png"));
    btnGoto_Back->move(0, 2);
    labProgName = new QLabel(panTop);
    labProgName->setObjectName(QStringLiteral("labProgName"));
    QPixmap logo;
    load_image_from_resource(logo, QStringLiteral("images/logo.png"));
    labProgName->setPixmap(logo);
    labProgName->setGeometry(7, 6, 282, 41);
    btnHelp = imageButton(panTop, QStringLiteral("btnHelp"), QStringLiteral("Hilfe aufrufen"),
                          QStringLiteral(":/images/help.png"));
    btnAbout =
        imageButton(panTop, QStringLiteral("btnAbout"), QString(), QStringLiteral(":/images/about.png"));
    btnSettings = imageButton(panTop, QStringLiteral("btnSettings"), QString(),
                              QStringLiteral(":/images/settings.png"));
    connect(btnHelp, &QToolButton::clicked, actHelp, &QAction::trigger);
    connect(btnAbout, &QToolButton::clicked, actAbout, &QAction::trigger);
    connect(btnSettings, &QToolButton::clicked, actSettings, &QAction::trigger);
    connect(btnGoto_Back, &QToolButton::clicked, this, [this] { btnGoto_BackClick(); });
    column->addWidget(panTop);
    column->addWidget(line(central, QStringLiteral("linTop")));

    tabControl = new QStackedWidget(central);
    tabControl->setObjectName(QStringLiteral("tabControl"));
    pageRoot = new QWidget(tabControl);
    pageRoot->setObjectName(QStringLiteral("pageRoot"));
    auto* rootColumn = new QVBoxLayout(pageRoot);
    rootColumn->setContentsMargins(0, 0, 0, 0);
    rootColumn->setSpacing(0);
    panRoot = new QWidget(pageRoot);
    panRoot->setObjectName(QStringLiteral("panRoot"));
    btnGoto_TV = categoryButton(panRoot, QStringLiteral("btnGoto_TV"), QStringLiteral("Fernsehen"),
                                QStringLiteral(":/images/tv.png"), 79, 63);
    btnGoto_Webcam = categoryButton(panRoot, QStringLiteral("btnGoto_Webcam"), QStringLiteral("Webcam"),
                                    QStringLiteral(":/images/webcam.png"), 515, 63);
    btnGoto_Zeitungen =
        categoryButton(panRoot, QStringLiteral("btnGoto_Zeitungen"), QStringLiteral("Zeitungen"),
                       QStringLiteral(":/images/news.png"), 79, 228);
    btnGoto_Musicvideo =
        categoryButton(panRoot, QStringLiteral("btnGoto_Musicvideo"), QStringLiteral("Musikvideos"),
                       QStringLiteral(":/images/music.png"), 515, 228);
    connect(btnGoto_TV, &QToolButton::clicked, this, [this] { btnGoto_TVClick(); });
    connect(btnGoto_Webcam, &QToolButton::clicked, this, [this] { btnGoto_WebcamClick(); });
    connect(btnGoto_Zeitungen, &QToolButton::clicked, this, [this] { btnGoto_ZeitungenClick(); });
    connect(btnGoto_Musicvideo, &QToolButton::clicked, this, [this] { btnGoto_MusicvideoClick(); });
    rootColumn->addWidget(panRoot, 1);
    auto* copyrightBar = new QWidget(pageRoot);
    copyrightBar->setFixedHeight(25);
    auto* copyrightRow = new QHBoxLayout(copyrightBar);
    copyrightRow->setContentsMargins(0, 0, 0, 0);
    labProgCopyright = new QLabel(BuildSettings::copyrightLine(), copyrightBar);
    labProgCopyright->setObjectName(QStringLiteral("labProgCopyright"));
    QFont cf = labProgCopyright->font();
    cf.setPixelSize(14);
    labProgCopyright->setFont(cf);
    copyrightRow->addWidget(labProgCopyright, 1, Qt::AlignCenter);
    rootColumn->addWidget(copyrightBar);
    tabControl->addWidget(pageRoot);

    const std::array<Category, kCategoryCount> order = {Category::TV, Category::Zeitungen, Category::Webcam,
                                                        Category::Musicvideo};
    for (Category c : order) {
        auto* p = new CategoryPage(c, &m_browser, tabControl);
        m_pages[int(c)] = p;
        tabControl->addWidget(p);
        connect(p, &CategoryPage::stopClicked, this, [this](Category cat) { stopPlayer(cat); });
        connect(p, &CategoryPage::externClicked, this, [this](Category cat) {
            if (m_playback)
                m_playback->playExtern(cat);
        });
        connect(p, &CategoryPage::stationActivated, this,
                [this](Category cat, const QString& name, const QString& address, int ident) {
                    if (m_playback)
                        m_playback->playEntry(cat, name, address, ident);
                });
    }
    connect(tabControl, &QStackedWidget::currentChanged, this, &TfrmMain::pageChanged);
    column->addWidget(tabControl, 1);
    column->addWidget(line(central, QStringLiteral("linBottom")));
    setCentralWidget(central);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panTop && event->type() == QEvent::Resize) {
        const int w = panTop->width();
        btnHelp->move(w - 40 - 4, 2);
        btnAbout->move(w - 2 * 40 - 4, 2);
        btnSettings->move(w - 3 * 40 - 4, 2);
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TfrmMain::idlePage(Category c) const {
    switch (c) {
    case Category::TV:
        return m_session->Null_Page_TV();
    case Category::Zeitungen:
        return m_session->Null_Page_Zeitungen();
    case Category::Webcam:
        return m_session->Null_Page_Webcam();
    case Category::Musicvideo:
        return m_session->Null_Page_Musicvideo();
    }
    return {};
}

QString TfrmMain::blankPage() const {
    return PlayerController::blankPage();
}

// ---- Start-up (the sequence is Startup's; these are its widget steps) ----

void TfrmMain::FormCreate() {
    m_terminateRequested = false;
    m_shutdownDone = false;
    m_startup->FormCreate();
}

void TfrmMain::setWebUserAgent(const QString& agent) {
    setPlayerUserAgent(agent);
}

void TfrmMain::showSplash(const QString& text) {
    if (m_globalSplash)
        UpdatePlsWait(m_globalSplash, text);
    else
        m_globalSplash = CreatePlsWait(this, windowTitle(), text);
}

void TfrmMain::openGlobalSplash(QWidget* owner, const QString& caption, const QString& text) {
    m_globalSplash = CreatePlsWait(owner, caption, text);
}

void TfrmMain::loadFavouriteImages() {
    load_image_from_resource(m_imgFavPlus, QStringLiteral("favplus"));
    load_image_from_resource(m_imgFavMinus, QStringLiteral("favminus"));
    m_browser.favPlus = m_imgFavPlus;
    m_browser.favMinus = m_imgFavMinus;
    for (CategoryPage* p : m_pages)
        p->model()->setImages(m_imgFavPlus, m_imgFavMinus);
}

int TfrmMain::fillCountryLists() {
    ShowCountries_TV();
    ShowCountries_Zeitungen();
    return page(Category::TV)->countryCount();
}

void TfrmMain::setUpWindow(const std::optional<QRect>& storedGeometry) {
    // User interface.
    tabControl->setCurrentWidget(pageRoot);
    page(Category::Webcam)->showPlayerTab();
    m_startPosTV = btnGoto_TV->pos();
    m_startPosZeitungen = btnGoto_Zeitungen->pos();
    m_startPosWebcam = btnGoto_Webcam->pos();
    m_startPosMusikvideos = btnGoto_Musicvideo->pos();
    // The views and their idle pages come when their category is first opened (openCategory).
    for (CategoryPage* p : m_pages)
        p->setCountText(Str_Translate(QStringLiteral("Alle Einträge")));

    // Keep-alive.
    KeepAliveTimer.start();

    // Minimum size.
    m_minFormWidth = kDesignWidth;
    m_minFormHeight = kDesignHeight - kReservedBottom;
    m_lastFormWidth = 0;
    m_lastFormHeight = 0;
    setMinimumSize(m_minFormWidth, m_minFormHeight);
    btnSettings->show();

    // Window geometry.
    if (storedGeometry) {
        SetBounds(storedGeometry->x(), storedGeometry->y(), storedGeometry->width(),
                  storedGeometry->height());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    FormResize();

    // Wait label.
    page(Category::Webcam)
        ->setWaitText(Str_Translate(QStringLiteral("Bitte warten")) + QStringLiteral(" ..."));
    labProgCopyright->setStyleSheet(QStringLiteral("color: #CCCCC2;"));
    labProgCopyright->setAlignment(Qt::AlignCenter);

    // Translation.
    Str_TranslateForm(m_loc, QString::fromLatin1(kFormName), this, true);
}

void TfrmMain::startupFinished(bool ok) {
    if (!ok)
        return;
    if (m_env.showWhenStarted)
        show();
    emit started();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show is the window system mapping the window again (a restore after minimising),
    // not the program showing it: what plays keeps its control bar.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::FormShow() {
    page(Category::TV)->setControlBarVisible(false);
    ToggleEnabled();
}

// ---- Window behaviour ----

void TfrmMain::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    if (m_minFormWidth > 0 && AWidth < m_minFormWidth)
        AWidth = m_minFormWidth;
    if (m_minFormHeight > 0 && AHeight < m_minFormHeight)
        AHeight = m_minFormHeight;
    setGeometry(ALeft, ATop, AWidth, AHeight);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmMain::FormResize() {
    if (width() == m_lastFormWidth && height() == m_lastFormHeight)
        return;
    if (m_minFormWidth > 0 && m_minFormHeight > 0) {
        const double dx = (width() - m_minFormWidth) / 2.0;
        const double dy = double(height() - m_minFormHeight);
        const auto place = [](QWidget* w, QPointF start, double x, double y) {
            w->move(qRound(start.x() + x), qRound(start.y() + y));
        };
        place(btnGoto_TV, m_startPosTV, dx, dy / 2);
        place(btnGoto_Webcam, m_startPosWebcam, dx, dy / 2);
        place(btnGoto_Zeitungen, m_startPosZeitungen, dx, dy);
        place(btnGoto_Musicvideo, m_startPosMusikvideos, dx, dy);
    }
    if (m_player)
        m_player->windowResized();
    m_lastFormWidth = width();
    m_lastFormHeight = height();
}

void TfrmMain::ToggleEnabled() {
    const bool root = tabControl->currentWidget() == pageRoot;
    btnGoto_Back->setVisible(!root);
    const int target = root ? 7 : btnGoto_Back->width();
    if (labProgName->x() != target)
        labProgName->move(target, labProgName->y());
    actEPG->setEnabled(tabControl->currentWidget() == page(Category::TV));
}

bool TfrmMain::onStartPage() const {
    return tabControl->currentWidget() == pageRoot;
}

void TfrmMain::focusStartButton(Qt::FocusReason reason) {
    btnGoto_TV->setFocus(reason);
}

void TfrmMain::setChromeVisible(bool visible) {
    panTop->setVisible(visible);
    if (QWidget* line = findChild<QWidget*>(QStringLiteral("linTop")))
        line->setVisible(visible);
    menuBar()->setVisible(visible);
}

// ---- Wait splash ----

TfrmPlsWait* TfrmMain::CreatePlsWait(QWidget* fOwner, const QString& fCaption, const QString& fText) {
    auto* splash = new TfrmPlsWait(fOwner ? fOwner : this);
    if (!fCaption.isEmpty())
        splash->setWindowTitle(fCaption);
    splash->setObjectName(QStringLiteral("m_plsWait") +
                          QString::number(QRandomGenerator::global()->bounded(9999)));
    splash->UpdateStr(Str_Translate(QStringLiteral("Bitte warten")) + QStringLiteral(" ..."));
    splash->show();
    if (!fText.isEmpty())
        splash->UpdateStr(fText);
    return splash;
}

void TfrmMain::UpdatePlsWait(TfrmPlsWait* frmWaitForm, const QString& fText) {
    if (frmWaitForm)
        frmWaitForm->UpdateStr(fText);
}

void TfrmMain::ShowPlsWait(TfrmPlsWait* frmWaitForm, bool fShow) {
    if (frmWaitForm)
        frmWaitForm->setVisible(fShow);
}

void TfrmMain::DestroyPlsWait(QPointer<TfrmPlsWait>& frmWaitForm) {
    if (frmWaitForm) {
        frmWaitForm->hide();
        frmWaitForm->deleteLater();
    }
    frmWaitForm = nullptr;
}

// ---- Navigation ----

void TfrmMain::openCategory(Category c) {
    CategoryPage* p = page(c);
    p->clearFilterQuietly();
    p->ShowCountries();
    if (c == Category::TV || c == Category::Zeitungen) {
        const QString key = c == Category::TV ? QStringLiteral("LastSelCountry_TVCable")
                                              : QStringLiteral("LastSelCountry_Newspaper");
        const QString remembered = trimText(m_settings.GetConfig(QStringLiteral("MainForm"), key, QString()));
        // Nothing remembered keeps the list's own choice, also when a group label is empty.
        for (int i = 0; !remembered.isEmpty() && i < p->countryCount(); ++i) {
            if (trimText(p->countryText(i)) == remembered) {
                p->selectCountry(i);
                break;
            }
        }
    }
    if (c == Category::Webcam) {
        p->showPlayerTab();
        p->setControlBarVisible(false);
    }
    tabControl->setCurrentWidget(p);
    ToggleEnabled();
    if (p->filterVisible())
        p->focusFilter(Qt::OtherFocusReason);
    // The page's web view (with the first one the web engine) and its idle page come once the list has
    // been painted.
    QTimer::singleShot(kOpenViewDelayMs, this, [this, c] {
        if (page(c)->isVisible())
            m_player->openView(c);
    });
}

void TfrmMain::btnGoto_BackClick() {
    for (CategoryPage* p : m_pages) {
        if (p->controlBarVisible()) {
            stopPlayer(p->category());
            // The page is left now: its bar need not wait for the idle page to load.
            p->setControlBarVisible(false);
        }
    }
    const auto remember = [this](Category c, const QString& key) {
        const QString text = trimText(page(c)->currentCountry());
        m_settings.PutConfig(QStringLiteral("MainForm"), key, text.size() > 2 ? text : QString());
    };
    if (tabControl->currentWidget() == page(Category::TV))
        remember(Category::TV, QStringLiteral("LastSelCountry_TVCable"));
    else if (tabControl->currentWidget() == page(Category::Zeitungen))
        remember(Category::Zeitungen, QStringLiteral("LastSelCountry_Newspaper"));
    tabControl->setCurrentWidget(pageRoot);
    ToggleEnabled();
}

void TfrmMain::stopPlayer(Category c) {
    if (m_playback) {
        m_playback->stopPlayer(c);
        return;
    }
    // Without a playback controller nothing plays but the idle page: hide the bar, show the idle page.
    CategoryPage* p = page(c);
    p->setControlBarVisible(false);
    p->webView()->setUrl(QUrl(idlePage(c)));
}

// ---- Shutdown ----

void TfrmMain::HandleExit(bool Silent, std::function<void()> done) {
    m_startup->HandleExit(Silent, std::move(done));
}

void TfrmMain::leaveCategoryPage() {
    if (!btnGoto_Back->isHidden())
        btnGoto_BackClick();
}

void TfrmMain::stopViewsToIdle() {
    for (CategoryPage* p : m_pages) {
        if (!p->hasWebView())
            continue;
        p->webView()->stop();
        p->webView()->setUrl(QUrl(idlePage(p->category())));
    }
}

void TfrmMain::actCloseExecute() {
    HandleExit(false, [this] {
        stopViewsToIdle();
        Terminate();
    });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (m_terminateRequested || m_shutdownDone) {
        event->accept();
        return;
    }
    // The window closes once the shutdown (with its logout) is over; the event loop keeps running.
    event->ignore();
    HandleExit(true, [this] {
        m_shutdownDone = true;
        // Not from inside this close event (without a session the shutdown ends at once).
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

void TfrmMain::actCheckUpdatesExecute() {
    m_session->CheckUpdates(
        false,
        [this](const ServerSession::UpdateCheck& result) {
            if (result.mustExit)
                m_startup->endProgram();
        },
        [this](bool visible) { ShowPlsWait(m_globalSplash, visible); });
}

void TfrmMain::KeepAliveTimerTimer() {
    m_session->KeepAliveTimerTick([this](bool mustEnd) {
        if (mustEnd)
            m_startup->endProgram();
    });
}

void TfrmMain::Terminate() {
    if (m_terminateRequested)
        return;
    m_terminateRequested = true;
    emit terminating();
    if (m_env.quitApplication)
        m_env.quitApplication();
}

} // namespace lumaro
