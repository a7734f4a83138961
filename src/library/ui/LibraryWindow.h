#pragma once

#include "library/ui/LibraryUi.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumaro {

// Attaches the user's lists to the main window. Window provides menuBar() (QMainWindow), dialogs(), http(),
// catalogue(), browser(), settings(), page(Category), AppStarted(), Str_Translate and the started() signal;
// the import actions (object "mainWindowActions") are created before. The library lies beside the
// catalogue file.
template <class Window, class Importer>
LibraryUi* attachLibraryUi(Window* w, Importer* importer) {
    LibraryUi::Services s;
    s.window = w;
    s.dialogs = &w->dialogs();
    s.http = &w->http();
    s.catalogue = &w->catalogue();
    s.browser = &w->browser();
    s.importer = importer;
    s.libraryPath =
        QFileInfo(w->settings().DataFile()).dir().filePath(QStringLiteral("lumaro-library.sqlite"));
    s.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    s.translate = [w](const QString& t) { return w->Str_Translate(t); };
    s.listsChanged = [w] {
        w->browser().invalidateIndex();
        if (w->AppStarted())
            w->page(Category::TV)->selectCountry(0);
    };
    auto* ui = new LibraryUi(std::move(s), w);
    QObject::connect(w, &Window::started, ui, &LibraryUi::started);
    return ui;
}

} // namespace lumaro
