#pragma once

#include "catalogue/DataFileImport.h"
#include "common/Category.h"
#include "guide/ui/frmmEPG.h"
#include "info/InfoActions.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QWidget;

namespace lumaro {

class CatalogueBrowser;
class CategoryPage;
class Clock;
class Dialogs;
class HttpRequester;
class Localisation;
class ServerSession;
class SettingsStore;
class StationCatalogue;
class UrlOpener;
class ImportDropFilter;
struct REntries;

// What the main window's actions need of the window itself.
class ActionsWindow {
public:
    // Parent of the file dialogs and the guide, target of dropped files; its caption is the splash's.
    virtual QWidget* widget() = 0;
    virtual CategoryPage* page(Category c) const = 0;
    // The category page shown; nullptr on the start page.
    virtual CategoryPage* currentPage() const = 0;
    // The window's menu command by object name (actEPG, actImport, actExport, actAbout, actHelp,
    // actHelpFile, actHomepage, actSettings).
    virtual QAction* action(const QString& objectName) const = 0;
    virtual void openGlobalSplash(QWidget* owner, const QString& caption, const QString& text) = 0;
    virtual void closeGlobalSplash() = 0;
    // The window's designed caption (without the version the start-up adds).
    virtual QString originalCaption() const = 0;

protected:
    ~ActionsWindow() = default;
};

// The services the actions work with; every pointer must be set and outlive the actions.
struct MainWindowActionsServices {
    StationCatalogue* catalogue = nullptr;
    CatalogueBrowser* browser = nullptr;
    ServerSession* session = nullptr;
    Localisation* localisation = nullptr;
    SettingsStore* settings = nullptr;
    Dialogs* dialogs = nullptr;
    UrlOpener* urlOpener = nullptr;
    HttpRequester* http = nullptr;
    const Clock* clock = nullptr;
    // The programmes of the user's lists at a moment (the guide shows them beside the service's answer).
    std::function<std::vector<OwnProgramme>(qint64 moment)> ownProgrammes;
    // Shows the external player window with an address and a caption and its navigation buttons on.
    std::function<void(const QString& address, const QString& caption)> showExternalWindow;
};

// The main window's guide, import, export and information commands, connected to the window's actions,
// and the import of files dropped on the window or named on the command line.
class MainWindowActions : public QObject {
    Q_OBJECT
public:
    MainWindowActions(ActionsWindow& window, MainWindowActionsServices services);
    ~MainWindowActions() override;

    // "Fernsehprogramm": the guide over the TV page's list.
    void actEPGExecute();
    // "Exportieren …": the list as an M3U playlist, with one message for the result.
    void actExportExecute();
    // Imports files as if they had been dropped on the window, one after the other.
    void importFiles(const QStringList& fileNames);

    // The entries the export writes: the shown category page's current list, or on the start page every
    // favourite, in catalogue order.
    std::vector<REntries> exportEntries() const;
    GuideEnvironment guideEnvironment() const;
    DataFileImporter& importer() { return *m_importer; }

    // Replace the import's file dialog and the export's save dialog (tests); empty: the platform's.
    void setImportFileDialog(std::function<QString()> dialog) { m_importFileDialog = std::move(dialog); }
    void setExportFileDialog(std::function<QString()> dialog) { m_exportFileDialog = std::move(dialog); }

private:
    QString translate(const QString& text) const;

    ActionsWindow& m_window;
    MainWindowActionsServices m_services;
    std::unique_ptr<DataFileImporter> m_importer;
    std::unique_ptr<InfoActions> m_info;
    std::function<QString()> m_importFileDialog;
    std::function<QString()> m_exportFileDialog;
    QPointer<ImportDropFilter> m_dropFilter;
};

} // namespace lumaro
