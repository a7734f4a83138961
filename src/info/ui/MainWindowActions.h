#pragma once

#include "browser/StationLists.h"
#include "browser/ui/CategoryPage.h"
#include "catalogue/DataFileImport.h"
#include "catalogue/Playlist.h"
#include "common/Helpers.h"
#include "guide/ui/frmmEPG.h"
#include "info/InfoActions.h"
#include "info/ui/ImportUi.h"
#include "settings/BuildSettings.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QStackedWidget>
#include <QTableView>

#include <functional>
#include <memory>

namespace lumaro {

// The main window's guide, import and information actions, connected to the window's QActions, and the
// dropping of import files on the window. Window is the main window class; it provides catalogue(),
// dialogs(), urlOpener(), http(), session(), localisation(), settings(), browser(), page(Category),
// Str_Translate, openGlobalSplash/closeGlobalSplash, originalCaption() and action(name) for
// actEPG, actImport, actAbout, actHelp, actHelpFile, actHomepage and actSettings. Owned by the
// window.
template <class Window>
class MainWindowActions : public QObject {
public:
    // showExternalWindow shows the external player window modally with an address and a caption and its
    // navigation buttons on.
    MainWindowActions(Window* w,
                      std::function<void(const QString& GoURL, const QString& GoName)> showExternalWindow)
        : QObject(w), m_w(w) {
        setObjectName(QStringLiteral("mainWindowActions"));
        DataFileImporter::Services s;
        s.catalogue = &w->catalogue();
        s.dialogs = &w->dialogs();
        s.translate = [w](const QString& t) { return w->Str_Translate(t); };
        s.chooseFile = [this] { return fileDialog ? fileDialog() : chooseImportFile(m_w); };
        s.showSplash = [w](const QString& text) { w->openGlobalSplash(w, w->windowTitle(), text); };
        s.hideSplash = [w] { w->closeGlobalSplash(); };
        s.catalogueReloaded = [w] {
            w->browser().invalidateIndex();
            w->page(Category::TV)->selectCountry(0);
        };
        importer = std::make_unique<DataFileImporter>(std::move(s));

        InfoActions::Services i;
        i.dialogs = &w->dialogs();
        i.urlOpener = &w->urlOpener();
        i.buildScriptURL = [w](const QString& a) { return w->session().BuildScriptURL(a); };
        i.executablePath = w->settings().locations().executablePath;
        i.version = BuildSettings::programVersion();
        i.copyrightLine = BuildSettings::copyrightLine();
        i.originalCaption = [w] { return w->originalCaption(); };
        i.mainCaption = [w] { return w->windowTitle(); };
        i.helpCaption = [w] { return w->action(QStringLiteral("actHelp"))->text(); };
        i.settingsCaption = [w] { return w->action(QStringLiteral("actSettings"))->text(); };
        i.showExternalWindow = std::move(showExternalWindow);
        i.translate = [w](const QString& t) { return w->Str_Translate(t); };
        i.workingLanguage = [w] { return w->localisation().GetWorkingLanguage(); };
        info = std::make_unique<InfoActions>(std::move(i));

        connect(w->action(QStringLiteral("actEPG")), &QAction::triggered, this, [this] { actEPGExecute(); });
        connect(w->action(QStringLiteral("actImport")), &QAction::triggered, this,
                [this] { importer->actImportExecute(); });
        connect(w->action(QStringLiteral("actExport")), &QAction::triggered, this,
                [this] { actExportExecute(); });
        connect(w->action(QStringLiteral("actAbout")), &QAction::triggered, this,
                [this] { info->actAboutExecute(); });
        connect(w->action(QStringLiteral("actHelp")), &QAction::triggered, this,
                [this] { info->actHelpExecute(); });
        connect(w->action(QStringLiteral("actHelpFile")), &QAction::triggered, this,
                [this] { info->actHelpFileExecute(); });
        connect(w->action(QStringLiteral("actHomepage")), &QAction::triggered, this,
                [this] { info->actHomepageExecute(); });
        connect(w->action(QStringLiteral("actSettings")), &QAction::triggered, this,
                [this] { info->actSettingsExecute(); });
        // Each dropped file runs the import action's handler on that file.
        new ImportDropFilter(w, importer.get());
    }

    GuideEnvironment guideEnvironment() const {
        Window* w = m_w;
        GuideEnvironment e;
        e.http = &w->http();
        e.buildScriptURL = [w](const QString& a) { return w->session().BuildScriptURL(a); };
        e.stations = [w]() -> const StationList& { return w->catalogue().stations(); };
        e.localisation = &w->localisation();
        e.settings = &w->settings();
        e.dialogs = &w->dialogs();
        e.clock = &w->clock();
        e.showSplash = [w](QWidget* owner, const QString& caption, const QString& text) {
            w->openGlobalSplash(owner, caption, text);
        };
        e.hideSplash = [w] { w->closeGlobalSplash(); };
        return e;
    }

    void actEPGExecute() {
        Window* w = m_w;
        lumaro::actEPGExecute(guideEnvironment(), w, w->page(Category::TV)->stationView(),
                              [w] { w->page(Category::TV)->ShowAllStations(); });
    }

    // The entries the export writes: the shown category page's current list, or on the start page every
    // favourite, in catalogue order.
    std::vector<const REntries*> exportEntries() const {
        Window* w = m_w;
        const StationList& list = w->catalogue().stations();
        std::vector<const REntries*> out;
        CategoryPage* page = w->currentPage();
        if (!page) {
            for (const REntries& e : list)
                if (e.Favorite && !e.DeleteFlag)
                    out.push_back(&e);
            return out;
        }
        QHash<int, const REntries*> byIdent;
        byIdent.reserve(qsizetype(list.size()));
        for (const REntries& e : list)
            byIdent.insert(int(e.Ident), &e);
        const StationTableModel* model = page->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (const REntries* e = byIdent.value(model->ident(row)))
                out.push_back(e);
        return out;
    }

    // "Exportieren …": the list as an M3U playlist, with one message for the result.
    void actExportExecute() {
        Window* w = m_w;
        const std::vector<const REntries*> entries = exportEntries();
        if (entries.empty()) {
            w->dialogs().showError(
                w->Str_Translate(QString::fromUtf8("Es gibt keine Einträge zum Exportieren.")));
            return;
        }
        const QString path = exportFileDialog ? exportFileDialog() : chooseExportFile(w);
        if (path.isEmpty())
            return;
        int omitted = 0;
        const int written = exportPlaylist(path, entries, &omitted, nullptr, w->browser().exportExtras);
        if (written < 0) {
            w->dialogs().showError(
                w->Str_Translate(QStringLiteral("Die Datei konnte nicht geschrieben werden.")));
            return;
        }
        QString text = Format(w->Str_Translate(QString::fromUtf8("%d Einträge exportiert.")), written);
        if (omitted > 0)
            text += QStringLiteral("\n") +
                    Format(w->Str_Translate(QString::fromUtf8("ohne Namen oder http/https-Adresse: %d")),
                           omitted);
        w->dialogs().showInformation(text);
    }

    std::unique_ptr<DataFileImporter> importer;
    std::unique_ptr<InfoActions> info;
    // Replaces the import's file dialog (tests); empty: the platform's dialog.
    std::function<QString()> fileDialog;
    // Replaces the export's save dialog (tests).
    std::function<QString()> exportFileDialog;

private:
    Window* m_w;
};

} // namespace lumaro
