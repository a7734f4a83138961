/*
 * Builds and runs the main window: a top bar, a start page of category buttons, and one
 * CategoryPage per category, all stacked in tabControl. The constructor only builds the widgets.
 * Startup owns the start-up and shutdown sequences and calls back into the step methods here, and
 * PlayerController does the playing. attach must therefore come before FormCreate, setUpWindow or
 * any category being opened, since those dereference m_startup and m_player. setUpWindow records
 * where the start buttons sit, and FormResize later moves them by offsets from those positions as
 * the window grows.
 */
#include "app/frmmMain.h"

#include "app/KeyboardActions.h"

#include "common/Helpers.h"
#include "playback/ui/PlayerProfile.h"
#include "settings/BuildSettings.h"
#include "settings/ui/FormTranslator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace lumaro {

namespace {

// Delay between showing a category page and asking the player to open that page's web view.
constexpr int kOpenViewDelayMs = 100;
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 645;
// The design reserves a bottom area of this height that the window never shows.
constexpr int kReservedBottom = 112;
// The name under which this form's texts are looked up for translation in setUpWindow.
const char* const kFormName = "frmMain";

// Makes an icon-only 40×50 auto-raise button; callers position it themselves, either in
// buildLayout or in eventFilter.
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

// Places the button absolutely at x,y with a size of 280×95. Its own sheet repeats the focus
// colour as a literal, so that colour has to be changed together with kFocus in Theme.cpp.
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

// A 2-pixel separator; "linTop" is looked up again by name in setChromeVisible.
QWidget* line(QWidget* parent, const QString& name) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(2);
    w->setStyleSheet(QStringLiteral("background-color: #6A6A6A;"));
    return w;
}

} // namespace

// The name is taken relative to the resource root. If the resource is missing or cannot be
// decoded, image keeps whatever it held before.
void loadImageFromResource(QPixmap& image, const QString& name) {
    QFile resource(QStringLiteral(":/") + name);
    if (!resource.open(QIODevice::ReadOnly))
        return;
    QPixmap loaded;
    if (loaded.loadFromData(resource.readAll()))
        image = loaded;
}

// Actions are built before the layout because buildLayout connects the top buttons to actHelp,
// actAbout and actSettings. The keep-alive interval is 300000 ms, i.e. five minutes, but the timer
// only starts in setUpWindow.
TfrmMain::TfrmMain(MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), m_services(std::move(services)) {
    setWindowTitle(QStringLiteral("Lumaro @ Mac"));
    setObjectName(QStringLiteral("frmMain"));
    buildActions();
    buildLayout();
    m_keyboard = new KeyboardActions(this);
    resize(kDesignWidth, kDesignHeight);

    KeepAliveTimer.setInterval(300000);
    connect(&KeepAliveTimer, &QTimer::timeout, this, &TfrmMain::KeepAliveTimerTimer);
}

// The page array is copied into the host.
PlayerHost TfrmMain::playerHost() {
    PlayerHost host;
    host.window = this;
    host.tabControl = tabControl;
    host.pages = m_pages;
    // Internal commands of the pages run the actions as their menu items would, whatever page is shown.
    host.runCommand = [this](InternalCommand command) {
        // triggered is emitted directly rather than calling trigger(), so the handlers also run
        // when the action is disabled, for example actEPG away from the TV page.
        QAction* action = command == InternalCommand::EPG        ? actEPG
                          : command == InternalCommand::About    ? actAbout
                          : command == InternalCommand::HelpFile ? actHelpFile
                          : command == InternalCommand::Import   ? actImport
                                                                 : nullptr;
        if (action)
            emit action->triggered(false);
    };
    return host;
}

// m_player and m_playback point to the same controller. This must be called before the start-up
// steps, because FormCreate and openCategory dereference these pointers.
void TfrmMain::attach(PlayerController& player, Startup& startup) {
    m_player = &player;
    m_playback = &player;
    m_startup = &startup;
}

// m_globalSplash is a guarded pointer, so it is deleted only if no one else has already destroyed
// it.
TfrmMain::~TfrmMain() {
    // The keyboard layer goes first: the base class's close hides the pages, whose signals must not reach
    // it while this window is half destroyed.
    delete m_keyboard;
    KeepAliveTimer.stop();
    // Answers still out must not reach a window that is gone.
    m_services.http->cancelAll();
    if (m_globalSplash)
        delete m_globalSplash.data();
}

