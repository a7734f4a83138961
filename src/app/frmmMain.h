#pragma once

#include "app/frmmPlsWait.h"
#include "browser/PlaybackController.h"
#include "browser/StationLists.h"
#include "browser/ui/CategoryPage.h"
#include "catalogue/CatalogueAutoSave.h"
#include "catalogue/StationCatalogue.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/ZipArchiveReader.h"
#include "playback/ui/PlayerController.h"
#include "service/HttpRequester.h"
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

// Everything the main window takes from outside: the platform services (so tests can answer dialogs and
// point the program at their own service and folders) and the catalogue operations of other modules.
struct MainWindowEnvironment {
    FileLocations locations = FileLocations::fromSystem();
    std::function<QStringList()> preferredLanguages = Localisation::systemPreferredLanguages;
    SessionConfig sessionConfig = SessionConfig::fromBuildSettings();
    Dialogs* dialogs = nullptr;     // required
    UrlOpener* urlOpener = nullptr; // required
    const Clock* clock = nullptr;   // required
    HttpRequester* http = nullptr;  // required
    // The categories of an entry (bits of categoryBit); empty: the catalogue's classification.
    Classifier classify;
    // Asks the application to end its event loop (called after the window was told to terminate).
    std::function<void()> quitApplication;
    // Shows the window when the start-up completes (the program); tests show it themselves.
    bool showWhenStarted = false;
};

// The main window: owner of the session, the catalogue, the player views and the timers. Start-up and
// shutdown run in Startup; the window carries out their widget work (StartupWindow).
class TfrmMain : public QMainWindow, private StartupWindow {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowEnvironment env, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Begins the start-up; started() or terminating() tells how it ended.
    void FormCreate();
    bool AppStarted() const { return m_startup->AppStarted(); }
    bool AppClosed() const { return m_startup->AppClosed(); }
    Startup::Stage startupStage() const { return m_startup->stage(); }
    // True once the application was told to terminate.
    bool terminateRequested() const { return m_terminateRequested; }

    // Shutdown (see Startup::HandleExit); done runs when it is over.
    void HandleExit(bool Silent, std::function<void()> done = {});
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
    void btnGoto_BackClick();
    void ToggleEnabled();

    // The category pages' list operations.
    CategoryPage* page(Category c) const { return m_pages[int(c)]; }
    // The category page shown; nullptr on the start page.
    CategoryPage* currentPage() const;
    void ShowCountries_TV() { page(Category::TV)->ShowCountries(); }
    void ShowCountries_Zeitungen() { page(Category::Zeitungen)->ShowCountries(); }
    void ShowCountries_Webcam() { page(Category::Webcam)->ShowCountries(); }
    void ShowCountries_Musicvideo() { page(Category::Musicvideo)->ShowCountries(); }
    void cbCountries_TVChange() { page(Category::TV)->cbCountriesChange(); }
    // To be called when StationList was loaded or replaced (start-up, import): the lists rebuild their
    // prepared view of the catalogue.
    void StationListChanged() { m_browser.invalidateIndex(); }

    // Wait splash.
    TfrmPlsWait* CreatePlsWait(QWidget* fOwner, const QString& fCaption, const QString& fText);
    void UpdatePlsWait(TfrmPlsWait* frmWaitForm, const QString& fText);
    void ShowPlsWait(TfrmPlsWait* frmWaitForm, bool fShow);
    void DestroyPlsWait(QPointer<TfrmPlsWait>& frmWaitForm);
    // The program's one wait splash (FfrmGlobalSplash): opened over owner, closed; null when none is open.
    void openGlobalSplash(QWidget* owner, const QString& caption, const QString& text);
    void closeGlobalSplash() { DestroyPlsWait(m_globalSplash); }
    TfrmPlsWait* globalSplash() const { return m_globalSplash.data(); }

    // Enforces the minimum size, then moves and sizes the window.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void FormResize();
    QSize minimumFormSize() const { return {m_minFormWidth, m_minFormHeight}; }
    QString originalCaption() const { return Startup::originalCaption(); }

    QString Str_Translate(const QString& source) {
        return m_loc.Str_Translate(QStringLiteral("frmMain"), source);
    }

    // Shared state.
    SettingsStore& settings() { return m_settings; }
    Localisation& localisation() { return m_loc; }
    StationCatalogue& catalogue() { return m_catalogue; }
    ServerSession& session() { return *m_session; }
    CatalogueBrowser& browser() { return m_browser; }
    Dialogs& dialogs() { return *m_env.dialogs; }
    UrlOpener& urlOpener() { return *m_env.urlOpener; }
    HttpRequester& http() { return *m_env.http; }
    const Clock& clock() const { return *m_env.clock; }
    void setPlaybackController(PlaybackController* controller) { m_playback = controller; }
    // Playback of the four category pages (the player views, their policy, timers and Extern buttons).
    PlayerController* player() const { return m_player.get(); }
    QString idlePage(Category c) const;
    QString blankPage() const;
    const QPixmap& favouriteImage(bool plus) const { return plus ? m_imgFavPlus : m_imgFavMinus; }

    // The menu commands (actions) by object name, for the modules that connect to them.
    QAction* action(const QString& objectName) const;
    bool keepAliveActive() const { return KeepAliveTimer.isActive(); }
    int keepAliveIntervalMs() const { return KeepAliveTimer.interval(); }
    bool paintBugTimerActive() const { return PaintBugTimer.isActive(); }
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
    void openCategory(Category c);
    void stopPlayer(Category c);
    void stopViewsToIdle();

    MainWindowEnvironment m_env;
    SettingsStore m_settings;
    Localisation m_loc;
    StationCatalogue m_catalogue;
    CatalogueAutoSave m_autoSave{m_catalogue};
    std::unique_ptr<ServerSession> m_session;
    CatalogueBrowser m_browser;
    std::array<CategoryPage*, kCategoryCount> m_pages{};
    ZipArchiveReader m_archive;
    PlaybackController* m_playback = nullptr;
    std::unique_ptr<PlayerController> m_player;
    std::unique_ptr<Startup> m_startup;
    bool m_terminateRequested = false;
    bool m_shutdownDone = false;

    QPointer<TfrmPlsWait> m_globalSplash;
    int m_lastFormWidth = 0, m_lastFormHeight = 0;
    int m_minFormWidth = 0, m_minFormHeight = 0;
    QPointF m_startPosTV, m_startPosZeitungen, m_startPosWebcam, m_startPosMusikvideos;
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
    QToolButton* btnGoto_TV = nullptr;
    QToolButton* btnGoto_Webcam = nullptr;
    QToolButton* btnGoto_Zeitungen = nullptr;
    QToolButton* btnGoto_Musicvideo = nullptr;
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
    QTimer GlimmerAnalyzeTimer;
    QTimer CloseStationTimer;
    QTimer PaintBugTimer;
};

// Loads an image embedded in the program under a resource name; a failure leaves the image empty.
void load_image_from_resource(QPixmap& image, const QString& name);

} // namespace lumaro
