/*
 * GUI tests of the main window's list features, each run against a window and web service made by
 * the ServiceWindow rig. The ListsWindow fixture reaches the TV page through small helpers: it
 * reads row names from the page's model, picks entries of the country box, and opens the station
 * menu with synthetic context-menu events before clicking its actions. ListServer serves an M3U
 * over HTTP whose content the test can change between requests. The first test covers the station
 * menu, favourite order, hiding, recently watched and what survives a restart. The second covers a
 * dropped link, refreshing lists, and removing a list behind a confirmation.
 */
#include "support/AppTestSupport.h"

#include "library/ui/LibraryUi.h"
#include "support/HttpTestServer.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Returns the path on success and an empty string when the file cannot be opened or not every byte
// is written, so callers only need to check isEmpty().
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// A playlist server whose /list.m3u answers what the test set last.
struct ListServer {
    // The route is registered in the HttpTestServer's setup callback, and each request copies the
    // current body under the mutex. That lets the server thread answer while the test thread swaps
    // the list through answer().
    ListServer()
        : http([this](httplib::Server& server) {
              server.Get("/list.m3u", [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mutex);
                  res.set_content(body, "audio/x-mpegurl");
              });
          }) {}
    // Only requests made after this call see the new list; a refresh must be triggered after it.
    void answer(const std::string& list) {
        std::lock_guard lock(mutex);
        body = list;
    }
    QString url() const { return http.url(QStringLiteral("/list.m3u")); }

    // Guards body, which the test thread writes and the server's handler thread reads.
    std::mutex mutex;
    std::string body;
    // Last: it stops serving before the members its handlers use are gone.
    test::HttpTestServer http;
};

// A main window on the (offscreen) screen against a service of its own; it can be closed and started
// again on the same home folder.
class ListsWindow : public ::testing::Test, protected ServiceWindow {
protected:
    // A fatal failure here skips the test body, so start() never runs against a window that was
    // not made.
    void SetUp() override {
        ASSERT_TRUE(makeWithService()) << "lumaro-webservice did not start";
        start();
    }
    // Starts the window made and shows it active.
    void start() {
        ASSERT_TRUE(startUp(w()));
        // Runs pending deleteLater() deletions so that objects dropped during start-up no longer
        // turn up in findChild lookups.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w().show();
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    // Closes the program as its window does (the shutdown saves what it keeps) and starts it again.
    void restart() {
        // HandleExit runs the callback once the shutdown is through; the rig is rebuilt only after
        // that, within 20 s.
        bool done = false;
        w().HandleExit(true, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }, 20000));
        // Drops the running program before make() builds a new one on the same home folder.
        rig->app.reset();
        rig->make();
        start();
    }

    // Valid only between rig->make() and the next reset, so restart() re-reads it after
    // rebuilding.
    TfrmMain& w() { return *rig->window; }
    // Dereferences the lookup unchecked, so a window without the "libraryUi" child would crash
    // here.
    LibraryUi& lists() { return *w().findChild<LibraryUi*>(QStringLiteral("libraryUi")); }
    CategoryPage* tv() { return w().page(Category::TV); }
    QTableView* table() { return child<QTableView>(*tv(), "lvStations_TV"); }
    QAction* action(const char* name) {
        auto* a = w().findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Row names in model order, so the result follows the country shown, the sort and whether
    // hidden rows are listed.
    QStringList names() {
        QStringList out;
        for (int r = 0; r < tv()->model()->rowCount(); ++r)
            out << tv()->model()->name(r);
        return out;
    }
    // Narrows the rows to the test's own channels, because the demo catalogue adds stations of its
    // own.
    QStringList namesStartingWith(const QString& prefix) {
        QStringList out;
        for (const QString& n : names())
            if (n.startsWith(prefix))
                out << n;
        return out;
    }
    // Returns -1 when absent and the first match when a name repeats, as the two "Kanal Eins" in
    // "Alle Sender" do.
    int rowOf(const QString& name) { return int(names().indexOf(name)); }
    QStringList countries() {
        QStringList out;
        for (int i = 0; i < tv()->countryCount(); ++i)
            out << tv()->countryText(i);
        return out;
    }
    void showCountry(const QString& text) {
        const int i = int(countries().indexOf(text));
        ASSERT_GE(i, 0) << text.toStdString();
        auto* box = child<QComboBox>(*tv(), "cbCountries_TV");
        box->setCurrentIndex(i);
        // setCurrentIndex alone emits only currentIndexChanged; the page reacts to activated,
        // which Qt otherwise sends only for a user's choice.
        emit box->activated(i); // as a choice in the box
    }
    // A right click on a row: the station menu opens; nullptr when it did not.
    QMenu* openMenu(const QString& name) {
        const int row = rowOf(name);
        EXPECT_GE(row, 0) << name.toStdString();
        if (row < 0)
            return nullptr;
        // Column 1 holds the name cell; its centre is used both as the local position and, through
        // the viewport, as the global position.
        const QRect cell = table()->visualRect(tv()->model()->index(row, 1));
        QContextMenuEvent ev(QContextMenuEvent::Mouse, cell.center(),
                             table()->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(table()->viewport(), &ev);
        // The menu comes from LibraryUi, not from the event; a null result or a menu that is never
        // exposed yields nullptr for the caller to assert on.
        QMenu* menu = lists().stationMenu();
        if (!menu || !QTest::qWaitForWindowExposed(menu))
            return nullptr;
        return menu;
    }
    // Opens the station menu of a row and clicks one of its entries.
    void choose(const QString& name, const char* actionName) {
        QMenu* menu = openMenu(name);
        ASSERT_TRUE(menu) << name.toStdString();
        QAction* a = menu->findChild<QAction*>(QString::fromLatin1(actionName));
        ASSERT_TRUE(a) << actionName;
        // Clicks the centre of the action's own rectangle inside the menu, as a mouse user would.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        // Waits up to 2 s for the menu to hide, so the action's effect has been applied before the
        // caller goes on.
        ASSERT_TRUE(waitFor([&] { return !menu || !menu->isVisible(); }, 2000));
    }
    QMessageBox* lastNote() {
        const QList<QMessageBox*> notes = w().findChildren<QMessageBox*>(QStringLiteral("libraryNote"));
        // nullptr when no note exists; otherwise the last one in findChildren order.
        return notes.isEmpty() ? nullptr : notes.last();
    }
};

} // namespace

