#include "support/AppTestSupport.h"

#include "app/KeyboardActions.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// A started main window on the screen (offscreen), active, against a service of its own.
class KeyboardWindow : public ::testing::Test, protected ServiceWindow {
protected:
    void start(QStringList languages = {QStringLiteral("de-DE")}) {
        ASSERT_TRUE(makeWithService(std::move(languages))) << "lumaro-webservice did not start";
        ASSERT_TRUE(startUp(w()));
        // The wait splash of the start is released later; it must not keep the keyboard.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w().show();
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    TfrmMain& w() { return *rig->window; }
    CategoryPage* page(Category c) { return w().page(c); }
    QAction* action(const char* name) {
        auto* a = w().findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // The menu of the menu bar that holds an action; null when none does.
    QMenu* menuOf(QAction* a) {
        for (QAction* top : w().menuBar()->actions())
            if (QMenu* m = top->menu(); m && m->actions().contains(a))
                return m;
        return nullptr;
    }
};

TEST_F(KeyboardWindow, ListKeysZapStarAndStopWithoutTheMouse) {
    start();
    QTest::keyClick(&w(), Qt::Key_1, Qt::ControlModifier);
    CategoryPage* tv = page(Category::TV);
    ASSERT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), tv);
    ASSERT_TRUE(waitFor([&] { return child<QLineEdit>(*tv, "edFilter_TV")->hasFocus(); }, 2000));
    ASSERT_GT(tv->model()->rowCount(), 3);

    // The filter hands Down to the list, which then moves its selection.
    QTest::keyClick(child<QLineEdit>(*tv, "edFilter_TV"), Qt::Key_Down);
    ASSERT_TRUE(tv->stationListHasFocus());
    EXPECT_EQ(child<QTableView>(*tv, "lvStations_TV")->currentIndex().row(), 0);
    QTest::keyClick(child<QTableView>(*tv, "lvStations_TV"), Qt::Key_Down);
    ASSERT_EQ(child<QTableView>(*tv, "lvStations_TV")->currentIndex().row(), 1);

    // Space and "*" toggle the star of the selected row, and the catalogue knows it.
    const bool before = tv->model()->favorite(1);
    QTest::keyClick(child<QTableView>(*tv, "lvStations_TV"), Qt::Key_Space);
    EXPECT_EQ(tv->model()->favorite(1), !before);
    EXPECT_TRUE(w().catalogue().dataFileChanged());
    QTest::keyClick(child<QTableView>(*tv, "lvStations_TV"), '*');
    EXPECT_EQ(tv->model()->favorite(1), before);
    EXPECT_EQ(child<QTableView>(*tv, "lvStations_TV")->currentIndex().row(), 1)
        << "the star keys must not move the selection";

    // Enter plays the selected row; the list keeps the keyboard for the next station.
    const QString name = tv->model()->name(1);
    QTest::keyClick(child<QTableView>(*tv, "lvStations_TV"), Qt::Key_Return);
    rig->passWaitPagePause();
    ASSERT_TRUE(waitFor([&] { return w().lastStationName() == name; }, 5000));
    ASSERT_TRUE(waitFor([&] { return tv->stationListEnabled() && tv->controlBarVisible(); }, 15000));
    ASSERT_TRUE(waitFor([&] { return tv->stationListHasFocus(); }, 3000));
    EXPECT_TRUE(action("actStop")->isEnabled());

    // Tab leaves the list in one step and reaches Stop, then Extern.
    QTest::keyClick(child<QTableView>(*tv, "lvStations_TV"), Qt::Key_Tab);
    EXPECT_TRUE(child<QToolButton>(*tv, "btnPlayer_TV_Stop")->hasFocus());
    QTest::keyClick(child<QToolButton>(*tv, "btnPlayer_TV_Stop"), Qt::Key_Tab);
    EXPECT_TRUE(child<QToolButton>(*tv, "btnPlayer_TV_Extern")->hasFocus());

    // Esc stops what plays.
    child<QTableView>(*tv, "lvStations_TV")->setFocus();
    QTest::keyClick(child<QTableView>(*tv, "lvStations_TV"), Qt::Key_Escape);
    EXPECT_TRUE(w().lastStationName().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !tv->controlBarVisible(); }, 10000));
    EXPECT_FALSE(action("actStop")->isEnabled());
}

