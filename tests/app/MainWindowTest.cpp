/*
 * Drives a started TfrmMain against a service process of its own and checks what a person sees and
 * what lands in the settings, the catalogue file and the service: start-up and its failures,
 * category pages and their remembered country, filtering, favourites, web view discarding,
 * geometry and shutdown. StartedWindow starts the service and window for each test through
 * ServiceWindow; each test then calls startUp before using the window, and showWindow where focus,
 * positions or clicks need it. The clock is moved by hand where timing matters, and expected texts
 * are German unless a language is given. The wait splash tests need no service and build a
 * WindowRig directly.
 */
#include "support/AppTestSupport.h"

#include "catalogue/StationCatalogue.h"
#include "support/SignalWait.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

// Lets GoogleTest print a failing QString as quoted text; it sits in QString's namespace so
// argument-dependent lookup finds it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Expected texts are compared in full, so a change of wording in the window must be repeated here.
const QString kMaintenance = QString::fromUtf8("Derzeit werden Wartungsarbeiten am System durchgeführt, "
                                               "bitte versuche es zu einem späteren Zeitpunkt erneut.");
const QString kLoginFailed =
    QString::fromUtf8("Du konntest nicht angemeldet werden. Stell sicher, dass Du mit dem "
                      "Internet verbunden bist und starte das Programm neu.");
const QString kListFailed = QString::fromUtf8("Die Senderliste konnte nicht geladen werden.");
const QString kNewVersion =
    QString::fromUtf8("Es ist eine neue Version verfügbar.\r\nMöchtest Du die neue Version jetzt laden?");

// A keep-alive request for a session id, sent past the window: the service's view of that session.
QString keepAliveAnswer(const ServiceProcess& service, const QString& sid, int* status) {
    // A client of its own, so the request goes past the window's client and its session handling.
    CurlHttpClient http;
    const QByteArray body =
        http.get(service.baseUrl() +
                 QStringLiteral("linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&sid=") + sid +
                 QStringLiteral("&lang=de&action=lumaro_api&request=keepalive"));
    *status = http.lastStatus();
    return QString::fromUtf8(body);
}

QStringList comboItems(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Reads a catalogue file into a fresh list, so a test checks what was written to disk rather than
// the window's copy in memory.
StationList readCatalogueFile(const QString& path) {
    StationList list;
    readRecordFile(path, list);
    return list;
}

class StartedWindow : public ::testing::Test {
protected:
    // The options go to the service process and select its scripted behaviour; the languages are
    // what the window is told the system prefers.
    void start(const QStringList& serviceOptions = {}, QStringList languages = {QStringLiteral("de-DE")}) {
        ASSERT_TRUE(started.makeWithService(std::move(languages), serviceOptions))
            << "lumaro-webservice did not start";
    }
    WindowRig& rig() { return *started.rig; }
    ServiceProcess& service() { return *started.service; }
    TfrmMain& w() { return *started.rig->window; }
    CategoryPage* tv() { return w().page(Category::TV); }
    QComboBox* tvCountries() { return child<QComboBox>(*tv(), "cbCountries_TV"); }
    void showWindow() {
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    }
    // A real click on a cell of a station table.
    void clickCell(CategoryPage* page, int row, int column) {
        // The table's name is lvStations plus the page's category suffix, for example
        // lvStations_TV.
        auto* table =
            child<QTableView>(*page, QStringLiteral("lvStations") + categorySuffix(page->category()));
        const QRect r = table->visualRect(page->model()->index(row, column));
        // mouseClick on the window handle takes window coordinates, so the cell centre is mapped
        // from the table's viewport to the window; the click then takes the normal event path.
        const QPoint at = table->viewport()->mapTo(&w(), r.center());
        QTest::mouseClick(w().windowHandle(), Qt::LeftButton, {}, at);
    }

    // Owns the service and the rig for one test; rig, service and w reach into it.
    ServiceWindow started;
};

} // namespace

