/*
 * Runs the program's start-up and shutdown as a chain of stages. Each stage starts from the
 * previous answer's continuation, and that answer is ignored once m_stage has moved on. Alongside
 * the chain, the catalogue file is read into a copy on a worker (CatalogueRead). The catalogue
 * stage waits for that read, installs a downloaded update only after it, reads again when the
 * update replaced the file, and then moves the copy into the live catalogue. HandleExit cancels
 * what is outstanding, saves the catalogue and, with a session, logs out before running its queued
 * waiters.
 */
#include "service/Startup.h"

#include "common/Helpers.h"
#include "common/StartupProfile.h"
#include "settings/BuildSettings.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <utility>

namespace lumaro {

namespace {
// Start-up fails when fillCountryLists reports fewer TV list items than this; for example, 3 items
// fails and 5 passes.
constexpr int kMinTVCountries = 5;
} // namespace

// A read of the catalogue file into a copy of the catalogue, on the worker; taken over when done.
struct Startup::CatalogueRead {
    // Copies the catalogue so the worker loads into its own object while the UI keeps the live
    // one. fileState is the catalogueFileState string taken before the read.
    CatalogueRead(const StationCatalogue& from, QString fileState)
        : catalogue(from), file(std::move(fileState)) {}
    StationCatalogue catalogue;
    QString file; // the file's state when the read began
    StartupServices::InstallLists installLists;
    // Set on the UI thread by the read's done continuation. Until then, whenCatalogueRead queues
    // its callbacks in next.
    bool done = false;
    std::vector<std::function<void()>> next;
};

// Returns "none" for a missing file, otherwise size, modification time and metadata change time
// joined by spaces. Two equal strings mean an early read can be reused.
QString Startup::catalogueFileState(const StationCatalogue& catalogue) {
    const QFileInfo info(catalogue.dataFile());
    if (!info.exists())
        return QStringLiteral("none");
    return QStringLiteral("%1 %2 %3")
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.metadataChangeTime().toMSecsSinceEpoch());
}

// A seed stored by beginCatalogueRead is returned once and then cleared, so the following
// FormCreate seeds the session with that same value. Without one, the seed service is used, or
// else the system generator.
quint32 Startup::takeSeed() {
    if (m_seed)
        return *std::exchange(m_seed, std::nullopt);
    return m_s.seed ? m_s.seed() : QRandomGenerator::system()->generate();
}

void Startup::beginCatalogueRead() {
    // Only the first call does anything, and only before FormCreate has moved the stage.
    if (m_read || m_stage != Stage::Idle)
        return;
    // Kept in m_seed so that FormCreate's takeSeed hands the session the seed the catalogue was
    // seeded from.
    m_seed = takeSeed();
    // The catalogue receives the seed XORed with a fixed constant, the same derivation FormCreate
    // uses.
    m_s.catalogue->seedRandom(*m_seed ^ 0x9E3779B9u);
    m_s.catalogue->setDataFileChanged(false);
    m_s.catalogue->stations().clear();
    if (m_s.stationListChanged)
        m_s.stationListChanged();
    startCatalogueRead();
}

Startup::Startup(StartupServices services, StartupWindow& window)
    : m_s(std::move(services)), m_window(window) {}

QString Startup::originalCaption() {
    return QStringLiteral("Lumaro @ Mac");
}

QString Startup::tr(const QString& text) const {
    return m_s.localisation->Str_Translate(QStringLiteral("frmMain"), text);
}