TEST_F(ListsWindow, StationMenuHiddenRecentlyWatchedAndFavouriteOrderSurviveARestart) {
    // Two entries carry a tvg-id and the third has none; all three share the group "Meine Liste",
    // which becomes an entry of the country box.
    const QString file = writeFile(rig->dir.filePath("Meine.m3u"),
                                   "#EXTM3U\n"
                                   "#EXTINF:-1 tvg-id=\"eins.de\" group-title=\"Meine Liste\",Kanal Eins\n"
                                   "https://streams.example/eins.m3u8\n"
                                   "#EXTINF:-1 tvg-id=\"zwei.de\" group-title=\"Meine Liste\",Kanal Zwei\n"
                                   "https://streams.example/zwei.m3u8\n"
                                   "#EXTINF:-1 group-title=\"Meine Liste\",Kanal Drei\n"
                                   "https://streams.example/drei.m3u8\n");
    ASSERT_FALSE(file.isEmpty());
    lists().openNamed({file});
    w().btnGoto_TVClick();
    // The demo catalogue has a "Kanal Eins" of its own; "Alle Sender" lists both.
    ASSERT_TRUE(waitFor([&] { return countries().contains("Meine Liste"); }, 10000))
        << countries().join(", ").toStdString();
    // Sorted by name across the whole catalogue, so the demo's "Kanal Eins" and the list's own
    // appear side by side.
    EXPECT_EQ(namesStartingWith("Kanal"),
              (QStringList{"Kanal Drei", "Kanal Eins", "Kanal Eins", "Kanal Zwei"}));
    showCountry("Meine Liste");
    ASSERT_EQ(names(), (QStringList{"Kanal Drei", "Kanal Eins", "Kanal Zwei"}));

    // The menu of a row, with its four entries.
    QMenu* menu = openMenu("Kanal Zwei");
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    // Texts and order of the four entries as the menu lists them.
    EXPECT_EQ(texts, (QStringList{"Abspielen", "Favorit", "Ausblenden", "Informationen"}));
    menu->close();

    // The keyboard's menu key opens the menu of the selected row.
    ASSERT_TRUE(tv()->selectIdent(tv()->model()->ident(rowOf("Kanal Eins"))));
    table()->setFocus();
    {
        const QRect current = table()->visualRect(table()->currentIndex());
        QContextMenuEvent key(QContextMenuEvent::Keyboard, current.center(),
                              table()->viewport()->mapToGlobal(current.center()));
        // A Keyboard-reason event goes to the table itself, not its viewport, and uses the current
        // cell's centre as a menu key would.
        QCoreApplication::sendEvent(table(), &key);
    }
    menu = lists().stationMenu();
    ASSERT_TRUE(menu && QTest::qWaitForWindowExposed(menu));
    // Unchecked because no row has been made a favourite yet.
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("actStationFavourite"))->isChecked());
    menu->close();
    // Opening and closing the menu leaves the selection on the same row.
    EXPECT_EQ(tv()->model()->name(table()->currentIndex().row()), "Kanal Eins");

    // "Informationen": address, group, list and guide id.
    choose("Kanal Zwei", "actStationInfo");
    auto* info = w().findChild<QMessageBox*>(QStringLiteral("stationInformation"));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->isModal());
    // "Liste" is the file's base name without suffix ("Meine.m3u" gives "Meine"), and
    // "Programm-Kennung" is the entry's tvg-id.
    EXPECT_EQ(info->text(),
              QString::fromUtf8("Kanal Zwei\n\nAdresse: https://streams.example/zwei.m3u8\n"
                                "Gruppe: Meine Liste\nListe: Meine\nProgramm-Kennung: zwei.de"));
    info->close();

    // "Favorit" for all three; the favourites are dragged into an order of their own.
    for (const QString n : {"Kanal Eins", "Kanal Zwei", "Kanal Drei"})
        choose(n, "actStationFavourite");
    EXPECT_TRUE(tv()->model()->favorite(rowOf("Kanal Zwei")));
    showCountry("Meine Favoriten");
    ASSERT_EQ(namesStartingWith("Kanal"), (QStringList{"Kanal Drei", "Kanal Eins", "Kanal Zwei"}));
    {
        // mimeData returns a new object owned by the caller, hence the unique_ptr.
        std::unique_ptr<QMimeData> dragged(
            tv()->model()->mimeData({tv()->model()->index(rowOf("Kanal Zwei"), 1)}));
        ASSERT_TRUE(dragged);
        // Dropped onto the upper edge of the row of "Kanal Eins": before it.
        const QRect target = table()->visualRect(tv()->model()->index(rowOf("Kanal Eins"), 1));
        // One pixel below the top edge of "Kanal Eins", so the drop lands above that row rather
        // than on it.
        const QPoint at(target.center().x(), target.top() + 1);
        // Enter, move and drop are sent in the order a real drag delivers them.
        QDragEnterEvent enter(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(table()->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(table()->viewport(), &move);
        QDropEvent drop(at, Qt::MoveAction, dragged.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(table()->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    // The new order may be applied after the drop returns, so it is polled for up to 3 s: Zwei
    // moves in front of Eins, giving Drei, Zwei, Eins.
    ASSERT_TRUE(waitFor(
        [&] {
            return namesStartingWith("Kanal") == (QStringList{"Kanal Drei", "Kanal Zwei", "Kanal Eins"});
        },
        3000));
    EXPECT_EQ(tv()->model()->name(table()->currentIndex().row()),
              "Kanal Zwei"); // the moved row stays selected

    // "Ausblenden": gone from every list.
    choose("Kanal Drei", "actStationHide");
    // Hiding also removes the row from the favourites view.
    EXPECT_EQ(namesStartingWith("Kanal"), (QStringList{"Kanal Zwei", "Kanal Eins"}));
    showCountry("Meine Liste");
    EXPECT_EQ(names(), (QStringList{"Kanal Eins", "Kanal Zwei"}));
    showCountry("Alle Sender");
    // Only the demo's "Kanal Eins" and the list's remaining two are left under "Kanal".
    EXPECT_EQ(namesStartingWith("Kanal"), (QStringList{"Kanal Eins", "Kanal Eins", "Kanal Zwei"}));

    // "Ausgeblendete anzeigen" in the menu "Ansicht": listed again, greyed, and it can be shown again.
    QAction* showHidden = action("actShowHidden");
    ASSERT_TRUE(showHidden);
    EXPECT_EQ(showHidden->text(), "Ausgeblendete anzeigen");
    QMenu* view = nullptr;
    for (QAction* top : w().menuBar()->actions())
        if (top->menu() && top->menu()->title() == "Ansicht")
            view = top->menu();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->actions().contains(showHidden));
    // The action toggles: this first trigger lists hidden rows again, and the second one below
    // turns that off.
    showHidden->trigger();
    ASSERT_EQ(namesStartingWith("Kanal"),
              (QStringList{"Kanal Drei", "Kanal Eins", "Kanal Eins", "Kanal Zwei"}));
    QModelIndex drei = tv()->model()->index(rowOf("Kanal Drei"), 1);
    EXPECT_TRUE(drei.data(StationTableModel::HiddenRole).toBool());
    // Hidden rows are drawn in mid-grey (0x80 in each channel).
    EXPECT_EQ(drei.data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(tv()->model()->index(rowOf("Kanal Eins"), 1).data(StationTableModel::HiddenRole).toBool());
    menu = openMenu("Kanal Drei");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("actStationHide"))->isChecked());
    menu->close();
    // The hide entry toggles as well: this click unhides Drei and the next hides it again, so the
    // restart has a hidden row to keep.
    choose("Kanal Drei", "actStationHide"); // unhidden
    EXPECT_FALSE(tv()->model()->index(rowOf("Kanal Drei"), 1).data(StationTableModel::HiddenRole).toBool());
    choose("Kanal Drei", "actStationHide"); // and hidden again, for the restart
    showHidden->trigger();
    EXPECT_EQ(namesStartingWith("Kanal"), (QStringList{"Kanal Eins", "Kanal Eins", "Kanal Zwei"}));

    // Plays are noted: "Abspielen" from the menu, then Enter on another row of the catalogue.
    const QStringList all = names();
    ASSERT_GT(all.size(), 4);
    // Rows 1 and 2 of "Alle Sender" with hidden rows off; requiring more than four rows guarantees
    // both exist.
    const QString first = all.at(1), second = all.at(2);
    choose(first, "actStationPlay");
    rig->passWaitPagePause();
    ASSERT_TRUE(waitFor([&] { return w().lastStationName() == first; }, 5000));
    // The station list is disabled while a play starts, so the next selection waits for it to be
    // enabled again.
    ASSERT_TRUE(waitFor([&] { return tv()->stationListEnabled(); }, 15000));
    ASSERT_TRUE(tv()->selectIdent(tv()->model()->ident(rowOf(second))));
    table()->setFocus();
    // Return on the selected row plays it, taking a different path from the menu's "Abspielen".
    QTest::keyClick(table(), Qt::Key_Return);
    rig->passWaitPagePause();
    ASSERT_TRUE(waitFor([&] { return w().lastStationName() == second; }, 5000));
    ASSERT_TRUE(waitFor([&] { return tv()->stationListEnabled(); }, 15000));
    // "Zuletzt gesehen" with the favourites and before the countries, most recent first.
    const QStringList boxes = countries();
    ASSERT_GE(boxes.size(), 4);
    // The fixed entries come first and "-" separates them from the countries.
    EXPECT_EQ(boxes.mid(0, 4), (QStringList{"Alle Sender", "Meine Favoriten", "Zuletzt gesehen", "-"}));
    EXPECT_EQ(tv()->currentCountry(), "Alle Sender"); // a play leaves the shown list as it is
    showCountry("Zuletzt gesehen");
    // Most recent first: the Return play, then the menu play.
    EXPECT_EQ(names(), (QStringList{second, first}));

    // Started with the last channel after a restart; everything else kept.
    QAction* startWithLast = action("actStartWithLast");
    ASSERT_TRUE(startWithLast);
    EXPECT_EQ(startWithLast->text(), "Mit dem letzten Sender starten");
    startWithLast->trigger();
    // restart() asserts inside a void helper, which only returns from the helper; this wrapper
    // stops the test on such a failure.
    ASSERT_NO_FATAL_FAILURE(restart());
    rig->passWaitPagePause();
    ASSERT_TRUE(waitFor([&] { return w().lastStationName() == second; }, 10000));
    // Starting with the last channel, a TV station here, also makes the TV page current.
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), tv());
    EXPECT_TRUE(action("actStartWithLast")->isChecked());
    EXPECT_FALSE(action("actShowHidden")->isChecked());
    ASSERT_TRUE(waitFor([&] { return tv()->stationListEnabled(); }, 15000));
    showCountry("Zuletzt gesehen");
    EXPECT_EQ(names(), (QStringList{second, first}));
    showCountry("Meine Favoriten");
    // The dragged order survives the restart; Drei stays hidden and so is not listed.
    EXPECT_EQ(namesStartingWith("Kanal"), (QStringList{"Kanal Zwei", "Kanal Eins"}));
    showCountry("Meine Liste");
    EXPECT_EQ(names(), (QStringList{"Kanal Eins", "Kanal Zwei"}));
}