TEST_F(StartedWindow, StartUpEndsOnTheStartPageWithASession) {
    start();
    ASSERT_TRUE(startUp(w()));
    EXPECT_TRUE(w().AppStarted());
    EXPECT_FALSE(w().AppClosed());
    EXPECT_FALSE(w().terminateRequested());
    EXPECT_TRUE(rig().dialogs.messages.empty());
    EXPECT_FALSE(w().session().mySessionID().isEmpty());
    EXPECT_EQ(w().windowTitle(), "Lumaro @ Mac 11");
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), child<QWidget>(w(), "pageRoot"));
    EXPECT_TRUE(w().keepAliveActive());
    // 300000 ms: a keep-alive every five minutes.
    EXPECT_EQ(w().keepAliveIntervalMs(), 300000);
    EXPECT_TRUE(!w().globalSplash());
    EXPECT_EQ(w().minimumFormSize().width(), 900);
    EXPECT_EQ(w().minimumFormSize().height(), 533);
    EXPECT_EQ(w().settings().GetConfig("Settings", "Home", QString()), "de");
    // The TV and newspaper lists are filled at start; the others when their page opens.
    const QStringList tvItems = comboItems(tvCountries());
    ASSERT_GE(tvItems.size(), 5);
    // The list begins with the all-stations item and a "-" separator; countries follow.
    EXPECT_EQ(tvItems.mid(0, 2), (QStringList{"Alle Sender", "-"}));
    EXPECT_TRUE(tvItems.contains(QString::fromUtf8("Nur Österreich")));
    EXPECT_GT(tv()->model()->rowCount(), 20);
    EXPECT_GT(w().page(Category::Zeitungen)->model()->rowCount(), 0);
    // Still empty: the webcam list is built only when its page opens.
    EXPECT_EQ(child<QComboBox>(*w().page(Category::Webcam), "cbCountries_Webcam")->count(), 0);
    for (Category c : {Category::TV, Category::Zeitungen, Category::Webcam, Category::Musicvideo}) {
        // The music video page's count label is named with "Musikvideos", not with its category
        // suffix.
        const QString count = c == Category::Musicvideo ? QStringLiteral("labStations_Musikvideos_Count")
                                                        : "labStations" + categorySuffix(c) + "_Count";
        // With no filter every count label reads "Alle Einträge" instead of a number.
        EXPECT_EQ(child<QLabel>(*w().page(c), count)->text(), QString::fromUtf8("Alle Einträge"));
        EXPECT_TRUE(w().idlePage(c).contains("welcome.php?sid=" + w().session().mySessionID()));
        EXPECT_FALSE(w().page(c)->hasWebView()) << "no web view before its page is opened";
    }
    EXPECT_FALSE(w().favouriteImage(true).isNull());
    EXPECT_EQ(w().favouriteImage(true).size(), QSize(16, 16));
    EXPECT_EQ(w().favouriteImage(false).size(), QSize(16, 16));

    showWindow();
    EXPECT_TRUE(child<QToolButton>(w(), "btnGoto_Back")->isHidden());
    // 7 on the start page; on a category page, with the Back button shown, the label sits at 40.
    EXPECT_EQ(child<QLabel>(w(), "labProgName")->x(), 7);
    EXPECT_FALSE(w().action("actEPG")->isEnabled());
    EXPECT_FALSE(tv()->controlBarVisible());
}

// A category's web view comes with the first opening of its page and loads the idle page then; a hidden,
// idle view is discarded after ten minutes on the window's clock and comes back when its page is shown; a
// view that plays is kept.
TEST_F(StartedWindow, WebViewsComeWithTheirPageAndIdleHiddenOnesAreDiscarded) {
    start();
    ASSERT_TRUE(startUp(w()));
    showWindow();
    // Waits until the page has a view, that view shows the idle page and the player's view has
    // finished loading.
    const auto openAndWaitForIdlePage = [&](Category c, auto click) {
        click();
        EXPECT_TRUE(waitFor([&] {
            return w().page(c)->hasWebView() && w().page(c)->webView()->url().toString() == w().idlePage(c) &&
                   !w().player()->view(c)->page()->isLoading();
        })) << "idle page of "
            << int(c);
    };
    openAndWaitForIdlePage(Category::Zeitungen, [&] { w().btnGoto_ZeitungenClick(); });
    // Opening the newspaper page gave a view to that page only.
    EXPECT_FALSE(tv()->hasWebView());
    w().btnGoto_BackClick();
    openAndWaitForIdlePage(Category::TV, [&] { w().btnGoto_TVClick(); });
    EXPECT_FALSE(w().page(Category::Webcam)->hasWebView());
    EXPECT_FALSE(w().page(Category::Musicvideo)->hasWebView());

    using State = QWebEnginePage::LifecycleState;
    const auto state = [&](Category c) { return w().player()->view(c)->page()->lifecycleState(); };
    // The newspaper view is hidden and idle, the TV view shown; then TV plays while hidden.
    w().player()->discardIdleViews();
    rig().clock.advance(PlayerController::kDiscardAfterMs - 1000);
    w().player()->discardIdleViews();
    EXPECT_EQ(state(Category::Zeitungen), State::Active) << "not before ten minutes";
    rig().clock.advance(2000);
    w().player()->discardIdleViews();
    EXPECT_EQ(state(Category::Zeitungen), State::Discarded);
    EXPECT_EQ(state(Category::TV), State::Active) << "shown";

    tv()->setControlBarVisible(true); // as while an entry plays
    // Now the TV page is hidden while its control bar shows.
    child<QStackedWidget>(w(), "tabControl")->setCurrentWidget(w().page(Category::Zeitungen));
    w().player()->discardIdleViews();
    // kDiscardAfterMs + 1000 is past the limit for a hidden view, so only the visible control bar
    // keeps TV active.
    rig().clock.advance(PlayerController::kDiscardAfterMs + 1000);
    w().player()->discardIdleViews();
    EXPECT_EQ(state(Category::TV), State::Active) << "a view that plays is kept";
    // Hidden again so later steps see an idle TV page.
    tv()->setControlBarVisible(false);

    // Shown again, the discarded view comes back with its page.
    w().btnGoto_BackClick();
    w().btnGoto_ZeitungenClick();
    // The view comes back asynchronously, so both its state and its load are waited for.
    EXPECT_TRUE(waitFor([&] { return state(Category::Zeitungen) == State::Active; }));
    EXPECT_TRUE(waitFor([&] { return !w().player()->view(Category::Zeitungen)->page()->isLoading(); }));
    EXPECT_EQ(w().player()->view(Category::Zeitungen)->url(), w().idlePage(Category::Zeitungen));
}

