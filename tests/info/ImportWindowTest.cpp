/*
 * Drives the real main window, started against the web service, through its import, export,
 * list-management and information actions, and checks what the user would see: the scripted dialog
 * messages, the TV page's station table and the catalogue's station count. ImportRig builds on
 * ServiceWindow, opens the TV page and replaces the import file dialog with a queue of paths in
 * `chosen`. Dialog answers are queued in the same way in `rig->dialogs.answers`, so each test
 * fills both queues before it triggers an action. Helpers write record files through the external
 * catalogue tool, write raw playlists, and wrap paths as file URLs for drag-and-drop events.
 * Messages pile up across actions in one rig, so later assertions index past the earlier messages.
 */
#include "support/AppTestSupport.h"
#include "support/QtPrinters.h"

#include "catalogue/CatalogueUpdate.h"
#include "catalogue/DataFileImport.h"
#include "catalogue/Playlist.h"
#include "info/InfoActions.h"
#include "info/ui/MainWindowActions.h"
#include "platform/ZipArchiveReader.h"
#include "playback/ui/frmmExternalBrowser.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include "library/ui/LibraryUi.h"

#include <QMessageBox>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// The confirmation shown before a record file is read. Tests compare it exactly, including the
// CRLF pair, so a wording change in the application has to be repeated here.
const QString kQuestion =
    QString::fromUtf8("Der Import externer Daten geschieht auf eigene Gefahr und Verantwortung.\r\n\r\n"
                      "Möchtest Du diese Datendatei wirklich einlesen?");

// An import file made by the catalogue tool from JSON lines; its records' names.
QString buildImportFile(const QString& path, const QStringList& names) {
    QStringList lines;
    // Records are numbered from 1. For example, the second name gets the address ending in
    // /import/2 and the Ident 60002.
    int n = 0;
    // Every address is built on the first configured TV stream marker, so the host comes from the
    // build settings rather than from this file.
    const QString host = BuildSettings::tvStreamMarkers().constFirst();
    for (const QString& name : names) {
        ++n;
        lines << QStringLiteral("{\"Klasse\":\"TV\",\"Kategorie\":\"TV - Testland\",\"Sendername\":\"%1\","
                                "\"Adress\":\"http://%2/import/%3\",\"MediaTyp\":3,\"IsEncrypted\":true,"
                                "\"SystemFlag\":1,\"Ident\":%4}")
                     .arg(name, host)
                     .arg(n)
                     .arg(60000 + n); // identifiers the demo catalogue does not use
    }
    // The JSON lines go to a sibling file named after the target path, and the tool then writes
    // the real import file at the path itself.
    const QString jsonl = path + QStringLiteral(".jsonl");
    QFile f(jsonl);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The trailing newline ends the last record too, so every record is a complete line.
    f.write(lines.join('\n').toUtf8() + "\n");
    f.close();
    QProcess tool;
    tool.start(QStringLiteral(LUMARO_CATALOGUE_TOOL), {"build", jsonl, "-o", path});
    // A run that times out after 20 seconds or exits non-zero yields an empty result. The tool's
    // stderr is logged as a test failure, and the caller's isEmpty assertion then stops the test.
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0) {
        ADD_FAILURE() << tool.readAllStandardError().toStdString();
        return {};
    }
    return path;
}

// Reads column 1 of the TV page's station table from the model the view currently holds. The
// result therefore reflects the current group selection and filter, not the whole catalogue.
QStringList tvNames(TfrmMain& w) {
    QStringList names;
    QAbstractItemModel* m = child<QTableView>(*w.page(Category::TV), "lvStations_TV")->model();
    for (int r = 0; r < m->rowCount(); ++r)
        names << m->index(r, 1).data().toString();
    return names;
}

// A main window started against the web service, with its guide, import and information actions.
struct ImportRig : ServiceWindow {
    // Both pointers are borrowed from the rig's application once start succeeds, and they stay
    // null before that.
    MainWindowActions* actions = nullptr;
    DataFileImporter* importer = nullptr;
    // A queue of paths handed to the import dialog one per call, front first. An empty queue
    // yields an empty path.
    QStringList chosen;

