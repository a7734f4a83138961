/*
 * Builds the program's object graph from an ApplicationEnvironment and wires it through service
 * structs. Each of the services methods fills pointers to Application's members and lambdas that
 * capture this, so the session, start-up, window, player, actions and library reach one another
 * only through them. The order of construction matters: startupServices needs m_session,
 * playerHost starts from the window's own host, and libraryServices needs m_actions for its
 * importer. Lambdas that can run before the library exists check m_library and fall back to empty
 * results. Because the lambdas hold this, they must not outlive the Application.
 */
#include "app/Application.h"

#include "catalogue/Classification.h"
#include "playback/ui/frmmExternalBrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

namespace lumaro {

Application::Application(ApplicationEnvironment env)
    : m_env(std::move(env)), m_settings(m_env.locations),
      m_localisation(m_settings.HomeDir(), m_env.preferredLanguages), m_catalogue(m_settings.DataFile()) {
    // The session comes first, because startupServices below and the window, player and actions
    // all take its pointer.
    m_session = std::make_unique<ServerSession>(sessionServices(), m_env.sessionConfig);
    setUpBrowser();
    // The catalogue is read on a worker while the window is being built.
    m_startup = std::make_unique<Startup>(startupServices());
    // The read starts before the window exists; the window is attached to start-up only
    // afterwards, once it is built.
    m_startup->beginCatalogueRead();

    MainWindowServices window;
    window.settings = &m_settings;
    window.localisation = &m_localisation;
    window.catalogue = &m_catalogue;
    window.session = m_session.get();
    window.browser = &m_browser;
    window.lastCountry = &m_lastCountry;
    window.http = m_env.http;
    window.quitApplication = m_env.quitApplication;
    window.showWhenStarted = m_env.showWhenStarted;
    m_window = std::make_unique<TfrmMain>(std::move(window));

    // The player comes after the window, since playerHost starts from the window's own host and
    // adds to it.
    m_player = std::make_unique<PlayerController>(playerHost());
    m_startup->attachWindow(m_window->startupWindow());
    m_window->attach(*m_player, *m_startup);
    // The actions come before the library, whose services take the actions' importer.
    m_actions = std::make_unique<MainWindowActions>(*m_window, actionsServices());
    // The user's lists (sources, the library's full names) in the menu "Sender" and the lists.
    m_library = new LibraryUi(libraryServices(), m_window.get());
    QObject::connect(m_window.get(), &TfrmMain::started, m_library, &LibraryUi::started);
    // Every category's page shares the single rowExtras of the library.
    for (const CategoryInfo& info : kCategories)
        m_window->page(info.category)->setRowExtras(&m_library->rowExtras());
    // A logo that arrives while its channel plays reaches the player (and the media keys through it).
    QObject::connect(&m_library->logos(), &LogoCache::logoReady, m_player.get(),
                     &PlayerController::refreshStationLogos);
}

Application::~Application() {
    // A child of the window, but it uses the importer of the actions, which go first.
    delete m_library.data();
}

// This is called while the constructor builds the library, so m_window and m_actions must already
// exist.
LibraryUi::Services Application::libraryServices() {
    LibraryUi::Services s;
    s.window = m_window.get();
    s.dialogs = m_env.dialogs;
    s.http = m_env.http;
    s.catalogue = &m_catalogue;
    s.browser = &m_browser;
    s.importer = &m_actions->importer();
    // The library lies beside the catalogue file.
    s.libraryPath = QFileInfo(m_settings.DataFile()).dir().filePath(QStringLiteral("lumaro-library.sqlite"));
    s.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    s.clock = m_env.clock;
    // Captures the clock pointer rather than this, and converts the time to whole seconds since
    // the epoch.
    s.nowSecs = [clock = m_env.clock] { return clock->nowUtc().toSecsSinceEpoch(); };
    s.logoHttp = m_env.logoHttp;
    // An empty logoFolder in the environment falls back to a folder under the home.
    s.logoFolder = !m_env.logoFolder.isEmpty()
                       ? m_env.logoFolder
                       : QDir(m_settings.locations().home).filePath(QStringLiteral(".cache/lumaro/logos"));
    s.translate = [this](const QString& text) {
        return m_localisation.Str_Translate(QStringLiteral("frmMain"), text);
    };
    for (const CategoryInfo& info : kCategories)
        s.pages.push_back(m_window->page(info.category));
    s.openCategory = [this](Category c) { m_window->openCategory(c); };
    s.readSetting = [this](const QString& name) {
        return m_settings.GetConfig(QStringLiteral("Library"), name, QString());
    };
    s.writeSetting = [this](const QString& name, const QString& value) {
        m_settings.PutConfig(QStringLiteral("Library"), name, value);
    };
    // Before start-up has finished, only the index is dropped; afterwards the TV page is also set
    // to country 0.
    s.listsChanged = [this] {
        m_browser.invalidateIndex();
        if (m_startup->AppStarted())
            m_window->page(Category::TV)->selectCountry(0);
    };
    return s;
}

// The session reaches the settings only through these callbacks: global reads and writes, and
// local writes.
SessionServices Application::sessionServices() {
    SessionServices s;
    s.http = m_env.http;
    s.dialogs = m_env.dialogs;
    s.urlOpener = m_env.urlOpener;
    s.clock = m_env.clock;
    s.workingLanguage = [this] { return m_localisation.GetWorkingLanguage(); };
    s.translate = [this](const QString& form, const QString& text) {
        return m_localisation.Str_Translate(form, text);
    };
    s.readGlobal = [this](const QString& section, const QString& name) {
        return m_settings.GetConfig_Global(section, name, QString());
    };
    s.writeGlobal = [this](const QString& section, const QString& name, const QString& value) {
        m_settings.PutConfig_Global(section, name, value);
    };
    s.writeLocal = [this](const QString& section, const QString& name, const QString& value) {
        m_settings.PutConfig(section, name, value);
    };
    return s;
}

void Application::setUpBrowser() {
    m_browser.stations = [this]() -> StationList& { return m_catalogue.stations(); };
    m_browser.setDataFileChanged = [this] { m_autoSave.changed(); };
    // A classifier from the environment replaces the default, which turns classify's result into
    // an unsigned number.
    m_browser.classify =
        m_env.classify ? m_env.classify
                       : Classifier([](const RecordFields& e) { return unsigned(classify(e).toInt()); });
    m_browser.translateCabel = [this](const QString& s) { return m_localisation.Str_TranslateCabel(s); };
    m_browser.translate = [this](const QString& s) {
        return m_localisation.Str_Translate(QStringLiteral("frmMain"), s);
    };
    m_browser.strAll = [this] { return m_localisation.Str_All(); };
    m_browser.strFavorit = [this] { return m_localisation.Str_Favorit(); };
    m_browser.workingLanguage = [this] { return m_localisation.GetWorkingLanguage(); };
}

// Starts from the window's host, so the window must exist; the fields set here add to or replace
// what the window filled.
PlayerHost Application::playerHost() {
    PlayerHost host = m_window->playerHost();
    host.session = m_session.get();
    host.dialogs = m_env.dialogs;
    host.urlOpener = m_env.urlOpener;
    host.http = m_env.http;
    host.localisation = &m_localisation;
    host.idlePage = [this](Category c) { return m_session->idlePage(c); };
    host.homeCountry = [this] {
        return m_settings.GetConfig(QStringLiteral("Settings"), QStringLiteral("Home"), QString());
    };
    host.appStarted = [this] { return m_startup->AppStarted(); };
    host.endProgram = [this] { m_startup->endProgram(); };
    host.entryPlayback = [this](int ident) { return entryPlaybackOf(m_catalogue.stations(), ident); };
    host.settings = &m_settings;
    host.profileFolder =
        QFileInfo(m_settings.ConfigFile_Global()).absolutePath() + QStringLiteral("/browser");
    host.viewClock = m_env.clock;
    host.clock = m_env.clock;
    // A channel's own request headers, as its playlist gave them; the library comes after the player.
    host.streamHeaders = [this](const QString& address) {
        StreamHeaders headers;
        if (!m_library)
            return headers;
        const RequestHeaders given = m_library->library().requestHeaders(address);
        const std::pair<const char*, const QString*> fields[] = {{"User-Agent", &given.userAgent},
                                                                 {"Referer", &given.referrer},
                                                                 {"Origin", &given.origin},
                                                                 {"Cookie", &given.cookie}};
        for (const auto& [name, value] : fields)
            if (!value->isEmpty())
                headers.set(QString::fromLatin1(name), *value);
        return headers;
    };
    host.stationLogo = [this](const QString& address) {
        return m_library ? m_library->rowExtras().logoFileForAddress(address) : QString();
    };
    return host;
}

StartupServices Application::startupServices() {
    StartupServices s;
    s.session = m_session.get();
    s.catalogue = &m_catalogue;
    s.archive = &m_archive;
    s.http = m_env.http;
    s.dialogs = m_env.dialogs;
    s.settings = &m_settings;
    s.localisation = &m_localisation;
    s.stationListChanged = [this] { m_browser.invalidateIndex(); };
    // The worker and the continuation share the promise. The continuation is attached before the
    // work is queued, so the work's finish cannot come before it.
    s.inBackground = [this](std::function<void()> work, std::function<void()> done) {
        auto promise = std::make_shared<QPromise<void>>();
        // The continuation runs on the UI thread, and not at all once the program is gone.
        promise->future().then(&m_context, [done = std::move(done)] { done(); });
        QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
            promise->start();
            work();
            promise->finish();
        });
    };
    // Runs in three steps: this function runs on the caller's thread, the builder it returns runs
    // on a worker, and the installer that the builder returns is the only step that writes to
    // m_browser.
    s.prepareLists = [this]() -> StartupServices::PrepareLists {
        // The worker gets copies of what the index reads: the texts are looked up here first, so that the
        // copy has them at hand and the program's own objects are never touched from the worker.
        m_localisation.Str_TranslateCabel(QString());
        auto loc = std::make_shared<Localisation>(m_localisation);
        // classify and fullNames are captured by value, so the worker does not read m_browser.
        return [this, loc, classify = m_browser.classify,
                fullNames = m_browser.fullNames](const StationList& list) -> StartupServices::InstallLists {
            auto index = CatalogueIndex::build(
                list, classify, [loc](const QString& s) { return loc->Str_TranslateCabel(s); },
                fullNames.get());
            return [this, index = std::move(index)] { m_browser.setIndex(index); };
        };
    };
    s.clearLastStation = [this] { m_player->state().clearStation(); };
    return s;
}

