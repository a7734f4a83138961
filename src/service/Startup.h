#pragma once

#include "catalogue/CatalogueUpdate.h"
#include "catalogue/StationCatalogue.h"
#include "common/Dialogs.h"
#include "service/ArchiveReader.h"
#include "service/HttpRequester.h"
#include "service/ServerSession.h"
#include "settings/Localisation.h"
#include "settings/SettingsStore.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumaro {

// What start-up and shutdown need from the main window: widget work only, no decisions.
class StartupWindow {
public:
    virtual ~StartupWindow() = default;

    virtual void setWebUserAgent(const QString& agent) = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual QString caption() const = 0;
    // Opens the wait splash with this text, or shows the new text in the open one.
    virtual void showSplash(const QString& text) = 0;
    virtual void setSplashVisible(bool visible) = 0;
    virtual void closeSplash() = 0;
    virtual void loadFavouriteImages() = 0;
    // Fills the TV and newspaper country lists from the loaded catalogue; the number of TV list items.
    virtual int fillCountryLists() = 0;
    // Lays out the start page, the idle pages, the minimum size, the geometry (the stored one, or
    // centred without one), texts and translation, and starts the keep-alive timer.
    virtual void setUpWindow(const std::optional<QRect>& storedGeometry) = 0;
    virtual void stopKeepAlive() = 0;
    // Leaves a category page for the start page (stopping what plays), if one is shown.
    virtual void leaveCategoryPage() = 0;
    virtual QRect windowGeometry() const = 0;
    // Start-up ended: started true shows the window.
    virtual void startupFinished(bool started) = 0;
    // The application is told to end.
    virtual void terminate() = 0;
};

struct StartupServices {
    ServerSession* session = nullptr;
    StationCatalogue* catalogue = nullptr;
    ArchiveReader* archive = nullptr;
    HttpRequester* http = nullptr;
    Dialogs* dialogs = nullptr;
    SettingsStore* settings = nullptr;
    Localisation* localisation = nullptr;
    // The catalogue was replaced: prepared lists are stale.
    std::function<void()> stationListChanged;
    // Forgets the last played entry.
    std::function<void()> clearLastStation;
    // Seed of the session's and the catalogue's random generators; empty: a secure random value.
    std::function<quint32()> seed;
    // Runs work on a worker thread and then done on the UI thread (done is dropped when the window goes
    // first); empty: both at once, one after the other.
    std::function<void(std::function<void()> work, std::function<void()> done)> inBackground;
    // Asked on the UI thread when a catalogue read starts: the function it gives runs on the worker with the
    // stations read and prepares what the lists need; what that returns runs on the UI thread once those
    // stations are the catalogue's. Empty: the lists are prepared when first shown.
    using InstallLists = std::function<void()>;
    using PrepareLists = std::function<InstallLists(const StationList&)>;
    std::function<PrepareLists()> prepareLists;
};

// The program's start-up (FormCreate) and shutdown (HandleExit) as explicit states: each stage that asks
// the service starts the next one from the answer's continuation, so the event loop keeps running while
// a request is out. A shutdown cancels every outstanding request first. The catalogue file is read and
// the lists prepared on a worker while the requests run (again after an update replaced the file); the
// catalogue stage continues once that read is done.
class Startup {
public:
    enum class Stage {
        Idle,
        UpdateCheck,
        ServerList,
        Login,
        SessionStart,
        Catalogue,
        Started,
        Failed,
        ShuttingDown,
        Closed,
    };

    Startup(StartupServices services, StartupWindow& window);

    // Starts reading the catalogue file before FormCreate, as early as the window can; FormCreate takes
    // this read over while the file is still as it was, else reads again.
    void beginCatalogueRead();
    // Begins the start-up (stages 1 to 19); the rest follows from the answers.
    void FormCreate();
    // Stops the session timer, saves a changed catalogue and, with a session, stores the geometry and
    // logs out (with a short time-out); done runs when all that is over. A second call while one runs
    // waits for it.
    void HandleExit(bool Silent, std::function<void()> done = {});
    // HandleExit, then the window's terminate.
    void endProgram();

    Stage stage() const { return m_stage; }
    bool AppStarted() const { return m_appStarted; }
    bool AppClosed() const { return m_appClosed; }
    static QString originalCaption();

private:
    QString tr(const QString& text) const;
    void afterUpdateCheck(const ServerSession::UpdateCheck& check);
    void afterServerList();
    void afterLogin(ServerSession::LoginResult result);
    void afterSessionStart();
    void afterCatalogueDownload(int status);
    void startCatalogueRead();
    static QString catalogueFileState(const StationCatalogue& catalogue);
    // The seed chosen by beginCatalogueRead, else a new one.
    quint32 takeSeed();
    // Runs next on the UI thread once the current catalogue read is done (at once when it is).
    void whenCatalogueRead(std::function<void()> next);
    void catalogueReady();
    void fail(const QString& message);
    void finishExit();
    bool stillStarting(Stage expected) const { return m_stage == expected; }

    StartupServices m_s;
    StartupWindow& m_window;
    Stage m_stage = Stage::Idle;
    bool m_appStarted = false;
    bool m_appClosed = false;
    std::unique_ptr<CatalogueDownload> m_download;
    struct CatalogueRead;
    std::shared_ptr<CatalogueRead> m_read;
    std::optional<quint32> m_seed;
    std::vector<std::function<void()>> m_exitWaiters;
    CallbackGuard m_guard;
};

} // namespace lumaro
