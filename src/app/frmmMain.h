#pragma once

#include "app/frmmPlsWait.h"
#include "browser/LastCountry.h"
#include "browser/PlaybackController.h"
#include "browser/StationLists.h"
#include "browser/ui/CategoryPage.h"
#include "catalogue/StationCatalogue.h"
#include "info/ui/MainWindowActions.h"
#include "playback/ui/PlayerController.h"
#include "service/ServerSession.h"
#include "service/Startup.h"
#include "settings/Localisation.h"
#include "settings/SettingsStore.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace lumaro {

class KeyboardActions;

// The services the main window works with, built by the Application. Pointers must outlive the window.
struct MainWindowServices {
    SettingsStore* settings = nullptr;
    Localisation* localisation = nullptr;
    StationCatalogue* catalogue = nullptr;
    ServerSession* session = nullptr;
    CatalogueBrowser* browser = nullptr;
    const LastCountry* lastCountry = nullptr;
    HttpRequester* http = nullptr; // cancelled when the window goes
    // Asks the application to end its event loop (called after the window was told to terminate).
    std::function<void()> quitApplication;
    // Shows the window when the start-up completes (the program); tests show it themselves.
    bool showWhenStarted = false;
};

// The main window: the start page, the four category pages, the menu commands, the wait splash and the
// keep-alive timer. It receives its services; the start-up and shutdown run in Startup, and the window
// carries out their widget work (StartupWindow). Playback runs in the PlayerController over the window's
// pages.
class TfrmMain : public QMainWindow, public ActionsWindow, private StartupWindow {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowServices services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // What the player controller drives in the window: its pages, tab control, timers and commands.
    PlayerHost playerHost();
    // The window side of the start-up and shutdown.
    StartupWindow& startupWindow() { return *this; }
    // Hands the window the controllers built over it; called once, before FormCreate.
    void attach(PlayerController& player, Startup& startup);

    // Begins the start-up; started() or terminating() tells how it ended.
    void FormCreate();
    bool AppStarted() const { return m_startup->AppStarted(); }
    bool AppClosed() const { return m_startup->AppClosed(); }
    Startup::Stage startupStage() const { return m_startup->stage(); }
    // True once the application was told to terminate.
    bool terminateRequested() const { return m_terminateRequested; }

    // Shutdown (see Startup::HandleExit); done runs when it is over.
    void HandleExit(bool silent, std::function<void()> done = {});
    void actCloseExecute();
    // The application's terminate request: ends the event loop (once).
    void Terminate();
    void actCheckUpdatesExecute();
    void KeepAliveTimerTimer();

    // Page navigation.
    void btnGoto_TVClick() { openCategory(Category::TV); }
    void btnGoto_ZeitungenClick() { openCategory(Category::Zeitungen); }
    void btnGoto_WebcamClick() { openCategory(Category::Webcam); }
    void btnGoto_MusicvideoClick() { openCategory(Category::Musicvideo); }
    // Shows a category page (what its start button does): filter cleared, countries listed, the country
    // left last selected.
    void openCategory(Category c);
    void btnGoto_BackClick();
    void ToggleEnabled();

    // The category pages' list operations.
    CategoryPage* page(Category c) const override { return m_pages[int(c)]; }
    // The category page shown; nullptr on the start page.
    CategoryPage* currentPage() const override;
    // To be called when StationList was loaded or replaced (start-up, import): the lists rebuild their
    // prepared view of the catalogue.
    void StationListChanged() { m_services.browser->invalidateIndex(); }

    // Wait splash.
    TfrmPlsWait* CreatePlsWait(QWidget* owner, const QString& caption, const QString& text);
    void UpdatePlsWait(TfrmPlsWait* splash, const QString& text);
    void ShowPlsWait(TfrmPlsWait* splash, bool show);
    void DestroyPlsWait(QPointer<TfrmPlsWait>& splash);
    // The program's one wait splash (FfrmGlobalSplash): opened over owner, closed; null when none is open.
    void openGlobalSplash(QWidget* owner, const QString& caption, const QString& text) override;
    void closeGlobalSplash() override { DestroyPlsWait(m_globalSplash); }
    TfrmPlsWait* globalSplash() const { return m_globalSplash.data(); }

    // Enforces the minimum size, then moves and sizes the window.
    void SetBounds(int left, int top, int width, int height);
    void FormResize();
    QSize minimumFormSize() const { return {m_minFormWidth, m_minFormHeight}; }
    QString originalCaption() const override { return Startup::originalCaption(); }

    QString Str_Translate(const QString& source) {
        return m_services.localisation->Str_Translate(QStringLiteral("frmMain"), source);
    }