void Startup::FormCreate() {
    // 1. Defaults.
    m_s.localisation->resetWorkingLanguage();
    m_appStarted = false;
    m_appClosed = false;
    const quint32 seed = takeSeed();
    m_s.session->seedRandom(seed);
    // The early read is reused only when the file's size and times still match those recorded when
    // it began; otherwise the catalogue is reseeded and read again.
    if (m_read && m_read->file == catalogueFileState(*m_s.catalogue)) {
        // The read begun ahead (beginCatalogueRead) is of this very file.
    } else {
        m_s.catalogue->seedRandom(seed ^ 0x9E3779B9u);
        m_s.catalogue->setDataFileChanged(false);
        m_s.catalogue->stations().clear();
        if (m_s.stationListChanged)
            m_s.stationListChanged();
        // The catalogue as it is now, while the requests run (after a read still out: one read at a time,
        // since a read may rewrite the file).
        if (m_read && !m_read->done)
            whenCatalogueRead([this] { startCatalogueRead(); });
        else
            startCatalogueRead();
    }

    // 2. HTTP agent.
    m_s.session->SetHTTPAgent();
    m_window.setWebUserAgent(m_s.session->webViewUserAgent());

    // 3. Caption.
    m_window.setCaption(originalCaption() + QLatin1Char(' ') + strLeft(BuildSettings::programVersion(), 2));

    // 4. Splash.
    m_window.showSplash(tr(QStringLiteral("Wird gestartet")) + QStringLiteral(" ..."));

    // 5. Program update check.
    startupProfile::mark("update-check");
    m_stage = Stage::UpdateCheck;
    // The check is silent. The continuation goes through m_guard, and afterUpdateCheck ignores it
    // unless the stage is still UpdateCheck.
    m_s.session->CheckUpdates(
        true, m_guard.wrap([this](const ServerSession::UpdateCheck& check) { afterUpdateCheck(check); }));
}

void Startup::afterUpdateCheck(const ServerSession::UpdateCheck& check) {
    if (!stillStarting(Stage::UpdateCheck))
        return;
    // With a newer version, the user is asked and the program exits whichever answer is given. The
    // answer returned by askToLoadNewVersion is not used.
    if (check.newerVersion) {
        m_stage = Stage::Failed;
        m_window.closeSplash();
        m_s.session->askToLoadNewVersion();
        HandleExit(true, [this] {
            m_window.terminate();
            m_window.startupFinished(false);
        });
        return;
    }

    // 6. Already closed.
    if (m_appClosed) {
        m_stage = Stage::Closed;
        return;
    }

    // 7. Favourite images.
    m_window.loadFavouriteImages();

    // 8. Server list.
    startupProfile::mark("server-list");
    m_stage = Stage::ServerList;
    m_s.session->RequestServerList(m_guard.wrap([this] { afterServerList(); }));
}

void Startup::afterServerList() {
    if (!stillStarting(Stage::ServerList))
        return;
    // 9. Login.
    startupProfile::mark("login");
    m_window.showSplash(tr(QStringLiteral("Am System anmelden")) + QStringLiteral(" ..."));
    m_stage = Stage::Login;
    m_s.session->Login(m_guard.wrap([this](ServerSession::LoginResult result) { afterLogin(result); }));
}

void Startup::afterLogin(ServerSession::LoginResult result) {
    if (!stillStarting(Stage::Login))
        return;
    // Both Maintenance and Failed end start-up with the session's translated message.
    if (result != ServerSession::LoginResult::LoggedIn) {
        fail(m_s.session->loginFailureMessage(result));
        return;
    }
    // 10. Session start.
    startupProfile::mark("session-start");
    m_window.setSplashVisible(true);
    m_stage = Stage::SessionStart;
    m_s.session->StartSession(m_guard.wrap([this] { afterSessionStart(); }));
}

void Startup::afterSessionStart() {
    if (!stillStarting(Stage::SessionStart))
        return;
    // 11. Catalogue.
    startupProfile::mark("catalogue-request");
    m_window.showSplash(tr(QStringLiteral("Aktualisiere Senderliste")) + QStringLiteral(" ..."));
    if (m_s.clearLastStation)
        m_s.clearLastStation();
    m_stage = Stage::Catalogue;
    m_download = beginCatalogueUpdate(*m_s.catalogue);
    // A null download from beginCatalogueUpdate skips the request and goes straight on with status
    // 0. afterCatalogueDownload then sees no m_download and keeps the outcome NotModified.
    if (!m_download) {
        afterCatalogueDownload(0);
        return;
    }
    HttpRequest request;
    request.address = m_s.session->BuildScriptURL(QStringLiteral("lumaro_updatedatafile2"));
    request.filePath = m_download->downloadPath;
    // Passing the file's date lets the server answer that nothing changed, so the existing file
    // stays.
    request.ifModifiedSince = m_download->ifModifiedSince;
    request.connectMs = ServerSession::kRequestTimeoutMs;
    request.readMs = ServerSession::kRequestTimeoutMs;
    m_s.http->request(request,
                      m_guard.wrap([this](const HttpReply& reply) { afterCatalogueDownload(reply.status); }));
}