TEST_F(KeyboardWindow, ShortcutsSitInTheMenusAndReachTheirActions) {
    start();
    QTest::keyClick(&w(), Qt::Key_1, Qt::ControlModifier); // the guide and the page keys need a page
    ASSERT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), page(Category::TV));
    const struct {
        const char* action;
        QKeySequence keys;
    } cases[] = {
        {"actClose", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"actHelp", QKeySequence(Qt::Key_F1)},
        {"actFocusFilter", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"actEPG", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"actImport", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"actFullScreen", QKeySequence(Qt::Key_F11)},
        {"actGotoStart", QKeySequence(Qt::ALT | Qt::Key_Left)},
        {"actGotoPage1", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"actGotoPage2", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"actGotoPage3", QKeySequence(Qt::CTRL | Qt::Key_3)},
        {"actGotoPage4", QKeySequence(Qt::CTRL | Qt::Key_4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        QAction* a = action(c.action);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut(), c.keys);
        EXPECT_NE(menuOf(a), nullptr) << "not shown in a menu";
        // Only the key's arrival is checked here: what the action does opens windows or ends the program.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        QSignalSpy triggered(a, &QAction::triggered);
        QTest::keySequence(&w(), c.keys);
        EXPECT_EQ(triggered.size(), 1);
    }
    EXPECT_EQ(action("actStop")->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_NE(menuOf(action("actStop")), nullptr);
}

TEST_F(KeyboardWindow, PageKeysFilterKeyBackAndFullScreen) {
    start();
    QTest::keyClick(&w(), Qt::Key_2, Qt::ControlModifier);
    CategoryPage* papers = page(Category::Zeitungen);
    ASSERT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), papers);
    child<QTableView>(*papers, "lvStations_Zeitungen")->setFocus();
    QTest::keyClick(&w(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(child<QLineEdit>(*papers, "edFilter_Zeitungen")->hasFocus());

    // A page key on another page goes there directly.
    QTest::keyClick(&w(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), page(Category::Musicvideo));

    // F11 leaves the player alone in the window; F11 or Esc brings the rest back.
    CategoryPage* music = page(Category::Musicvideo);
    QTest::keyClick(&w(), Qt::Key_F11);
    EXPECT_TRUE(child<QWidget>(*music, "panNav_Musicvideo")->isHidden());
    EXPECT_TRUE(child<QWidget>(w(), "panTop")->isHidden());
    EXPECT_TRUE(w().menuBar()->isHidden());
    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_FALSE(child<QWidget>(*music, "panNav_Musicvideo")->isHidden());
    EXPECT_FALSE(child<QWidget>(w(), "panTop")->isHidden());
    QTest::keyClick(&w(), Qt::Key_F11);
    QTest::keyClick(&w(), Qt::Key_F11);
    EXPECT_FALSE(child<QWidget>(*music, "panNav_Musicvideo")->isHidden());

    // Alt+Left returns to the start page, whose first big button takes the keyboard with a visible mark.
    QTest::keyClick(&w(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), child<QWidget>(w(), "pageRoot"));
    EXPECT_TRUE(child<QToolButton>(w(), "btnGoto_TV")->hasFocus());
    EXPECT_TRUE(child<QToolButton>(w(), "btnGoto_TV")->styleSheet().contains("QToolButton:focus"));
    EXPECT_FALSE(action("actFocusFilter")->isEnabled());

    // F10 opens the menu bar for the arrow keys.
    QTest::keyClick(&w(), Qt::Key_F10);
    EXPECT_EQ(w().menuBar()->activeAction(), w().menuBar()->actions().first());
}

TEST_F(KeyboardWindow, HelpMenuOpensTheManualOfTheWorkingLanguage) {
    for (const auto& [language, text, file] : {std::tuple{"de-DE", "Anleitung", "/LumaroMac.pdf"},
                                               std::tuple{"en-GB", "Manual", "/LumaroMac-en.pdf"}}) {
        SCOPED_TRACE(language);
        start({QString::fromLatin1(language)});
        QMenu* help = w().menuBar()->findChild<QMenu*>(QStringLiteral("mnuHelp"));
        ASSERT_NE(help, nullptr);
        QAction* manual = nullptr;
        for (QAction* a : help->actions())
            if (a->text() == QLatin1String(text))
                manual = a;
        ASSERT_NE(manual, nullptr) << "no manual entry in the menu \"?\"";
        manual->trigger();
        ASSERT_EQ(rig->opener.opened.size(), 1);
        EXPECT_EQ(rig->opener.opened[0], QStringLiteral(LUMARO_PROGRAM_DIR) + QLatin1String(file));
        EXPECT_TRUE(QFileInfo::exists(rig->opener.opened[0]));
        rig.reset();
    }
}

} // namespace