    // The services the window was given.
    SettingsStore& settings() { return *m_services.settings; }
    Localisation& localisation() { return *m_services.localisation; }
    StationCatalogue& catalogue() { return *m_services.catalogue; }
    ServerSession& session() { return *m_services.session; }
    CatalogueBrowser& browser() { return *m_services.browser; }
    // Replaces the player controller the pages' double-clicks, Stop and Extern go to (tests).
    void setPlaybackController(PlaybackController* controller) { m_playback = controller; }
    // Playback of the four category pages (the player views, their policy, timers and Extern buttons).
    PlayerController* player() const { return m_player; }
    QString idlePage(Category c) const;
    QString blankPage() const;
    const QPixmap& favouriteImage(bool plus) const { return plus ? m_imgFavPlus : m_imgFavMinus; }

    // The menu commands (actions) by object name, for the modules that connect to them.
    QAction* action(const QString& objectName) const override;
    QWidget* widget() override { return this; }
    bool keepAliveActive() const { return KeepAliveTimer.isActive(); }
    int keepAliveIntervalMs() const { return KeepAliveTimer.interval(); }
    // The entry that plays (or played last): its name and the address its view was sent to.
    const QString& lastStationName() const { return m_player->state().lastStationName; }
    const QString& lastStationUrl() const { return m_player->state().lastStationUrl; }

    // For the keyboard layer: the start page, its first button, the window's top bar and menu bar (hidden
    // in the player's full screen).
    bool onStartPage() const;
    void focusStartButton(Qt::FocusReason reason);
    void setChromeVisible(bool visible);

signals:
    // Start-up completed (AppStarted became true).
    void started();
    // The application was told to terminate.
    void terminating();
    // The start page or another category page is shown now.
    void pageChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // StartupWindow.
    void setWebUserAgent(const QString& agent) override;
    void setCaption(const QString& caption) override { setWindowTitle(caption); }
    QString caption() const override { return windowTitle(); }
    void showSplash(const QString& text) override;
    void setSplashVisible(bool visible) override { ShowPlsWait(m_globalSplash, visible); }
    void closeSplash() override { DestroyPlsWait(m_globalSplash); }
    void loadFavouriteImages() override;
    int fillCountryLists() override;
    void setUpWindow(const std::optional<QRect>& storedGeometry) override;
    void stopKeepAlive() override { KeepAliveTimer.stop(); }
    void leaveCategoryPage() override;
    QRect windowGeometry() const override { return geometry(); }
    void startupFinished(bool ok) override;
    void terminate() override { Terminate(); }

    void buildLayout();
    void buildActions();
    void FormShow();
    void stopPlayer(Category c);
    void stopViewsToIdle();

    MainWindowServices m_services;
    KeyboardActions* m_keyboard = nullptr;
    std::array<CategoryPage*, kCategoryCount> m_pages{};
    PlaybackController* m_playback = nullptr;
    PlayerController* m_player = nullptr;
    Startup* m_startup = nullptr;
    bool m_terminateRequested = false;
    bool m_shutdownDone = false;

    QPointer<TfrmPlsWait> m_globalSplash;
    int m_lastFormWidth = 0, m_lastFormHeight = 0;
    int m_minFormWidth = 0, m_minFormHeight = 0;
    // The start buttons by category, and where the design places them (they move with the window's size).
    std::array<QToolButton*, kCategoryCount> m_startButtons{};
    std::array<QPointF, kCategoryCount> m_startPositions{};
    QPixmap m_imgFavPlus, m_imgFavMinus;

    // Controls.
    QWidget* panTop = nullptr;
    QToolButton* btnGoto_Back = nullptr;
    QLabel* labProgName = nullptr;
    QToolButton* btnHelp = nullptr;
    QToolButton* btnAbout = nullptr;
    QToolButton* btnSettings = nullptr;
    QStackedWidget* tabControl = nullptr;
    QWidget* pageRoot = nullptr;
    QWidget* panRoot = nullptr;
    QLabel* labProgCopyright = nullptr;

    QAction* actClose = nullptr;
    QAction* actHelp = nullptr;
    QAction* actHelpFile = nullptr;
    QAction* actAbout = nullptr;
    QAction* actHomepage = nullptr;
    QAction* actSettings = nullptr;
    QAction* actEPG = nullptr;
    QAction* actImport = nullptr;
    QAction* actExport = nullptr;
    QAction* actCheckUpdates = nullptr;

    QTimer KeepAliveTimer;
};

// Loads an image embedded in the program under a resource name; a failure leaves the image empty.
void loadImageFromResource(QPixmap& image, const QString& name);

} // namespace lumaro