TEST_F(ListsWindow, DroppedLinkRefreshAndRemovalWithTheFavouritesQuestion) {
    // Lives only for this test; its http member is destroyed first, so no handler runs on a freed
    // body.
    ListServer server;
    server.answer("#EXTM3U\n#EXTINF:-1 group-title=\"Netz\",Netz Eins\nhttps://streams.example/n1\n"
                  "#EXTINF:-1 group-title=\"Netz\",Netz Zwei\nhttps://streams.example/n2\n");
    w().btnGoto_TVClick();
    // The catalogue size before any list is added, to check growth and the return to this count.
    const std::size_t before = w().catalogue().stations().size();

    // A link dropped on the window becomes a list; one note tells what came of it.
    QMimeData link;
    link.setUrls({QUrl(server.url())});
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(QPoint(10, 10), actions, &link, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), actions, &link, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w(), &drop);
    ASSERT_TRUE(waitFor([&] { return lastNote() != nullptr; }, 10000));
    // The list is named "list" after the URL's file "list.m3u"; both channels are new.
    EXPECT_EQ(lastNote()->text(), QString::fromUtf8("list: 2 Sender, 2 neu, 0 entfernt, 0 übersprungen."));
    ASSERT_EQ(lists().library().sources().size(), 1u);
    EXPECT_EQ(lists().library().sources()[0].address, server.url());
    ASSERT_TRUE(waitFor(
        [&] {
            return namesStartingWith("Netz") == (QStringList{"Netz Eins", "Netz Zwei"});
        },
        5000));
    lastNote()->close();
    // The closed note is deleted here, so the wait below finds only the refresh's own note.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // "Listen aktualisieren" reads the changed list: one summary.
    server.answer("#EXTM3U\n#EXTINF:-1 group-title=\"Netz\",Netz Eins\nhttps://streams.example/n1\n"
                  "#EXTINF:-1 group-title=\"Netz\",Netz Drei\nhttps://streams.example/n3\n");
    action("actRefreshLists")->trigger();
    ASSERT_TRUE(waitFor([&] { return lastNote() != nullptr; }, 10000));
    // Eins stays, Zwei is gone and Drei is new: 2 channels, 1 new, 1 removed.
    EXPECT_EQ(lastNote()->text(), QString::fromUtf8("list: 2 Sender, 1 neu, 1 entfernt, 0 übersprungen."));
    ASSERT_TRUE(waitFor(
        [&] {
            return namesStartingWith("Netz") == (QStringList{"Netz Drei", "Netz Eins"});
        },
        5000));
    // The list's two channels, not three, are in the catalogue after the refresh.
    EXPECT_EQ(w().catalogue().stations().size(), before + 2);

    // A favourite among its channels: "Entfernen" asks first; No keeps the list.
    ASSERT_TRUE(tv()->selectIdent(tv()->model()->ident(rowOf("Netz Drei"))));
    // A favourite among the list's channels is what makes removal ask first.
    ASSERT_TRUE(tv()->toggleCurrentFavourite());
    action("actManageLists")->trigger();
    auto* sources = w().findChild<QTableWidget*>(QStringLiteral("tblLists"));
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->rowCount(), 1);
    EXPECT_EQ(sources->item(0, 1)->text(), server.url());
    sources->selectRow(0);
    auto* remove = w().findChild<QPushButton*>(QStringLiteral("btnRemoveList"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), "Entfernen");
    rig->dialogs.messages.clear();
    // The rig records each dialog in messages and answers it from this queue; false stands for No.
    rig->dialogs.answers = {false};
    QTest::mouseClick(remove, Qt::LeftButton);
    // Exactly one confirmation was asked, and answering No kept the list and its channels.
    ASSERT_EQ(rig->dialogs.messages.size(), 1u);
    EXPECT_EQ(rig->dialogs.messages[0].kind, "confirm");
    EXPECT_EQ(rig->dialogs.messages[0].text,
              QString::fromUtf8("Die Liste „list“ enthält 1 Favoriten. Trotzdem entfernen?"));
    EXPECT_EQ(sources->rowCount(), 1);
    EXPECT_EQ(namesStartingWith("Netz"), (QStringList{"Netz Drei", "Netz Eins"}));

    // Yes: the list, its channels and their records go.
    rig->dialogs.answers = {true};
    sources->selectRow(0);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(rig->dialogs.messages.size(), 2u);
    EXPECT_EQ(sources->rowCount(), 0);
    EXPECT_TRUE(lists().library().sources().empty());
    ASSERT_TRUE(waitFor([&] { return namesStartingWith("Netz").isEmpty(); }, 5000));
    // Removing the list takes its channels out of the catalogue, back to the count before the
    // drop.
    EXPECT_EQ(w().catalogue().stations().size(), before);
}
