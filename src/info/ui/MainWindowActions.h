#pragma once

#include "browser/StationLists.h"
#include "catalogue/DataFileImport.h"
#include "guide/ui/frmmEPG.h"
#include "info/InfoActions.h"
#include "info/ui/ImportUi.h"
#include "settings/BuildSettings.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QObject>
#include <QTableView>

#include <functional>
#include <memory>

namespace lumaro {

// The main window's guide, import and information actions, connected to the window's QActions, and the
// dropping of import files on the window. Window is the main window class; it provides catalogue(),
// dialogs(), urlOpener(), http(), session(), localisation(), settings(), browser(), page(Category),
// Str_Translate, openGlobalSplash/closeGlobalSplash, Delay, originalCaption() and action(name) for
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
            auto* tv = w->page(Category::TV);
            if (tv->cbCountries->count() > 0)
                tv->cbCountries->setCurrentIndex(0);
            tv->cbCountriesChange();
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
        info = std::make_unique<InfoActions>(std::move(i));

        connect(w->action(QStringLiteral("actEPG")), &QAction::triggered, this, [this] { actEPGExecute(); });
        connect(w->action(QStringLiteral("actImport")), &QAction::triggered, this,
                [this] { importer->actImportExecute(); });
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
        e.showSplash = [w](QWidget* owner, const QString& caption, const QString& text) {
            w->openGlobalSplash(owner, caption, text);
        };
        e.hideSplash = [w] { w->closeGlobalSplash(); };
        return e;
    }

    void actEPGExecute() {
        Window* w = m_w;
        lumaro::actEPGExecute(guideEnvironment(), w, w->page(Category::TV)->lvStations,
                              [w](int ms) { w->Delay(ms); });
    }

    std::unique_ptr<DataFileImporter> importer;
    std::unique_ptr<InfoActions> info;
    // Replaces the import's file dialog (tests); empty: the platform's dialog.
    std::function<QString()> fileDialog;

private:
    Window* m_w;
};

} // namespace lumaro