void Startup::startCatalogueRead() {
    // The shared read is owned by both m_read and the worker closure. Replacing or resetting
    // m_read therefore never frees a read the worker is still using.
    auto read = std::make_shared<CatalogueRead>(*m_s.catalogue, catalogueFileState(*m_s.catalogue));
    m_read = read;
    StartupServices::PrepareLists prepare = m_s.prepareLists ? m_s.prepareLists() : nullptr;
    auto work = [read, prepare = std::move(prepare)] {
        startupProfile::mark("worker-read-begins");
        read->catalogue.LoadStationList();
        startupProfile::mark("worker-read");
        if (prepare)
            read->installLists = prepare(read->catalogue.stations());
        startupProfile::mark("worker-lists-prepared");
    };
    // A read that has been superseded (FormCreate, an update or HandleExit replaced m_read) only
    // marks itself done, and its queued callbacks are dropped. The list is swapped out before the
    // callbacks run, so a callback may queue new ones.
    auto done = m_guard.wrap([this, read] {
        read->done = true;
        if (m_read != read)
            return;
        for (auto& next : std::exchange(read->next, {}))
            next();
    });
    // Without inBackground, the work and done run at once on this thread, and every queued
    // callback runs before this returns.
    if (m_s.inBackground) {
        m_s.inBackground(std::move(work), std::move(done));
    } else {
        work();
        done();
    }
}

void Startup::whenCatalogueRead(std::function<void()> next) {
    // Requires a current read: m_read must not be null.
    if (m_read->done)
        next();
    else
        m_read->next.push_back(std::move(next));
}

void Startup::afterCatalogueDownload(int status) {
    if (!stillStarting(Stage::Catalogue))
        return;
    startupProfile::mark("catalogue-answer");
    // The update replaces the file only after the read of the old one is over.
    whenCatalogueRead([this, status] {
        if (!stillStarting(Stage::Catalogue))
            return;
        CatalogueUpdateOutcome outcome = CatalogueUpdateOutcome::NotModified;
        if (m_download)
            finishCatalogueUpdate(*m_s.catalogue, *m_s.archive, *m_download, status, {}, &outcome);
        m_download.reset();
        // After Installed or Merged, a new read of the replaced file becomes m_read, and the inner
        // wait below targets it. Any other outcome leaves the finished read current, so
        // catalogueReady runs at once.
        if (outcome == CatalogueUpdateOutcome::Installed || outcome == CatalogueUpdateOutcome::Merged)
            startCatalogueRead();
        whenCatalogueRead([this] {
            if (stillStarting(Stage::Catalogue))
                catalogueReady();
        });
    });
}

