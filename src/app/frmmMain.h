#pragma once

#include "app/frmmPlsWait.h"
#include "browser/PlaybackController.h"
#include "browser/StationLists.h"
#include "browser/ui/CategoryPage.h"
#include "catalogue/CatalogueAutoSave.h"
#include "catalogue/StationCatalogue.h"
#include "common/Dialogs.h"
#include "common/TickSource.h"
#include "common/UrlOpener.h"
#include "platform/ZipArchiveReader.h"
#include "playback/ui/PlayerController.h"
#include "service/HttpClient.h"
#include "service/ServerSession.h"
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
    Dialogs* dialogs = nullptr;        // required
    UrlOpener* urlOpener = nullptr;    // required
    const TickSource* ticks = nullptr; // required
    HttpClient* http = nullptr;        // required
    // The categories of an entry (bits of categoryBit); empty: the catalogue's classification.
    Classifier classify;
    // Asks the application to end its event loop (called after the window was told to terminate).
    std::function<void()> quitApplication;
};

// The main window: owner of the session, the catalogue, the player views and the timers; its creation
// handler FormCreate is the program's start-up.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowEnvironment env, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The start-up sequence. False when it ended the program (see terminateRequested()).
    bool FormCreate();
    // True once the application was told to terminate.
    bool terminateRequested() const { return m_terminateRequested; }

    // Shutdown: stops the session timer, saves a changed catalogue, stops playback, stores the geometry
    // and logs out. Always true.
    bool HandleExit(bool Silent);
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

    // Waits mSek milliseconds while processing pending events; 0 or less processes them once.
    void Delay(int mSek);
    // Enforces the minimum size, then moves and sizes the window.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void FormResize();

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
    HttpClient& http() { return *m_env.http; }
    const TickSource& ticks() const { return *m_env.ticks; }
    void setPlaybackController(PlaybackController* controller) { m_playback = controller; }
    // Playback of the four category pages (the player views, their policy, timers and Extern buttons).
    PlayerController* player() const { return m_player.get(); }
    QString idlePage(Category c) const;
    QString blankPage() const;

    bool AppStarted = false;
    bool AppClosed = false;
    QString FLastSelectStation_URL;
    QString FLastSelectStation_Name;
    QPointer<TfrmPlsWait> FfrmGlobalSplash;
    QString FOriginalCaption;
    int FLastFormWidth = 0, FLastFormHeight = 0;
    int FMinFormWidth = 0, FMinFormHeight = 0;
    double FStartPosX_TV = 0, FStartPosY_TV = 0, FStartPosX_Zeitungen = 0, FStartPosY_Zeitungen = 0;
    double FStartPosX_Webcam = 0, FStartPosY_Webcam = 0, FStartPosX_Musikvideos = 0,
           FStartPosY_Musikvideos = 0;
    int GlimmerAnalyzeCount = 0;
    QPixmap img_FavPlus, img_FavMinus;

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
    int GlimmerAnalyzeTimerTag = 0;

signals:
    // Start-up completed (AppStarted became true).
    void started();
    // The application was told to terminate.
    void terminating();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildActions();
    void FormShow();
    void openCategory(Category c);
    void stopPlayer(Category c);
    void stopViewsToIdle();
    // Start-up helpers: a failure that ends the program (message, terminate, shutdown).
    bool failStartup(const QString& message);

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
    bool m_terminateRequested = false;
};

// Loads an image embedded in the program under a resource name; a failure leaves the image empty.
void load_image_from_resource(QPixmap& image, const QString& name);

} // namespace lumaro