TEST_F(StartedWindow, StartUpFailuresShowTheirMessageAndEnd) {
    struct Case {
        QStringList options;
        std::deque<bool> answers;
        QString kind, message;
        bool opensUpdatePage;
        // Only the short-list failure comes after a successful login; that decides whether
        // geometry was stored.
        bool loggedInBefore;
    } cases[] = {
        {{"--maintenance"}, {}, "error", kMaintenance, false, false},
        {{"--refuse-login"}, {}, "error", kLoginFailed, false, false},
        {{"--few-stations"}, {}, "error", kListFailed, false, true},
        {{"--newer-version"}, {false}, "confirm", kNewVersion, false, false},
        {{"--newer-version"}, {true}, "confirm", kNewVersion, true, false},
    };
    for (const Case& c : cases) {
        // The " yes" suffix tells the two --newer-version cases apart in a failure trace.
        SCOPED_TRACE(c.options.join(' ').toStdString() + (c.opensUpdatePage ? " yes" : ""));
        start(c.options);
        // Set after start and before startUp, so the version question takes this answer; an empty
        // queue answers No.
        rig().dialogs.answers = c.answers;
        EXPECT_FALSE(startUp(w()));
        EXPECT_TRUE(w().terminateRequested());
        // Each failure ends through the environment's quit hook exactly once.
        EXPECT_EQ(rig().quitRequests, 1);
        EXPECT_FALSE(w().AppStarted());
        EXPECT_TRUE(w().AppClosed());
        EXPECT_FALSE(w().keepAliveActive());
        EXPECT_TRUE(!w().globalSplash());
        ASSERT_EQ(rig().dialogs.messages.size(), 1u);
        EXPECT_EQ(rig().dialogs.messages[0].kind, c.kind);
        EXPECT_EQ(rig().dialogs.messages[0].text, c.message);
        // Only the answer Yes opens a page, and it is the update list's.
        EXPECT_EQ(rig().opener.opened.size(), c.opensUpdatePage ? 1 : 0);
        if (c.opensUpdatePage) {
            EXPECT_TRUE(rig().opener.opened[0].contains("action=lumaro_updatelist"));
        }
        // A failure after the login logs out again (and stores the geometry); the others had no session.
        EXPECT_TRUE(w().session().mySessionID().isEmpty());
        // The default 0 is read unless logout stored the geometry; with loggedInBefore the stored
        // width equals the window's.
        EXPECT_EQ(w().settings().GetConfig("MainForm", "Width", 0), c.loggedInBefore ? w().width() : 0);
    }
}