// Returns null on the start page, since pageRoot is a plain widget and not a CategoryPage.
CategoryPage* TfrmMain::currentPage() const {
    return qobject_cast<CategoryPage*>(tabControl->currentWidget());
}

// Only these ten actions are searched; for example, the menu item "mnuAbout" yields null.
QAction* TfrmMain::action(const QString& objectName) const {
    for (QAction* a : {actClose, actHelp, actHelpFile, actAbout, actHomepage, actSettings, actEPG, actImport,
                       actExport, actCheckUpdates}) {
        if (a->objectName() == objectName)
            return a;
    }
    return nullptr;
}

// Only the four actions with shortcuts are also added to the window itself. QuitRole lets Qt move
// Beenden into the application menu on macOS.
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
    actSettings = make(QStringLiteral("actSettings"), QStringLiteral("Einstellungen"));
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
    // The menu item forwards to actAbout, so it runs whatever is connected to that action.
    connect(aboutItem, &QAction::triggered, actAbout, &QAction::trigger);
    help->addAction(aboutItem);
    help->addAction(actHomepage);
}

// Start buttons sit at 79 + 436·column, 63 + 165·row; for example, column 1, row 1 gives (515,
// 228). pageRoot is the first widget in the stack, followed by the pages in kCategories order.
// m_pages and m_startButtons are indexed by int(category).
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
    // The filter keeps the three right-hand buttons at the right edge whenever the bar is resized;
    // see eventFilter.
    panTop->installEventFilter(this);
    btnGoto_Back = imageButton(panTop, QStringLiteral("btnGoto_Back"), QStringLiteral("Zurück"),
                               QStringLiteral(":/images/back.png"));
    btnGoto_Back->move(0, 2);
    labProgName = new QLabel(panTop);
    labProgName->setObjectName(QStringLiteral("labProgName"));
    QPixmap logo;
    loadImageFromResource(logo, QStringLiteral("images/logo.png"));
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
    // Tab order: the start buttons row by row.
    for (int row = 0; row < 2; ++row) {
        for (const CategoryInfo& info : kCategories) {
            if (info.startRow != row)
                continue;
            QToolButton* b = categoryButton(panRoot, QString::fromLatin1(info.startButtonName),
                                            QString::fromUtf8(info.title), QString::fromLatin1(info.image),
                                            79 + 436 * info.startColumn, 63 + 165 * info.startRow);
            const Category c = info.category;
            connect(b, &QToolButton::clicked, this, [this, c] { openCategory(c); });
            m_startButtons[int(c)] = b;
        }
    }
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

    for (const CategoryInfo& info : kCategories) {
        const Category c = info.category;
        auto* p = new CategoryPage(c, m_services.browser, tabControl);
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

// At a bar width of 900, Help sits at x 856, About at 816 and Settings at 776, each 40 apart with
// a 4-pixel margin.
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
    return m_services.session->idlePage(c);
}

QString TfrmMain::blankPage() const {
    return PlayerController::blankPage();
}

// ---- Start-up (the sequence is Startup's; these are its widget steps) ----

void TfrmMain::FormCreate() {
    // Clearing both flags here means closeEvent starts out routing closes through the shutdown
    // path.
    m_terminateRequested = false;
    m_shutdownDone = false;
    m_startup->FormCreate();
}

void TfrmMain::setWebUserAgent(const QString& agent) {
    setPlayerUserAgent(agent);
}

// An existing splash is reused and only its text is changed; otherwise a new one is created, owned
// by this window.
void TfrmMain::showSplash(const QString& text) {
    if (m_globalSplash)
        UpdatePlsWait(m_globalSplash, text);
    else
        m_globalSplash = CreatePlsWait(this, windowTitle(), text);
}

void TfrmMain::openGlobalSplash(QWidget* owner, const QString& caption, const QString& text) {
    m_globalSplash = CreatePlsWait(owner, caption, text);
}