    // This must run before any action is triggered. It returns false if the service window cannot
    // be made or started, and only on success does it switch to the TV page and install the dialog
    // replacement.
    bool start(QStringList languages = {"de-DE"}) {
        if (!makeWithService(std::move(languages)))
            return false;
        TfrmMain& w = *rig->window;
        if (!startUp(w))
            return false;
        w.btnGoto_TVClick();
        actions = &rig->app->actions();
        // takeFirst consumes the path, so a second import without refilling `chosen` receives an
        // empty string.
        actions->setImportFileDialog([this] { return chosen.isEmpty() ? QString() : chosen.takeFirst(); });
        importer = &actions->importer();
        return true;
    }
    TfrmMain& w() { return *rig->window; }
};

TEST(ImportWindow, ToolMadeFileImportsByMenuAndSurvivesACatalogueUpdate) {
    ImportRig r;
    ASSERT_TRUE(r.start()) << "the window did not start against lumaro-webservice";
    // The baseline count lets the test check growth without depending on how large the demo
    // catalogue is.
    const std::size_t before = r.w().catalogue().stations().size();
    const QString file =
        buildImportFile(r.rig->dir.filePath("eigene.lmrdatafile"), {"Testsender Eins", "Testsender Zwei"});
    ASSERT_FALSE(file.isEmpty());
    r.chosen = {file};
    // A single yes, for the single question the import is expected to ask.
    r.rig->dialogs.answers = {true};
    r.w().action("actImport")->trigger();

    ASSERT_EQ(r.rig->dialogs.messages.size(), 2u);
    EXPECT_EQ(r.rig->dialogs.messages[0].text, kQuestion);
    EXPECT_EQ(r.rig->dialogs.messages[1].kind, "information");
    EXPECT_EQ(r.rig->dialogs.messages[1].text, "Die Datei wurde importiert.");
    // No splash may remain once the import has finished.
    EXPECT_TRUE(!r.w().globalSplash());
    EXPECT_EQ(r.w().catalogue().stations().size(), before + 2);
    // The TV list shows its first item: all TV entries, the new ones among them.
    EXPECT_EQ(child<QComboBox>(*r.w().page(Category::TV), "cbCountries_TV")->currentIndex(), 0);
    const QStringList shown = tvNames(r.w());
    EXPECT_TRUE(shown.contains("Testsender Eins"));
    EXPECT_TRUE(shown.contains("Testsender Zwei"));

    // The service's catalogue is newer than the file: the update replaces the catalogue and keeps the
    // user's own entries.
    const QString dataFile = r.w().catalogue().dataFile();
    {
        QFile f(dataFile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Back-dating the data file to 2001 makes the local catalogue older than the service's,
        // which is what leads the update to replace it.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(12, 0), QTimeZone::utc()),
                                  QFileDevice::FileModificationTime));
    }
    ZipArchiveReader zip;
    CatalogueUpdateOutcome outcome{};
    CurlHttpClient http;
    CheckDataUpdates(r.w().catalogue(), http, zip,
                     r.w().session().BuildScriptURL(QStringLiteral("lumaro_updatedatafile2")), {}, &outcome);
    EXPECT_EQ(outcome, CatalogueUpdateOutcome::Merged);
    // The list is reloaded so the loop checks what the merge stored on disk.
    ASSERT_TRUE(r.w().catalogue().LoadStationList());
    int own = 0;
    for (const REntries& e : r.w().catalogue().stations()) {
        const QString name = fieldText(e.Sendername);
        if (name.startsWith("Testsender")) {
            ++own;
            // The import file gave each record SystemFlag 1, yet after the merge the user's
            // entries are expected with flag 0 and a non-zero Ident.
            EXPECT_EQ(e.SystemFlag, 0);
            EXPECT_NE(e.Ident, 0);
            // The file marked every record IsEncrypted, but in memory the address must be readable
            // text.
            EXPECT_TRUE(fieldText(e.Adress).contains("/import/")) << "stored plain in memory";
        }
    }
    EXPECT_EQ(own, 2);
}

