#pragma once

#include "app/frmmMain.h"
#include "browser/LastCountry.h"
#include "browser/ui/CategoryPage.h"
#include "catalogue/CatalogueAutoSave.h"
#include "catalogue/StationCatalogue.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "info/ui/MainWindowActions.h"
#include "library/ui/LibraryUi.h"
#include "platform/ZipArchiveReader.h"
#include "playback/ui/PlayerController.h"
#include "service/HttpRequester.h"
#include "service/ServerSession.h"
#include "service/Startup.h"
#include "settings/Localisation.h"
#include "settings/SettingsStore.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace lumaro {

// What the program takes from outside: the platform services (so tests can answer dialogs and point the
// program at their own service and folders) and how the event loop ends.
struct ApplicationEnvironment {
    FileLocations locations = FileLocations::fromSystem();
    std::function<QStringList()> preferredLanguages = Localisation::systemPreferredLanguages;
    SessionConfig sessionConfig = SessionConfig::fromBuildSettings();
    Dialogs* dialogs = nullptr;     // required
    UrlOpener* urlOpener = nullptr; // required
    const Clock* clock = nullptr;   // required
    HttpRequester* http = nullptr;  // required
    // The channels' logos: their own requester (null: http) and cache folder (empty: .cache/lumaro/logos in
    // the home folder).
    HttpRequester* logoHttp = nullptr;
    QString logoFolder;
    // The categories of an entry (bits of categoryBit); empty: the catalogue's classification.
    Classifier classify;
    // Asks the application to end its event loop (called after the window was told to terminate).
    std::function<void()> quitApplication;
    // Shows the window when the start-up completes (the program); tests show it themselves.
    bool showWhenStarted = false;
};

// The one place the program is built: the services (settings, localisation, catalogue, session, the
// lists' shared state, the start-up, the player) are made once here and handed to what needs them; the
// main window receives its services and the controllers that work over its widgets. The start-up is made
// before the window, so the catalogue is read on a worker while the window is being built. Owns
// everything it builds; members are destroyed in the reverse order, the controllers before the window
// they drive and the window before the services it uses.
class Application {
public:
    explicit Application(ApplicationEnvironment env);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    TfrmMain& mainWindow() { return *m_window; }
    MainWindowActions& actions() { return *m_actions; }
    LibraryUi& library() { return *m_library; }
    PlayerController& player() { return *m_player; }
    Startup& startup() { return *m_startup; }
    SettingsStore& settings() { return m_settings; }
    Localisation& localisation() { return m_localisation; }
    StationCatalogue& catalogue() { return m_catalogue; }
    ServerSession& session() { return *m_session; }

private:
    SessionServices sessionServices();
    void setUpBrowser();
    PlayerHost playerHost();
    StartupServices startupServices();
    MainWindowActionsServices actionsServices();
    LibraryUi::Services libraryServices();
    // Help and account pages: the external window with navigation buttons, over the main window.
    void showExternalWindow(const QString& address, const QString& caption);

    ApplicationEnvironment m_env;
    SettingsStore m_settings;
    Localisation m_localisation;
    StationCatalogue m_catalogue;
    CatalogueAutoSave m_autoSave{m_catalogue};
    ZipArchiveReader m_archive;
    std::unique_ptr<ServerSession> m_session;
    CatalogueBrowser m_browser;
    LastCountry m_lastCountry{m_settings};
    std::unique_ptr<Startup> m_startup;
    std::unique_ptr<TfrmMain> m_window;
    std::unique_ptr<PlayerController> m_player;
    std::unique_ptr<MainWindowActions> m_actions;
    QPointer<LibraryUi> m_library;
    // Context of the continuations of work on other threads: gone first, so none runs during destruction.
    QObject m_context;
};

} // namespace lumaro