// The same two images go to the shared browser services and to every page's model.
void TfrmMain::loadFavouriteImages() {
    loadImageFromResource(m_imgFavPlus, QStringLiteral("favplus"));
    loadImageFromResource(m_imgFavMinus, QStringLiteral("favminus"));
    m_services.browser->favPlus = m_imgFavPlus;
    m_services.browser->favMinus = m_imgFavMinus;
    for (CategoryPage* p : m_pages)
        p->model()->setImages(m_imgFavPlus, m_imgFavMinus);
}

// Both lists are filled, but only the TV country count is returned.
int TfrmMain::fillCountryLists() {
    page(Category::TV)->ShowCountries();
    page(Category::Zeitungen)->ShowCountries();
    return page(Category::TV)->countryCount();
}

// The start positions are captured here, after the layout exists, because FormResize moves the
// buttons relative to them. Zeroing the last size forces the FormResize below to run instead of
// returning early.
void TfrmMain::setUpWindow(const std::optional<QRect>& storedGeometry) {
    // User interface.
    tabControl->setCurrentWidget(pageRoot);
    page(Category::Webcam)->showPlayerTab();
    for (int i = 0; i < kCategoryCount; ++i)
        m_startPositions[i] = m_startButtons[i]->pos();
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
        // Goes through SetBounds so that a stored size below the minimum is raised to it.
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
    Str_TranslateForm(*m_services.localisation, QString::fromLatin1(kFormName), this, true);
}

// On failure the window stays hidden and started is not emitted, so anything waiting on it never
// runs.
void TfrmMain::startupFinished(bool ok) {
    if (!ok)
        return;
    if (m_services.showWhenStarted)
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

void TfrmMain::SetBounds(int left, int top, int width, int height) {
    // Clamps only once minimums are set, which happens in setUpWindow: for example, 800×500
    // becomes 900×533. The position is kept as given.
    if (m_minFormWidth > 0 && width < m_minFormWidth)
        width = m_minFormWidth;
    if (m_minFormHeight > 0 && height < m_minFormHeight)
        height = m_minFormHeight;
    setGeometry(left, top, width, height);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

// Returns early when the size is unchanged. For a 1100×733 window, dx = (1100 - 900) / 2 = 100 and
// dy = 733 - 533 = 200, so each button moves 100 to the right, the top row 100 down and the bottom
// row 200 down.
void TfrmMain::FormResize() {
    if (width() == m_lastFormWidth && height() == m_lastFormHeight)
        return;
    if (m_minFormWidth > 0 && m_minFormHeight > 0) {
        const double dx = (width() - m_minFormWidth) / 2.0;
        const double dy = double(height() - m_minFormHeight);
        const auto place = [](QWidget* w, QPointF start, double x, double y) {
            w->move(qRound(start.x() + x), qRound(start.y() + y));
        };
        // The top row moves half as far down as the bottom row.
        for (const CategoryInfo& info : kCategories) {
            const int i = int(info.category);
            place(m_startButtons[i], m_startPositions[i], dx, info.startRow == 0 ? dy / 2 : dy);
        }
    }
    if (m_player)
        m_player->windowResized();
    m_lastFormWidth = width();
    m_lastFormHeight = height();
}

// On the start page the logo sits at x 7; elsewhere it moves right by the width of the Back
// button, to 40. EPG is enabled only while the TV page is shown.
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
    m_startButtons[int(Category::TV)]->setFocus(reason);
}

void TfrmMain::setChromeVisible(bool visible) {
    panTop->setVisible(visible);
    if (QWidget* line = findChild<QWidget*>(QStringLiteral("linTop")))
        line->setVisible(visible);
    menuBar()->setVisible(visible);
}

// ---- Wait splash ----

TfrmPlsWait* TfrmMain::CreatePlsWait(QWidget* owner, const QString& caption, const QString& text) {
    // The default wait text is shown first and then replaced when text is given. A null owner
    // makes this window the owner.
    auto* splash = new TfrmPlsWait(owner ? owner : this);
    if (!caption.isEmpty())
        splash->setWindowTitle(caption);
    // One name for every splash: Qt needs no unique names among an owner's children.
    splash->setObjectName(QStringLiteral("plsWait"));
    splash->UpdateStr(Str_Translate(QStringLiteral("Bitte warten")) + QStringLiteral(" ..."));
    splash->show();
    if (!text.isEmpty())
        splash->UpdateStr(text);
    return splash;
}

void TfrmMain::UpdatePlsWait(TfrmPlsWait* splash, const QString& text) {
    if (splash)
        splash->UpdateStr(text);
}

void TfrmMain::ShowPlsWait(TfrmPlsWait* splash, bool show) {
    if (splash)
        splash->setVisible(show);
}

// The widget is hidden at once but deleted later, and the caller's pointer is cleared even if the
// splash was already gone.
void TfrmMain::DestroyPlsWait(QPointer<TfrmPlsWait>& splash) {
    if (splash) {
        splash->hide();
        splash->deleteLater();
    }
    splash = nullptr;
}

// ---- Navigation ----

void TfrmMain::openCategory(Category c) {
    // The filter is cleared before the countries are listed. The remembered country is matched
    // against the list, and a negative row leaves the page's own selection in place.
    CategoryPage* p = page(c);
    p->clearFilterQuietly();
    p->ShowCountries();
    QStringList countries;
    for (int i = 0; i < p->countryCount(); ++i)
        countries << p->countryText(i);
    if (const int row = m_services.lastCountry->rowToSelect(c, countries); row >= 0)
        p->selectCountry(row);
    if (categoryInfo(c).showsImages) {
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
        // If the user left the page within the delay, no view is opened; otherwise m_player is
        // used, which requires attach.
        if (page(c)->isVisible())
            m_player->openView(c);
    });
}