// The returned object is new and belongs to the caller, which is why the tests hold it in a
// unique_ptr for as long as the events use it. Each path becomes a local file URL, in the order
// given.
QMimeData* filesMime(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// Two files are dropped together. Only the file whose import extension is written in capitals
// passes the question and is imported, while the .dat file ends in an error message, and a
// text-only drag is refused.
TEST(ImportWindow, DroppedFilesAreImportedOneByOne) {
    ImportRig r;
    ASSERT_TRUE(r.start()) << "the window did not start against lumaro-webservice";
    EXPECT_TRUE(r.w().acceptDrops());
    const std::size_t before = r.w().catalogue().stations().size();
    const QString upper = buildImportFile(r.rig->dir.filePath("GROSS.LMRDATAFILE"), {"Testsender Drei"});
    const QString other = buildImportFile(r.rig->dir.filePath("anders.dat"), {"Testsender Vier"});
    ASSERT_FALSE(upper.isEmpty());
    ASSERT_FALSE(other.isEmpty());

    // A drag of text is left to the window.
    QMimeData text;
    text.setText("hallo");
    // A drag that carries only text, with no URLs.
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&r.w(), &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());

    std::unique_ptr<QMimeData> mime(filesMime({upper, other}));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(10, 10), actions, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&r.w(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // When copy, move and link are all offered, the window picks link for file drags, both on
    // enter and on move.
    EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
    QDragMoveEvent move(QPoint(20, 20), actions, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&r.w(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::LinkAction);
    // Two yes answers are queued, but the assertions below show that only the first file leads to
    // a question.
    r.rig->dialogs.answers = {true, true};
    QDropEvent drop(QPointF(20, 20), actions, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&r.w(), &drop);

    // The file with the import extension (in capitals) asks and is imported; the other one is neither a
    // record file nor a playlist and only gets its message.
    ASSERT_EQ(r.rig->dialogs.messages.size(), 3u);
    EXPECT_EQ(r.rig->dialogs.messages[0].text, kQuestion);
    EXPECT_EQ(r.rig->dialogs.messages[1].text, "Die Datei wurde importiert.");
    EXPECT_EQ(r.rig->dialogs.messages[2].kind, "error");
    EXPECT_EQ(r.rig->dialogs.messages[2].text,
              "Die Datei ist weder eine Playlist (M3U) noch eine Datendatei.");
    // Only the single record of the upper-case file reaches the catalogue.
    EXPECT_EQ(r.w().catalogue().stations().size(), before + 1);
    EXPECT_TRUE(tvNames(r.w()).contains("Testsender Drei"));
    // The importer's pending drop file name is cleared once the drop has been handled.
    EXPECT_TRUE(r.importer->FDragDropFilename.isEmpty());
}

// Returns the path only if the file opened and every byte was written, and an empty string
// otherwise, which callers assert against.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// A playlist comes in by the menu and by a drop, lands in the TV list with its summary, and the TV page's
// list of its group exports to a playlist that imports back to the same entries.
TEST(ImportWindow, PlaylistsByMenuAndDropExportBack) {
    ImportRig r;
    ASSERT_TRUE(r.start()) << "the window did not start against lumaro-webservice";
    // This differs from kQuestion only in naming a playlist instead of a data file.
    const QString question =
        QString::fromUtf8("Der Import externer Daten geschieht auf eigene Gefahr und Verantwortung.\r\n\r\n"
                          "Möchtest Du diese Playlist wirklich einlesen?");
    // Three entries in the group "Meine Sender". The third address is not http or https, so the
    // summary reports 2 taken over and 1 skipped, and the catalogue grows by 2.
    const QString first =
        writeFile(r.rig->dir.filePath("eigene.m3u"),
                  "#EXTM3U\n"
                  "#EXTINF:-1 tvg-id=\"eins\" group-title=\"Meine Sender\",Eigener Sender Eins\n"
                  "https://streams.example/eins/index.m3u8\n"
                  "#EXTINF:-1 group-title=\"Meine Sender\",Eigener Sender Zwei\n"
                  "http://streams.example/zwei.mp4\n"
                  "#EXTINF:-1 group-title=\"Meine Sender\",Falle\n"
                  "javascript:alert(1)\n");
    ASSERT_FALSE(first.isEmpty());
    const std::size_t before = r.w().catalogue().stations().size();
    r.chosen = {first};
    r.rig->dialogs.answers = {true};
    r.w().action("actImport")->trigger();
    ASSERT_EQ(r.rig->dialogs.messages.size(), 2u);
    EXPECT_EQ(r.rig->dialogs.messages[0].text, question);
    EXPECT_EQ(r.rig->dialogs.messages[1].kind, "information");
    EXPECT_EQ(r.rig->dialogs.messages[1].text,
              QString::fromUtf8("2 Sender übernommen, 1 übersprungen.\nAdresse nicht http/https: 1"));
    EXPECT_EQ(r.w().catalogue().stations().size(), before + 2);
    QStringList shown = tvNames(r.w());
    EXPECT_TRUE(shown.contains("Eigener Sender Eins"));
    EXPECT_TRUE(shown.contains("Eigener Sender Zwei"));

    // CRLF line endings and no group title. "Doppelt" repeats the first playlist's first address,
    // with its scheme and host in capitals.
    const QString second =
        writeFile(r.rig->dir.filePath("Zweite Liste.m3u8"),
                  "#EXTM3U\r\n#EXTINF:-1,Eigener Sender Drei\r\nhttps://other.example/drei\r\n"
                  "#EXTINF:-1,Doppelt\r\nHTTPS://STREAMS.example/eins/index.m3u8\r\n");
    ASSERT_FALSE(second.isEmpty());
    std::unique_ptr<QMimeData> mime(filesMime({second}));
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(10, 10), actions, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&r.w(), &enter);
    // A dropped playlist becomes a list of its own, without a question; its summary is a note that does not
    // block.
    QDropEvent drop(QPointF(20, 20), actions, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&r.w(), &drop);
    // The drop adds nothing to the scripted dialogs, so the count is unchanged from the menu
    // import.
    ASSERT_EQ(r.rig->dialogs.messages.size(), 2u);
    auto* note = r.w().findChild<QMessageBox*>(QStringLiteral("libraryNote"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isModal());
    // The list counts both of its entries as new. The catalogue, however, grows by only one, from
    // before+2 to before+3, because the address differing only in case is already stored.
    EXPECT_EQ(note->text(), QString::fromUtf8("Zweite Liste: 2 Sender, 2 neu, 0 entfernt, 0 übersprungen."));
    auto* libraryUi = r.w().findChild<LibraryUi*>(QStringLiteral("libraryUi"));
    ASSERT_TRUE(libraryUi);
    ASSERT_EQ(libraryUi->library().sources().size(), 1u);
    EXPECT_EQ(libraryUi->library().sources()[0].channelCount, 2);
    EXPECT_TRUE(tvNames(r.w()).contains("Eigener Sender Drei"));
    EXPECT_EQ(r.w().catalogue().stations().size(), before + 3);

    // The TV page lists the group "Meine Sender"; that list is exported.
    CategoryPage* tv = r.w().page(Category::TV);
    // The group combo is refilled so that it includes the group brought in by the first playlist.
    tv->ShowCountries();
    const int group = child<QComboBox>(*tv, "cbCountries_TV")->findText("Meine Sender");
    ASSERT_GE(group, 0);
    child<QComboBox>(*tv, "cbCountries_TV")->setCurrentIndex(group);
    // The change handler is invoked directly after the selection, before the table is read.
    tv->cbCountriesChange();
    // Only the first playlist's two entries remain, because "Eigener Sender Drei" carries no
    // group.
    ASSERT_EQ(tvNames(r.w()), QStringList({"Eigener Sender Eins", "Eigener Sender Zwei"}));
    const QString exported = r.rig->dir.filePath("export.m3u");
    // The export dialog is replaced so that the file lands in the rig's directory.
    r.actions->setExportFileDialog([&] { return exported; });
    r.w().action("actExport")->trigger();
    ASSERT_EQ(r.rig->dialogs.messages.size(), 3u);
    EXPECT_EQ(r.rig->dialogs.messages[2].kind, "information");
    EXPECT_EQ(r.rig->dialogs.messages[2].text, QString::fromUtf8("2 Einträge exportiert."));

    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The export is re-imported into a separate, fresh catalogue, using "export" as the fallback
    // group. All exported entries must be added.
    StationCatalogue fresh(r.rig->dir.filePath("fresh.dat"));
    PlaylistImportOptions options;
    options.fallbackGroup = QStringLiteral("export");
    ASSERT_EQ(appendPlaylist(fresh, parsePlaylist(f.readAll(), true).entries, options).added, 2);
    const StationList& catalogue = r.w().catalogue().stations();
    // Each re-imported entry is matched to the live catalogue by address. Name, category, class,
    // player and media type must then survive the round trip.
    for (const REntries& back : fresh.stations()) {
        const auto same = std::find_if(catalogue.begin(), catalogue.end(), [&](const REntries& e) {
            return fieldText(e.Adress) == fieldText(back.Adress);
        });
        ASSERT_NE(same, catalogue.end()) << fieldText(back.Adress).toStdString();
        EXPECT_EQ(fieldText(back.Sendername), fieldText(same->Sendername));
        EXPECT_EQ(fieldText(back.Kategorie), fieldText(same->Kategorie));
        EXPECT_EQ(fieldText(back.Klasse), fieldText(same->Klasse));
        EXPECT_EQ(back.Player, same->Player);
        EXPECT_EQ(back.MediaTyp, same->MediaTyp);
    }
}

TEST(ImportWindow, ListsAddedAndManagedFromTheStationsMenu) {
    ImportRig r;
    ASSERT_TRUE(r.start()) << "the window did not start against lumaro-webservice";
    const QString file = writeFile(r.rig->dir.filePath("Menuliste.m3u"),
                                   "#EXTM3U\n#EXTINF:-1 group-title=\"Aus dem Menü\",Καλημέρα TV\n"
                                   "https://streams.example/kalimera/index.m3u8\n");
    ASSERT_FALSE(file.isEmpty());

    // "Liste hinzufügen …": the address typed into the dialog, then "Hinzufügen".
    QAction* add = r.w().findChild<QAction*>(QStringLiteral("actAddList"));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), QString::fromUtf8("Liste hinzufügen …"));
    add->trigger();
    auto* dialog = r.w().findChild<QDialog*>(QStringLiteral("dlgAddList"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // The path is typed key by key into the address field, as a user would type it.
    QTest::keyClicks(child<QLineEdit>(*dialog, "edtListAddress"), file);
    auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), QString::fromUtf8("Hinzufügen"));
    QTest::mouseClick(ok, Qt::LeftButton);
    auto* libraryUi = r.w().findChild<LibraryUi*>(QStringLiteral("libraryUi"));
    ASSERT_TRUE(libraryUi);
    // The list is loaded asynchronously, so the test polls for up to 10 seconds for the source and
    // then for the table row.
    ASSERT_TRUE(waitFor([&] { return libraryUi->library().sources().size() == std::size_t(1); }, 10000));
    ASSERT_TRUE(waitFor([&] { return tvNames(r.w()).contains(QString::fromUtf8("Καλημέρα TV")); }, 10000));
    // The filter finds the full name without its accent and in capitals.
    for (const char* typed : {"καλημερα", "ΚΑΛΗΜΈΡΑ T"}) {
        auto* filter = child<QLineEdit>(*r.w().page(Category::TV), "edFilter_TV");
        filter->setText(QString::fromUtf8(typed));
        EXPECT_EQ(tvNames(r.w()), QStringList{QString::fromUtf8("Καλημέρα TV")}) << typed;
    }
    // The filter is cleared so the table is unfiltered for whatever runs next.
    child<QLineEdit>(*r.w().page(Category::TV), "edFilter_TV")->clear();

    // "Listen verwalten …" lists it with its channel count.
    QAction* manage = r.w().findChild<QAction*>(QStringLiteral("actManageLists"));
    ASSERT_TRUE(manage);
    manage->trigger();
    auto* table = r.w().findChild<QTableWidget*>(QStringLiteral("tblLists"));
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 1);
    // Column 2 of the management table holds the channel count, which is 1 here.
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("1"));
}