MainWindowActionsServices Application::actionsServices() {
    MainWindowActionsServices s;
    // Returns an empty vector until the library is built, because the actions are made before it.
    s.ownProgrammes = [this](qint64 moment) {
        return m_library ? m_library->programmesAt(moment) : std::vector<OwnProgramme>();
    };
    s.catalogue = &m_catalogue;
    s.browser = &m_browser;
    s.session = m_session.get();
    s.localisation = &m_localisation;
    s.settings = &m_settings;
    s.dialogs = m_env.dialogs;
    s.urlOpener = m_env.urlOpener;
    s.http = m_env.http;
    s.clock = m_env.clock;
    s.showExternalWindow = [this](const QString& address, const QString& caption) {
        showExternalWindow(address, caption);
    };
    return s;
}

// Each call makes a new window; nothing here closes an earlier one.
void Application::showExternalWindow(const QString& address, const QString& caption) {
    ExternalBrowserEnvironment e;
    e.dialogs = m_env.dialogs;
    e.urlOpener = m_env.urlOpener;
    e.localisation = &m_localisation;
    e.playback = &m_player->state();
    e.userAgent = m_session->webViewUserAgent();
    // The window is parented to the main window, so it is destroyed with it if still open then.
    auto* window = new TfrmExternalBrowser(e, m_window.get());
    window->setTarget(address, caption);
    window->EnableNavButtons(true);
    // Modal without a nested event loop; released when it closes.
    QObject::connect(window, &QDialog::finished, window, &QObject::deleteLater);
    window->show();
}

} // namespace lumaro