// The country is remembered before switching to the start page, because afterwards currentPage
// returns null.
void TfrmMain::btnGoto_BackClick() {
    for (CategoryPage* p : m_pages) {
        if (p->controlBarVisible()) {
            stopPlayer(p->category());
            // The page is left now: its bar need not wait for the idle page to load.
            p->setControlBarVisible(false);
        }
    }
    if (CategoryPage* shown = currentPage())
        m_services.lastCountry->remember(shown->category(), shown->currentCountry());
    tabControl->setCurrentWidget(pageRoot);
    ToggleEnabled();
}

// The fallback branch runs only when no controller was attached.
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

void TfrmMain::HandleExit(bool silent, std::function<void()> done) {
    m_startup->HandleExit(silent, std::move(done));
}

void TfrmMain::leaveCategoryPage() {
    // The Back button is hidden only on the start page, so this acts only while a category page is
    // shown.
    if (!btnGoto_Back->isHidden())
        btnGoto_BackClick();
}

void TfrmMain::stopViewsToIdle() {
    // Pages whose web view has not yet been created are skipped.
    for (CategoryPage* p : m_pages) {
        if (!p->hasWebView())
            continue;
        p->webView()->stop();
        p->webView()->setUrl(QUrl(idlePage(p->category())));
    }
}

void TfrmMain::actCloseExecute() {
    // The callback runs only when Startup's exit sequence finishes; only then are the views set to
    // idle and the program terminated.
    HandleExit(false, [this] {
        stopViewsToIdle();
        Terminate();
    });
}

// The first close is refused and starts the shutdown. The callback then sets m_shutdownDone and
// closes again, and that second close, or any close after Terminate, is accepted.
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
    // If the check says the program must exit, the program is ended; the second callback shows or
    // hides the global splash.
    m_services.session->CheckUpdates(
        false,
        [this](const ServerSession::UpdateCheck& result) {
            if (result.mustExit)
                m_startup->endProgram();
        },
        [this](bool visible) { ShowPlsWait(m_globalSplash, visible); });
}

// Each tick asks the session to keep alive, and if it reports the program must end, the program is
// ended.
void TfrmMain::KeepAliveTimerTimer() {
    m_services.session->KeepAliveTimerTick([this](bool mustEnd) {
        if (mustEnd)
            m_startup->endProgram();
    });
}

void TfrmMain::Terminate() {
    // Runs at most once. It also sets the flag that makes later closeEvents accept immediately.
    if (m_terminateRequested)
        return;
    m_terminateRequested = true;
    emit terminating();
    if (m_services.quitApplication)
        m_services.quitApplication();
}

} // namespace lumaro