void Startup::catalogueReady() {
    startupProfile::mark("catalogue-ready");
    // Takes the read and clears m_read, then moves the worker's loaded copy into the live
    // catalogue.
    const std::shared_ptr<CatalogueRead> read = std::exchange(m_read, nullptr);
    *m_s.catalogue = std::move(read->catalogue);
    if (m_s.stationListChanged)
        m_s.stationListChanged();
    // Runs only after the move, because the prepared lists belong to the stations that are now the
    // catalogue's.
    if (read->installLists)
        read->installLists();
    const int tvCountries = m_window.fillCountryLists();

    startupProfile::mark("lists-filled");

    // 12. Catalogue check.
    if (tvCountries < kMinTVCountries) {
        fail(tr(QStringLiteral("Die Senderliste konnte nicht geladen werden.")));
        return;
    }

    // 13.-18. User interface, keep-alive, minimum size, geometry, labels, translation.
    m_window.showSplash(tr(QStringLiteral("Wird gestartet")) + QStringLiteral(" ..."));
    const auto value = [this](const char* name) {
        return m_s.settings->GetConfig(QStringLiteral("MainForm"), QString::fromLatin1(name), 0);
    };
    // Each value defaults to 0, so a missing entry gives no stored geometry.
    const QRect stored(value("Left"), value("Top"), value("Width"), value("Height"));
    std::optional<QRect> geometry;
    // Every field must be at least 1. For example, Left 0 or Width 0 lets setUpWindow centre the
    // window instead.
    if (stored.x() >= 1 && stored.y() >= 1 && stored.width() >= 1 && stored.height() >= 1)
        geometry = stored;
    m_window.setUpWindow(geometry);

    // 19. Done.
    startupProfile::mark("started");
    m_appStarted = true;
    m_stage = Stage::Started;
    m_window.closeSplash();
    m_window.startupFinished(true);
}

// Shows the error, then runs the exit. After the exit, the window is terminated and told that
// start-up did not finish.
void Startup::fail(const QString& message) {
    m_stage = Stage::Failed;
    m_window.closeSplash();
    m_s.dialogs->showError(message);
    HandleExit(true, [this] {
        m_window.terminate();
        m_window.startupFinished(false);
    });
}

void Startup::HandleExit(bool Silent, std::function<void()> done) {
    Q_UNUSED(Silent);
    // The waiter is queued before the check below, so a second call made during a shutdown runs
    // its done when the first one finishes.
    if (done)
        m_exitWaiters.push_back(std::move(done));
    if (m_stage == Stage::ShuttingDown)
        return;
    const Stage before = m_stage;
    m_stage = Stage::ShuttingDown;
    // Whatever is still out (a start-up stage, a guide, a session check) is not waited for.
    m_s.http->cancelAll();
    m_download.reset();
    m_read.reset();
    // The splash is open only in the middle stages. Started, Failed, Closed and Idle have none
    // left to close.
    if (before != Stage::Started && before != Stage::Failed && before != Stage::Closed &&
        before != Stage::Idle)
        m_window.closeSplash();

    m_window.stopKeepAlive();
    // A changed catalogue is saved at every exit, also when the service has ended the session, so that
    // favourites are never lost.
    if (m_s.catalogue->dataFileChanged())
        m_s.catalogue->SaveSenderList();
    // Without a session id there is nothing to log out, so the geometry is not stored and the exit
    // finishes at once.
    if (m_s.session->mySessionID().isEmpty()) {
        finishExit();
        return;
    }
    m_window.leaveCategoryPage();
    m_window.closeSplash();
    m_window.showSplash(tr(QStringLiteral("Wird beendet")) + QStringLiteral(" ..."));
    const QRect g = m_window.windowGeometry();
    m_s.settings->PutConfig(QStringLiteral("MainForm"), QStringLiteral("Left"), g.x());
    m_s.settings->PutConfig(QStringLiteral("MainForm"), QStringLiteral("Top"), g.y());
    m_s.settings->PutConfig(QStringLiteral("MainForm"), QStringLiteral("Width"), g.width());
    m_s.settings->PutConfig(QStringLiteral("MainForm"), QStringLiteral("Height"), g.height());
    // Logout waits at most kLogoutTimeoutMs by default before finishExit runs.
    m_s.session->Logout(m_guard.wrap([this] {
        m_window.closeSplash();
        finishExit();
    }));
}

void Startup::finishExit() {
    m_appStarted = false;
    m_appClosed = true;
    m_stage = Stage::Closed;
    // The waiters are moved out before running, so a waiter may call HandleExit without disturbing
    // the loop.
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_exitWaiters);
    for (auto& w : waiters)
        w();
}

void Startup::endProgram() {
    HandleExit(true, [this] { m_window.terminate(); });
}

} // namespace lumaro