TEST(InfoWindow, AboutTextAndHelpCaptionOfTheMainWindow) {
    // The help caption of each language also selects which manual the last check expects.
    for (const auto& [language, help] : {std::pair{"de-DE", "Hilfe"}, std::pair{"en-GB", "Help"}}) {
        ImportRig r;
        ASSERT_TRUE(r.start({language})) << "the window did not start against lumaro-webservice";
        TfrmMain& w = r.w();
        w.action("actAbout")->trigger();
        ASSERT_EQ(r.rig->dialogs.messages.size(), 1u);
        EXPECT_EQ(r.rig->dialogs.messages[0].kind, "information");
        EXPECT_EQ(r.rig->dialogs.messages[0].text,
                  "Lumaro @ Mac v11.16.11.26\r\n\r\n" + BuildSettings::copyrightLine())
            << language;

        // Help opens the external window (modal, without a nested event loop) with the help page and the
        // caption.
        QString goUrl, goName, shownCaption;
        bool navButtons = false;
        // The help window is modal, so a 50 ms timer inspects it from within the event loop. The
        // timer records the address, name and back-button state, and it closes the window only
        // once the title equals the name.
        QTimer driver;
        driver.setInterval(50);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* ext = qobject_cast<TfrmExternalBrowser*>(QApplication::activeModalWidget());
            if (!ext)
                return;
            goUrl = ext->goURL();
            goName = ext->goName();
            navButtons = !child<QPushButton>(*ext, "btnBrowser_Back")->isHidden();
            // The values read above are re-read on every tick until the caption appears.
            if (ext->windowTitle() != goName)
                return; // not shown yet
            shownCaption = ext->windowTitle();
            driver.stop();
            ext->reject();
        });
        driver.start();
        // As a fallback, any still-open external window is closed after 20 seconds, so that the
        // trigger returns even if the driver never sees the caption.
        QTimer::singleShot(20000, [&] {
            if (auto* ext = qobject_cast<TfrmExternalBrowser*>(QApplication::activeModalWidget()))
                ext->reject();
        });
        w.action("actHelp")->trigger();
        ASSERT_TRUE(waitFor([&] { return !shownCaption.isEmpty(); }, 20000));
        driver.stop();
        EXPECT_TRUE(goUrl.contains("action=lumaro_help")) << goUrl.toStdString();
        // The help address must carry the current session id.
        EXPECT_TRUE(goUrl.contains("sid=" + w.session().mySessionID()));
        EXPECT_EQ(goName, w.windowTitle() + " - " + help);
        EXPECT_EQ(shownCaption, goName);
        EXPECT_TRUE(navButtons);

        w.action("actHomepage")->trigger();
        ASSERT_FALSE(r.rig->opener.opened.isEmpty());
        EXPECT_TRUE(r.rig->opener.opened.last().contains("action=lumaro_homepage"));

        // The manual of the working language.
        w.action("actHelpFile")->trigger();
        // German expects LumaroMac.pdf and English expects LumaroMac-en.pdf, both in the program
        // directory.
        EXPECT_EQ(r.rig->opener.opened.last(),
                  QStringLiteral(LUMARO_PROGRAM_DIR) +
                      (help == QLatin1String("Hilfe") ? "/LumaroMac.pdf" : "/LumaroMac-en.pdf"));
    }
}

} // namespace
