/*
 * Wires the main window's guide, import, export and information commands to their handlers. The
 * constructor builds a DataFileImporter and an InfoActions from callbacks into the window and the
 * services. It connects each named menu action to a lambda, then installs a drop filter that
 * passes dropped files to the importer. The export collects entries from the shown page or from
 * the favourites, asks for a target path, writes a playlist and reports the result in one message.
 * The guide command builds a fresh GuideEnvironment from the same services each time it runs.
 */
#include "info/ui/MainWindowActions.h"

#include "browser/ui/CategoryPage.h"
#include "catalogue/Playlist.h"
#include "catalogue/StationCatalogue.h"
#include "common/Dialogs.h"
#include "common/Helpers.h"
#include "info/ui/ImportUi.h"
#include "service/ServerSession.h"
#include "settings/BuildSettings.h"
#include "settings/Localisation.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QHash>
#include <QWidget>

namespace lumaro {

MainWindowActions::MainWindowActions(ActionsWindow& window, MainWindowActionsServices services)
    : m_window(window), m_services(std::move(services)) {
    setObjectName(QStringLiteral("mainWindowActions"));
    QWidget* widget = m_window.widget();

    DataFileImporter::Services s;
    s.catalogue = m_services.catalogue;
    s.dialogs = m_services.dialogs;
    // The importer and the info actions keep these lambdas and are owned by this object through
    // unique_ptr members. The captured this therefore lives as long as the objects that call the
    // lambdas.
    s.translate = [this](const QString& t) { return translate(t); };
    s.chooseFile = [this] {
        // A dialog set through setImportFileDialog takes precedence. Otherwise the platform dialog
        // opens, parented to the window's widget.
        return m_importFileDialog ? m_importFileDialog() : chooseImportFile(m_window.widget());
    };
    s.showSplash = [this](const QString& text) {
        m_window.openGlobalSplash(m_window.widget(), m_window.widget()->windowTitle(), text);
    };
    s.hideSplash = [this] { m_window.closeGlobalSplash(); };
    // A reload makes the browser's index stale, so it is invalidated. The TV page is then set back
    // to country 0.
    s.catalogueReloaded = [this] {
        m_services.browser->invalidateIndex();
        m_window.page(Category::TV)->selectCountry(0);
    };
    m_importer = std::make_unique<DataFileImporter>(std::move(s));

    InfoActions::Services i;
    i.dialogs = m_services.dialogs;
    i.urlOpener = m_services.urlOpener;
    i.buildScriptURL = [this](const QString& a) { return m_services.session->BuildScriptURL(a); };
    i.executablePath = m_services.settings->locations().executablePath;
    i.version = BuildSettings::programVersion();
    i.copyrightLine = BuildSettings::copyrightLine();
    i.originalCaption = [this] { return m_window.originalCaption(); };
    i.mainCaption = [this] { return m_window.widget()->windowTitle(); };
    i.helpCaption = [this] { return m_window.action(QStringLiteral("actHelp"))->text(); };
    i.settingsCaption = [this] { return m_window.action(QStringLiteral("actSettings"))->text(); };
    i.showExternalWindow = m_services.showExternalWindow;
    i.translate = [this](const QString& t) { return translate(t); };
    i.workingLanguage = [this] { return m_services.localisation->GetWorkingLanguage(); };
    m_info = std::make_unique<InfoActions>(std::move(i));

    // Each action is looked up by object name and connected with this as the context object. The
    // connections therefore end when the actions object is destroyed.
    const auto on = [this](const char* name, auto handler) {
        connect(m_window.action(QString::fromLatin1(name)), &QAction::triggered, this, handler);
    };
    on("actEPG", [this] { actEPGExecute(); });
    on("actImport", [this] { m_importer->actImportExecute(); });
    on("actExport", [this] { actExportExecute(); });
    on("actAbout", [this] { m_info->actAboutExecute(); });
    on("actHelp", [this] { m_info->actHelpExecute(); });
    on("actHelpFile", [this] { m_info->actHelpFileExecute(); });
    on("actHomepage", [this] { m_info->actHomepageExecute(); });
    on("actSettings", [this] { m_info->actSettingsExecute(); });
    // Each dropped file runs the import action's handler on that file.
    m_dropFilter = new ImportDropFilter(widget, m_importer.get());
}

// m_dropFilter is a QPointer, so it is null if the window has already deleted the filter, and the
// delete then does nothing.
MainWindowActions::~MainWindowActions() {
    // The filter belongs to the window, which may outlive the importer it calls.
    delete m_dropFilter.data();
}

QString MainWindowActions::translate(const QString& text) const {
    return m_services.localisation->Str_Translate(QStringLiteral("frmMain"), text);
}

void MainWindowActions::importFiles(const QStringList& fileNames) {
    m_importer->DragDrop(fileNames);
}

// The lambdas capture the session, catalogue and window pointers, not this. Those objects must
// outlive every copy of the returned environment.
GuideEnvironment MainWindowActions::guideEnvironment() const {
    GuideEnvironment e;
    e.http = m_services.http;
    ServerSession* session = m_services.session;
    e.buildScriptURL = [session](const QString& a) { return session->BuildScriptURL(a); };
    StationCatalogue* catalogue = m_services.catalogue;
    e.stations = [catalogue]() -> const StationList& { return catalogue->stations(); };
    e.localisation = m_services.localisation;
    e.settings = m_services.settings;
    e.dialogs = m_services.dialogs;
    e.clock = m_services.clock;
    ActionsWindow* window = &m_window;
    e.showSplash = [window](QWidget* owner, const QString& caption, const QString& text) {
        window->openGlobalSplash(owner, caption, text);
    };
    e.hideSplash = [window] { window->closeGlobalSplash(); };
    e.ownProgrammes = m_services.ownProgrammes;
    return e;
}

// The guide gets the TV page's view and two callbacks. play(row) acts as a double-click on that
// row's sender column, and showAllStations resets the page's filter.
void MainWindowActions::actEPGExecute() {
    CategoryPage* tv = m_window.page(Category::TV);
    GuideStationList list;
    list.view = tv->stationView();
    list.showAllStations = [tv] { tv->ShowAllStations(); };
    list.play = [tv](int row) { tv->lvStationsCellDblClick(StationTableModel::ColSender, row); };
    lumaro::actEPGExecute(guideEnvironment(), m_window.widget(), std::move(list));
}

// On a category page, each model row is matched to a catalogue record through its identifier, and
// rows whose identifier is not in the catalogue are skipped. Example: catalogue identifiers 5, 7,
// 5 give the map {5 to 2, 7 to 1}; model rows 7, 5, 9 yield list[1] and list[2], and row 9 is
// dropped. On the start page, every favourite not flagged for deletion is taken, in catalogue
// order.
std::vector<REntries> MainWindowActions::exportEntries() const {
    const StationList& list = m_services.catalogue->stations();
    std::vector<REntries> out;
    CategoryPage* page = m_window.currentPage();
    if (!page) {
        for (const REntries& e : list)
            if (e.Favorite && !e.DeleteFlag)
                out.push_back(e);
        return out;
    }
    QHash<int, int> byIdent; // identifier -> position (the last one wins)
    byIdent.reserve(qsizetype(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i)
        byIdent.insert(int(list.ident(i)), int(i));
    const StationTableModel* model = page->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (const auto at = byIdent.constFind(model->ident(row)); at != byIdent.constEnd())
            out.push_back(list[std::size_t(*at)]);
    return out;
}

void MainWindowActions::actExportExecute() {
    Dialogs& dialogs = *m_services.dialogs;
    // records stays alive until the method returns, so the pointers collected into entries remain
    // valid while exportPlaylist runs.
    const std::vector<REntries> records = exportEntries();
    std::vector<const REntries*> entries;
    entries.reserve(records.size());
    for (const REntries& e : records)
        entries.push_back(&e);
    // When there is nothing to export, an error is shown before any save dialog opens.
    if (entries.empty()) {
        dialogs.showError(translate(QString::fromUtf8("Es gibt keine Einträge zum Exportieren.")));
        return;
    }
    const QString path = m_exportFileDialog ? m_exportFileDialog() : chooseExportFile(m_window.widget());
    if (path.isEmpty())
        return;
    int omitted = 0;
    // A negative count means the write failed. omitted receives the number of entries left out,
    // and it is shown on a second line only when it is above zero.
    const int written = exportPlaylist(path, entries, &omitted, nullptr, m_services.browser->exportExtras);
    if (written < 0) {
        dialogs.showError(translate(QStringLiteral("Die Datei konnte nicht geschrieben werden.")));
        return;
    }
    QString text = Format(translate(QString::fromUtf8("%d Einträge exportiert.")), written);
    if (omitted > 0)
        text += QStringLiteral("\n") +
                Format(translate(QString::fromUtf8("ohne Namen oder http/https-Adresse: %d")), omitted);
    dialogs.showInformation(text);
}

} // namespace lumaro