TEST_F(StartedWindow, CategoryPagesRestoreAndRememberTheirCountry) {
    start();
    const QString austria = QString::fromUtf8("Nur Österreich");
    // Stored with blanks around it; the expected selection below shows the stored text is trimmed
    // before the match.
    w().settings().PutConfig("MainForm", "LastSelCountry_TVCable", "  " + austria + " ");
    ASSERT_TRUE(startUp(w()));
    showWindow();

    w().btnGoto_TVClick();
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), tv());
    EXPECT_EQ(tvCountries()->currentText(), austria);
    const int austrian = tv()->model()->rowCount();
    EXPECT_GT(austrian, 0);
    for (int r = 0; r < austrian; ++r)
        EXPECT_FALSE(tv()->model()->name(r).isEmpty());
    EXPECT_FALSE(child<QToolButton>(w(), "btnGoto_Back")->isHidden());
    // 40 instead of 7: the Back button now sits to the left of the name.
    EXPECT_EQ(child<QLabel>(w(), "labProgName")->x(), 40);
    EXPECT_TRUE(w().action("actEPG")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(*tv(), "edFilter_TV")->hasFocus());

    // A country chosen with the keyboard lists that country's entries.
    int rebuilds = 0;
    // Counts only rebuilds caused by the keyboard change below; disconnected right after.
    auto counter = QObject::connect(tv(), &CategoryPage::stationsRebuilt, [&] { ++rebuilds; });
    const int before = tvCountries()->currentIndex();
    tvCountries()->setFocus();
    // The restored country is not the first item, so Up has an item above it.
    ASSERT_GT(before, 0);
    QTest::keyClick(tvCountries(), Qt::Key_Up);
    EXPECT_EQ(tvCountries()->currentIndex(), before - 1);
    // One key press, one rebuild.
    EXPECT_EQ(rebuilds, 1);
    QObject::disconnect(counter);

    // Leaving stores the chosen country; a text of two characters or fewer stores an empty one.
    const int swiss = tvCountries()->findText("Nur Schweiz");
    ASSERT_GE(swiss, 0);
    tvCountries()->setCurrentIndex(swiss);
    // Called directly after setCurrentIndex, so leaving below finds this choice and stores "Nur
    // Schweiz".
    tv()->cbCountriesChange();
    w().btnGoto_BackClick();
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), child<QWidget>(w(), "pageRoot"));
    EXPECT_EQ(w().settings().GetConfig("MainForm", "LastSelCountry_TVCable", QString()), "Nur Schweiz");
    EXPECT_TRUE(child<QToolButton>(w(), "btnGoto_Back")->isHidden());
    EXPECT_FALSE(w().action("actEPG")->isEnabled());

    w().btnGoto_TVClick();
    EXPECT_EQ(tvCountries()->currentText(), "Nur Schweiz");
    tvCountries()->addItem("-x");
    tvCountries()->setCurrentIndex(tvCountries()->count() - 1);
    w().btnGoto_BackClick();
    EXPECT_EQ(w().settings().GetConfig("MainForm", "LastSelCountry_TVCable", QString()), "");

    // A remembered country that is gone leaves the list's own first item.
    w().settings().PutConfig("MainForm", "LastSelCountry_Newspaper", "Atlantis");
    w().btnGoto_ZeitungenClick();
    // "Atlantis" is no item, so the first item stays chosen, and leaving writes its text "Alle
    // Sender" back in place of the unknown name.
    EXPECT_EQ(child<QComboBox>(*w().page(Category::Zeitungen), "cbCountries_Zeitungen")->currentIndex(), 0);
    EXPECT_FALSE(w().action("actEPG")->isEnabled());
    w().btnGoto_BackClick();
    EXPECT_EQ(w().settings().GetConfig("MainForm", "LastSelCountry_Newspaper", QString()), "Alle Sender");

    // Webcams and music videos never restore a country; the webcam player shows its web view.
    CategoryPage* cams = w().page(Category::Webcam);
    // The wait view and bar are set before opening, so the checks below show the opening reset
    // them: player stack back at index 0 and bar hidden.
    cams->showWebcamWait();
    cams->setControlBarVisible(true);
    w().btnGoto_WebcamClick();
    EXPECT_EQ(child<QComboBox>(*cams, "cbCountries_Webcam")->currentIndex(), 0);
    EXPECT_GT(cams->model()->rowCount(), 0);
    EXPECT_EQ(child<QStackedWidget>(*cams, "tabControl_Player_Webcam")->currentIndex(), 0);
    // 16 visible items for the webcam box against 10 for TV.
    EXPECT_EQ(child<QComboBox>(*cams, "cbCountries_Webcam")->maxVisibleItems(), 16);
    EXPECT_EQ(tvCountries()->maxVisibleItems(), 10);
    EXPECT_FALSE(cams->controlBarVisible());
    w().btnGoto_BackClick();
    w().btnGoto_MusicvideoClick();
    EXPECT_EQ(child<QComboBox>(*w().page(Category::Musicvideo), "cbCountries_Musicvideo")->currentIndex(), 0);
    EXPECT_GT(w().page(Category::Musicvideo)->model()->rowCount(), 0);
}

TEST_F(StartedWindow, NothingRememberedKeepsTheListsOwnChoiceEvenWithAnEmptyGroup) {
    start();
    ASSERT_TRUE(startUp(w()));
    showWindow();
    // A TV entry whose group label is empty adds an empty country item.
    StationList& stations = w().catalogue().stations();
    // The first entry whose classification bits include the TV bit.
    const auto tvEntry = std::find_if(stations.begin(), stations.end(), [&](const REntries& e) {
        return (unsigned(classify(e).toInt()) & categoryBit(Category::TV)) != 0;
    });
    ASSERT_NE(tvEntry, stations.end());
    REntries unnamedGroup = *tvEntry;
    // An empty Kategorie gives the empty group label; the name makes the entry recognisable.
    setFieldText(unnamedGroup.Kategorie, QString());
    setFieldText(unnamedGroup.Sendername, QStringLiteral("Ohne Land"));
    stations.push_back(unnamedGroup);
    // Tells the window the catalogue changed, so the country list is built again with the empty
    // item.
    w().StationListChanged();

    // Empty, blank and unknown stored texts: none may select the empty item, and each must leave
    // index 0 and the full list.
    for (const QString& stored : {QString(), QString("  "), QString("x")}) {
        SCOPED_TRACE(stored.toStdString());
        w().settings().PutConfig("MainForm", "LastSelCountry_TVCable", stored);
        w().btnGoto_TVClick();
        ASSERT_TRUE(comboItems(tvCountries()).contains(QString()));
        EXPECT_EQ(tvCountries()->currentIndex(), 0);
        EXPECT_GT(tv()->model()->rowCount(), 20);
        w().btnGoto_BackClick();
    }
}

TEST_F(StartedWindow, ShowingTheWindowHidesTheTVBarButARestoreDoesNot) {
    start();
    ASSERT_TRUE(startUp(w()));
    showWindow();
    w().btnGoto_TVClick();
    tv()->setControlBarVisible(true); // something plays on the TV page
    // The window system maps the window again (a restore from the dock): playback keeps its bar.
    QShowEvent restored;
    // Marked spontaneous, the event looks like one from the window system instead of one caused by
    // show().
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // QWidget::event is protected and QObject::event public; the cast makes the call legal, and
    // virtual dispatch still reaches the window's handling.
    static_cast<QObject&>(w()).event(&restored);
    EXPECT_TRUE(tv()->controlBarVisible());
    EXPECT_FALSE(child<QToolButton>(w(), "btnGoto_Back")->isHidden());
    // The program showing the window again runs the show handling.
    w().hide();
    w().show();
    EXPECT_FALSE(tv()->controlBarVisible());
    EXPECT_FALSE(child<QToolButton>(w(), "btnGoto_Back")->isHidden());
    EXPECT_TRUE(w().action("actEPG")->isEnabled());
}

TEST_F(StartedWindow, TypingInTheFilterNarrowsTheTable) {
    start();
    ASSERT_TRUE(startUp(w()));
    showWindow();
    w().btnGoto_TVClick();
    const int all = tv()->model()->rowCount();
    ASSERT_GT(all, 10);

    // Sends one key event per character, as typing would.
    QTest::keyClicks(child<QLineEdit>(*tv(), "edFilter_TV"), "tv");
    const int narrowed = tv()->model()->rowCount();
    EXPECT_GT(narrowed, 1);
    EXPECT_LT(narrowed, all);
    for (int r = 0; r < narrowed; ++r)
        EXPECT_TRUE(tv()->model()->name(r).toLower().contains("tv")) << tv()->model()->name(r).toStdString();
    EXPECT_EQ(child<QLabel>(*tv(), "labStations_TV_Count")->text(),
              QString::number(narrowed) + QString::fromUtf8(" Einträge"));
    for (int r = 1; r < narrowed; ++r)
        EXPECT_LT(tv()->model()->name(r - 1), tv()->model()->name(r)); // sorted, no duplicates

    child<QLineEdit>(*tv(), "edFilter_TV")->setText("Alpen T");
    EXPECT_EQ(tv()->model()->rowCount(), 1);
    // A single row takes the singular form.
    EXPECT_EQ(child<QLabel>(*tv(), "labStations_TV_Count")->text(), "1 Eintrag");
    child<QLineEdit>(*tv(), "edFilter_TV")->setText("no such station");
    EXPECT_EQ(tv()->model()->rowCount(), 0);
    EXPECT_EQ(child<QLabel>(*tv(), "labStations_TV_Count")->text(), QString::fromUtf8("0 Einträge"));
    // Ctrl+A selects the whole filter text, so one Backspace empties it.
    QTest::keyClick(child<QLineEdit>(*tv(), "edFilter_TV"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(child<QLineEdit>(*tv(), "edFilter_TV"), Qt::Key_Backspace);
    EXPECT_EQ(tv()->model()->rowCount(), all);
    EXPECT_EQ(child<QLabel>(*tv(), "labStations_TV_Count")->text(), QString::fromUtf8("Alle Einträge"));

    // Opening the page again empties the filter without a rebuild of its own: one rebuild for the
    // country list, one for the restored country.
    child<QLineEdit>(*tv(), "edFilter_TV")->setText("tv");
    w().btnGoto_BackClick();
    int rebuilds = 0;
    QObject::connect(tv(), &CategoryPage::stationsRebuilt, [&] { ++rebuilds; });
    w().btnGoto_TVClick();
    EXPECT_TRUE(child<QLineEdit>(*tv(), "edFilter_TV")->text().isEmpty());
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(tv()->model()->rowCount(), all);
}

TEST_F(StartedWindow, AFavouriteClickedInColumnZeroIsSavedAtExit) {
    start();
    ASSERT_TRUE(startUp(w()));
    showWindow();
    w().btnGoto_TVClick();
    ASSERT_GT(tv()->model()->rowCount(), 3);
    // Column 0 is the star with the tip "Favorit?"; column 1's tip is the station name.
    EXPECT_EQ(tv()->model()->data(tv()->model()->index(2, 0), Qt::ToolTipRole).toString(), "Favorit?");
    EXPECT_EQ(tv()->model()->data(tv()->model()->index(2, 1), Qt::ToolTipRole).toString(),
              tv()->model()->name(2));

    clickCell(tv(), 2, 1); // the name column changes nothing
    EXPECT_FALSE(w().catalogue().dataFileChanged());
    EXPECT_FALSE(tv()->model()->favorite(2));

    // Kept by Ident, since row numbers mean nothing in the file read back later.
    const int ident = tv()->model()->ident(2);
    clickCell(tv(), 2, 0);
    EXPECT_TRUE(tv()->model()->favorite(2));
    EXPECT_TRUE(w().catalogue().dataFileChanged());
    clickCell(tv(), 3, 0);
    clickCell(tv(), 3, 0); // twice: back to no favourite, still changed
    EXPECT_FALSE(tv()->model()->favorite(3));
    const int untouched = tv()->model()->ident(3);

    // The favourites item appears the next time the country list is built.
    EXPECT_EQ(tvCountries()->findText("Meine Favoriten"), -1);
    w().btnGoto_BackClick();
    w().btnGoto_TVClick();
    // Index 1, right after "Alle Sender".
    EXPECT_EQ(tvCountries()->itemText(1), "Meine Favoriten");

    const QString dataFile = w().catalogue().dataFile();
    // actCloseExecute ends asynchronously; the terminating signal marks the point after which the
    // file is read.
    QSignalSpy ending(&w(), &TfrmMain::terminating);
    w().actCloseExecute();
    ASSERT_TRUE(waitForSignals(ending, 1));
    EXPECT_TRUE(w().terminateRequested());
    int favourites = 0;
    for (const REntries& e : readCatalogueFile(dataFile)) {
        if (e.Ident == ident) {
            EXPECT_EQ(e.Favorite, 1);
        }
        if (e.Ident == untouched) {
            EXPECT_EQ(e.Favorite, 0);
        }
        favourites += e.Favorite != 0;
    }
    // Row 2's star is the only one in the file: row 3 was set and unset again.
    EXPECT_EQ(favourites, 1);
}

TEST_F(StartedWindow, ShutdownStoresTheGeometryAndLogsOut) {
    start();
    ASSERT_TRUE(startUp(w()));
    showWindow();
    w().resize(1000, 700);
    const QString sid = w().session().mySessionID();
    int status = 0;
    // The session is live before shutdown; the same request after it shows the service closed it.
    EXPECT_TRUE(keepAliveAnswer(service(), sid, &status).startsWith("ok")) << status;
    const QString dataFile = w().catalogue().dataFile();
    // The modification time taken now shows later that an unchanged catalogue was not written.
    const QDateTime before = QFileInfo(dataFile).lastModified();
    // On the TV page with something playing there (its control bar shows) and a webcam bar left open.
    w().btnGoto_TVClick();
    tvCountries()->setCurrentIndex(tvCountries()->findText("Nur Schweiz"));
    tv()->setControlBarVisible(true);
    w().page(Category::Webcam)->setControlBarVisible(true);

    w().close(); // the window's close asks HandleExit; it closes when the logout has its answer
    ASSERT_TRUE(waitFor([&] { return !w().isVisible(); }));
    EXPECT_FALSE(tv()->controlBarVisible());
    EXPECT_FALSE(w().page(Category::Webcam)->controlBarVisible());
    EXPECT_EQ(child<QStackedWidget>(w(), "tabControl")->currentWidget(), child<QWidget>(w(), "pageRoot"));
    EXPECT_EQ(w().settings().GetConfig("MainForm", "LastSelCountry_TVCable", QString()), "Nur Schweiz");
    EXPECT_TRUE(w().AppClosed());
    EXPECT_FALSE(w().AppStarted());
    EXPECT_FALSE(w().keepAliveActive());
    EXPECT_TRUE(w().session().mySessionID().isEmpty());
    const QRect g = w().geometry();
    EXPECT_EQ(w().settings().GetConfig("MainForm", "Width", 0), 1000);
    EXPECT_EQ(w().settings().GetConfig("MainForm", "Height", 0), 700);
    // -1 as the default, so a stored 0 is still told apart from nothing stored.
    EXPECT_EQ(w().settings().GetConfig("MainForm", "Left", -1), g.x());
    EXPECT_EQ(w().settings().GetConfig("MainForm", "Top", -1), g.y());
    // The service closed the session; an unchanged catalogue was not written.
    const QString answer = keepAliveAnswer(service(), sid, &status);
    // A closed session is either refused with 401 or answered with "goodbye".
    EXPECT_TRUE(status == 401 || answer == "goodbye") << status << " " << answer.toStdString();
    EXPECT_EQ(QFileInfo(dataFile).lastModified(), before);
    // A second shutdown only switches the timer off and sets the flags.
    w().settings().PutConfig("MainForm", "Width", 5);
    bool done = false;
    // The callback has run by the time HandleExit returns, as the check right after shows.
    w().HandleExit(true, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(w().settings().GetConfig("MainForm", "Width", 0), 5);
}

TEST_F(StartedWindow, TheMenuUpdateCheckReportsTheCurrentVersion) {
    start();
    ASSERT_TRUE(startUp(w()));
    w().action("actCheckUpdates")->trigger();
    // The check runs asynchronously; the first message box ends the wait.
    ASSERT_TRUE(waitFor([&] { return !rig().dialogs.messages.empty(); }));
    ASSERT_EQ(rig().dialogs.messages.size(), 1u);
    EXPECT_EQ(rig().dialogs.messages[0].kind, "information");
    EXPECT_EQ(rig().dialogs.messages[0].text,
              QString::fromUtf8("Du hast die aktuellste Version installiert."));
    EXPECT_FALSE(w().terminateRequested());
    EXPECT_TRUE(w().AppStarted());
}

TEST_F(StartedWindow, ASessionEndedByTheServiceStillSavesTheFavourites) {
    // Service options for a service that ends the session; the window learns of it through the
    // keep-alive below.
    start({"--end-sessions", "goodbye"});
    ASSERT_TRUE(startUp(w()));
    showWindow();
    w().btnGoto_TVClick();
    const int ident = tv()->model()->ident(0);
    // Column 0 of row 0 toggles that star through the page's own click handler.
    tv()->lvStationsCellClick(0, 0);
    ASSERT_TRUE(w().catalogue().dataFileChanged());

    // One millisecond past ServerSession::kKeepAliveThresholdMs, so the handler call below comes
    // after that threshold has elapsed.
    rig().clock.advance(ServerSession::kKeepAliveThresholdMs + 1);
    QSignalSpy ending(&w(), &TfrmMain::terminating);
    w().KeepAliveTimerTimer();
    ASSERT_TRUE(waitForSignals(ending, 1));
    EXPECT_TRUE(w().terminateRequested());
    EXPECT_TRUE(w().AppClosed());
    ASSERT_EQ(rig().dialogs.messages.size(), 1u);
    EXPECT_TRUE(rig().dialogs.messages[0].text.startsWith("Deine Lumaro Sitzung wurde beendet."));
    // No session: no geometry stored, but the changed catalogue is on disk.
    EXPECT_EQ(w().settings().GetConfig("MainForm", "Width", 0), 0);
    bool saved = false;
    for (const REntries& e : readCatalogueFile(w().catalogue().dataFile()))
        if (e.Ident == ident)
            saved = e.Favorite == 1;
    EXPECT_TRUE(saved);
}

TEST_F(StartedWindow, GeometryRestoreMinimumSizeAndRecentring) {
    start();
    w().settings().PutConfig("MainForm", "Left", 30);
    w().settings().PutConfig("MainForm", "Top", 40);
    w().settings().PutConfig("MainForm", "Width", 500); // below the minimum
    w().settings().PutConfig("MainForm", "Height", 800);
    ASSERT_TRUE(startUp(w()));
    // Width 500 is raised to the minimum 900; height 800 is kept.
    EXPECT_EQ(w().width(), 900);
    EXPECT_EQ(w().height(), 800);
    EXPECT_EQ(w().minimumSize(), QSize(900, 533));
    showWindow();
    // The upper row moves down by half the extra height, the lower row by all of it.
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_TV")->pos(), QPoint(79, 63 + 134));
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_Zeitungen")->pos(), QPoint(79, 228 + 267));
    // 100 by 100 is below the minimum, so the window stays at 900 by 533.
    w().SetBounds(10, 10, 100, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(w().size(), QSize(900, 533));
    // At the minimum size the buttons sit at their designed places.
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_TV")->pos(), QPoint(79, 63));
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_Zeitungen")->pos(), QPoint(79, 228));
    // 100 extra height: the upper row moves by 50 (63 to 113), the lower by 100 (228 to 328).
    w().resize(900, 633);
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_TV")->pos(), QPoint(79, 113));
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_Webcam")->pos(), QPoint(515, 113));
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_Zeitungen")->pos(), QPoint(79, 328));
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_Musicvideo")->pos(), QPoint(515, 328));
    // 100 extra width moves both columns by half of it, 50: 79 to 129 and 515 to 565.
    w().resize(1000, 633);
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_TV")->pos(), QPoint(129, 113));
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_Musicvideo")->pos(), QPoint(565, 328));
    // The same size again changes nothing, even when a button was moved meanwhile.
    child<QToolButton>(w(), "btnGoto_TV")->move(1, 1);
    w().FormResize();
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_TV")->pos(), QPoint(1, 1));

    // A stored geometry with a zero keeps the designed size.
    WindowRig other;
    other.make();
    other.window->settings().PutConfig("MainForm", "Left", 0);
    other.window->settings().PutConfig("MainForm", "Top", 40);
    other.window->settings().PutConfig("MainForm", "Width", 1200);
    other.window->settings().PutConfig("MainForm", "Height", 800);
    ASSERT_TRUE(startUp(*other.window));
    // 900 by 645 is the designed size, larger than the 533 minimum height; the stored 1200 by 800
    // is not used.
    EXPECT_EQ(other.window->size(), QSize(900, 645));
}

TEST_F(StartedWindow, OtherLanguagesGetTheEnglishTexts) {
    start({}, {QStringLiteral("fr-FR")});
    ASSERT_TRUE(startUp(w()));
    EXPECT_EQ(tvCountries()->itemText(0), "Show all stations");
    EXPECT_TRUE(comboItems(tvCountries()).contains("TV from Austria"));
    EXPECT_EQ(child<QLabel>(*tv(), "labStations_TV_Count")->text(), "All entries");
    EXPECT_EQ(child<QToolButton>(w(), "btnGoto_TV")->text(), "Television");
    EXPECT_EQ(child<QLabel>(*w().page(Category::Webcam), "labPlsWait_Webcam")->text(), "Please wait ...");
    EXPECT_EQ(w().windowTitle(), "Lumaro @ Mac 11");
    EXPECT_EQ(tv()->model()->data(tv()->model()->index(0, 0), Qt::ToolTipRole).toString(), "Favorite?");
}

// ---- Window features that need no service ----

TEST(WaitSplash, CreateUpdateShowAndDestroy) {
    WindowRig rig;
    TfrmMain& w = rig.make();
    // Empty caption and text give the defaults "Bitte warten" and "Bitte warten ...".
    QPointer<TfrmPlsWait> splash = w.CreatePlsWait(&w, QString(), QString());
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->windowTitle(), "Bitte warten");
    EXPECT_EQ(splash->statusText(), "Bitte warten ...");
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->objectName(), "plsWait");
    EXPECT_EQ(splash->size(), QSize(393, 34));

    QPointer<TfrmPlsWait> titled = w.CreatePlsWait(&w, "Caption", "Wird beendet ...");
    EXPECT_EQ(titled->windowTitle(), "Caption");
    EXPECT_EQ(titled->statusText(), "Wird beendet ...");
    w.ShowPlsWait(titled, false);
    EXPECT_FALSE(titled->isVisible());
    w.ShowPlsWait(titled, true);
    EXPECT_TRUE(titled->isVisible());
    w.UpdatePlsWait(titled, "Importiere Datei ...");
    EXPECT_EQ(titled->statusText(), "Importiere Datei ...");

    // Absent splashes are ignored; destroying twice is harmless.
    QPointer<TfrmPlsWait> none;
    w.UpdatePlsWait(none, "x");
    w.ShowPlsWait(none, true);
    w.DestroyPlsWait(none);
    w.DestroyPlsWait(titled);
    // The QPointer is cleared before any event runs, so the splash is destroyed within
    // DestroyPlsWait itself.
    EXPECT_TRUE(titled.isNull());
    w.DestroyPlsWait(titled);
    w.DestroyPlsWait(splash);
    // Runs any deletions still posted, so none outlive the rig's window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WaitSplash, ShowsANewTextAtOnceAndAnimatesOnlyWhileShown) {
    // No parent and not shown yet: the animation must stay idle.
    TfrmPlsWait splash(nullptr);
    splash.UpdateStr("Am System anmelden ...");
    EXPECT_EQ(splash.statusText(), "Am System anmelden ...");
    QWidget* bar = child<QWidget>(splash, "busyBar");
    ASSERT_TRUE(bar);
    // Start position, compared against once frames have run.
    const int startX = bar->x();
    QTest::qWait(3 * TfrmPlsWait::kFrameMs); // no frame is meant to come: nothing to wait for
    EXPECT_EQ(splash.animationFrames(), 0) << "hidden: no animation";

    splash.show();
    QTest::qWait(6 * TfrmPlsWait::kFrameMs); // several frames, for the bounds below
    EXPECT_GT(splash.animationFrames(), 0);
    EXPECT_NE(bar->x(), startX);
    // The bar stays inside the frame however long it runs.
    EXPECT_GE(bar->x(), 2);
    // The splash is 393 wide with a 2 px margin on each side, so the bar's right edge may reach
    // 391 at most.
    EXPECT_LE(bar->x() + bar->width(), 391);

    splash.hide();
    // Frames counted at hiding; the wait after it must add none.
    const int frames = splash.animationFrames();
    QTest::qWait(3 * TfrmPlsWait::kFrameMs); // no frame is meant to come: nothing to wait for
    EXPECT_EQ(splash.animationFrames(), frames);
}
