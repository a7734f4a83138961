/*
 * Runs the TfrmEPG guide dialog end to end against scripted collaborators. GuideRig builds a
 * GuideEnvironment from a scripted HTTP client, recorded dialogs, a settings store in a temporary
 * folder, a localisation with chosen languages, a ManualClock and splash hooks that count their
 * calls. Tests can then read back the addresses requested, the messages shown and how often the
 * splash appeared and went away. Tests either call StartTimerTimer for an update that finishes at
 * once, or open the dialog and wait for its start timer. HeldRequester keeps an answer back, so
 * the window can be checked while a request is out. The GuideCommand tests go through
 * actEPGExecute or the main window to check that choosing a row selects and plays its station in a
 * list.
 */
#include "support/AppTestSupport.h"
#include "support/GuideTestSupport.h"
#include "support/QtPrinters.h"
#include "support/SignalWait.h"
#include "support/TestFolders.h"

#include "guide/ui/frmmEPG.h"
#include "info/ui/MainWindowActions.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// The shared scripted client; every guide request must go out without a modification condition (the
// client starts with one that the guide has to clear).
class GuideHttp final : public test::ScriptedHttpClient {
public:
    // Starts with a non-zero condition, so a guide that does not clear it fails the check in get.
    GuideHttp() { setIfModifiedSince(12345); }
    // Checks the condition before each request, then returns the next scripted body.
    QByteArray get(const QString& address) override {
        EXPECT_EQ(ifModifiedSince(), 0) << "the guide request must carry no modification condition";
        return test::ScriptedHttpClient::get(address);
    }
};

// Member order matters: the requester wraps http, and settings are made from dir's path in the
// constructor.
struct GuideRig {
    QTemporaryDir dir;
    GuideHttp http;
    // Built from http, so http must be declared before it.
    InlineHttpRequester requester{http};
    ScriptedDialogs dialogs;
    // Three catalogue TV stations; tonight's "Unbekannt" is not among them and therefore gives no
    // row.
    StationList stations = {guideEntry("Das Erste", 3, true, 1), guideEntry("ZDF", 3, true, 2),
                            guideEntry("Arte", 3, true, 3)};
    // Made in the constructor because they need the temporary folder's path.
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Localisation> loc;
    // Splash calls, counted so tests can check that each show is matched by a hide.
    int splashShown = 0, splashHidden = 0;
    QStringList splashTexts;

    // German by default. The languages are captured by value, so the lambda stays valid after the
    // argument is gone.
    explicit GuideRig(QStringList languages = {"de-DE"}) {
        settings = std::make_unique<SettingsStore>(locationsBelow(dir.path()));
        loc = std::make_unique<Localisation>(QStringLiteral(LUMARO_PROGRAM_DIR),
                                             [languages] { return languages; });
        // The first-time tip counts as seen; the tests of the tip take that back.
        settings->PutConfig("Hints", "EPG", "1");
    }

    // The guide's clock (set by env) and time format.
    test::ManualClock clock;
    // Copied into the environment when env() runs, so a test must change it before building the
    // environment.
    QString timeFormat = "HH:mm";

    // The guide's environment with the clock at nowUtc in zone.
    GuideEnvironment env(const QTimeZone& zone, const QDateTime& nowUtc) {
        // Sets the clock before the environment is built; the window reads the clock through a
        // pointer.
        clock.setZone(zone);
        clock.setNowUtc(nowUtc);
        return env();
    }
    // Every pointer and callback points into the rig, so the rig must outlive any window made from
    // this environment.
    GuideEnvironment env() {
        GuideEnvironment e;
        e.http = &requester;
        // The guide's address is this base plus the guide query, as the New York test's expected
        // address shows.
        e.buildScriptURL = [](const QString& a) { return "http://scripts/linkmaster.php?sid=1&action=" + a; };
        // Returns the rig's list by reference, so the window sees stations added to it before the
        // update.
        e.stations = [this]() -> const StationList& { return stations; };
        e.localisation = loc.get();
        e.settings = settings.get();
        e.dialogs = &dialogs;
        e.clock = &clock;
        e.timeFormat = timeFormat;
        // Keeps each splash text so tests can check the language used.
        e.showSplash = [this](QWidget*, const QString&, const QString& text) {
            splashTexts << text;
            ++splashShown;
        };
        e.hideSplash = [this] { ++splashHidden; };
        return e;
    }
};

QDateTime utc(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// The German message shown when an update fails.
const QString kFailed = QStringLiteral("Die Daten konnten nicht aktualisiert werden.");
// The German first-time tip, shown at most once.
const QString kTip = QString::fromUtf8("Bewege den Mauszeiger über einen Eintrag und warte einen Moment, um "
                                       "mehr Informationen zu einer Sendung zu erhalten.");

// Four programmes shown at 20:15 local time, with UTC fields from 19:15. "Unbekannt" is not a rig
// station, so three rows remain. "arte" matches "Arte" despite the case and sorts first: arte, Das
// Erste, ZDF.
std::vector<Programme> tonight() {
    return {{"ZDF", "Krimi", "20:15", "21:45", 19, 15, 20, 45},
            {"Das Erste", "Tatort", "20:15", "21:45", 19, 15, 20, 45},
            {"Unbekannt", "Show", "20:15", "21:00", 19, 15, 20, 0},
            {"arte", "Film", "20:15", "22:00", 19, 15, 21, 0}};
}

// Collects a column's texts, with an empty string where a cell has no item.
QStringList column(QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

// Waits for a guide window's first update, which its start timer sets off and the inline requester runs to
// the end at once, and says whether it filled the table. Only right after the window was made: the timer
// must not have fired before the spy listens.
bool firstUpdateDone(TfrmEPG& w, int timeoutMs = 3000) {
    // The update runs inside the timer's slot, so by the time wait returns the table has been
    // filled or left empty.
    QSignalSpy started(&w.startTimer(), &QTimer::timeout);
    return started.wait(timeoutMs) && child<QTableWidget>(w, "lvEPG")->rowCount() > 0;
}

// Opens the window without blocking and waits until it has closed; its result.
int runUntilClosed(TfrmEPG& w, int timeoutMs = 5000) {
    // open does not block, unlike exec; finished carries the dialog's result.
    QSignalSpy finished(&w, &QDialog::finished);
    w.open();
    if (!finished.wait(timeoutMs))
        return -1;
    // The first emission's first argument is the result code.
    return finished.first().first().toInt();
}

// In January New York is UTC−5: the request carries timeoffset=-5 and the rows show UTC times
// moved back five hours.
TEST(GuideWindow, NewYorkSendsOffsetAndShowsLocalTimesSortedByStation) {
    if (!QTimeZone("America/New_York").isValid())
        GTEST_SKIP() << "no time zone data";
    GuideRig rig;
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    TfrmEPG w(rig.env(QTimeZone("America/New_York"), utc(2026, 1, 15, 23, 0)));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Called directly so the whole update runs before the next line, through the inline requester.
    w.StartTimerTimer();
    ASSERT_EQ(rig.http.addresses().size(), 1);
    EXPECT_EQ(rig.http.addresses()[0], "http://scripts/linkmaster.php?sid=1&action=lumaro_api&request=epgext"
                                       "&station=all&time=now&country=all&details=1&timeoffset=-5");
    EXPECT_EQ(column(child<QTableWidget>(w, "lvEPG"), 0), QStringList({"arte", "Das Erste", "ZDF"}));
    EXPECT_EQ(column(child<QTableWidget>(w, "lvEPG"), 1), QStringList({"Film", "Tatort", "Krimi"}));
    // 19:15 UTC minus five hours gives 14:15; the ends are 21:00 UTC for arte (16:00) and 20:45
    // UTC for the others (15:45).
    EXPECT_EQ(column(child<QTableWidget>(w, "lvEPG"), 2), QStringList({"14:15", "14:15", "14:15"}));
    EXPECT_EQ(column(child<QTableWidget>(w, "lvEPG"), 3), QStringList({"16:00", "15:45", "15:45"}));
    EXPECT_EQ(w.programmes().size(), 4u);
    EXPECT_TRUE(child<QTableWidget>(w, "lvEPG")->isVisible());
    EXPECT_TRUE(child<QTableWidget>(w, "lvEPG")->isColumnHidden(4));
    EXPECT_EQ(w.windowTitle(), "Fernsehprogramm Jetzt");
    EXPECT_EQ(rig.splashTexts, QStringList({"Daten werden aktualisiert ..."}));
    EXPECT_EQ(rig.splashHidden, 1);
    EXPECT_TRUE(rig.dialogs.messages.empty());
    // Tool tips: the description everywhere but in the station column.
    EXPECT_EQ(w.lvEPGGetCellToolTip(1, 0), "Beschreibung");
    EXPECT_EQ(w.lvEPGGetCellToolTip(0, 0), "");
}

// Berlin in summer is +2 and counts as inside Europe, so no offset is sent and the start texts are
// shown unchanged.
TEST(GuideWindow, BerlinInSummerSendsNoOffsetAndShowsTheTexts) {
    if (!QTimeZone("Europe/Berlin").isValid())
        GTEST_SKIP() << "no time zone data";
    GuideRig rig;
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    TfrmEPG w(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 7, 15, 18, 0)));
    w.StartTimerTimer();
    ASSERT_EQ(rig.http.addresses().size(), 1);
    EXPECT_TRUE(rig.http.addresses()[0].endsWith("&time=now&country=all&details=1"));
    EXPECT_EQ(column(child<QTableWidget>(w, "lvEPG"), 2), QStringList({"20:15", "20:15", "20:15"}));
}

// An answer of 199 lines counts as a failure even when its programmes are valid. The guide then
// asks for 20:15:01; the script has no second body, so that request fails too. Each failure shows
// kFailed, and the dialog closes as Rejected.
TEST(GuideWindow, ShortAnswersFailBothUpdatesAndCloseWithCancel) {
    GuideRig rig;
    // 199 lines with valid programmes is still a failure; then the 20:15 update gets nothing at all.
    const QByteArray short199 = guideAnswer(tonight(), 199);
    // Makes sure the helper really produced 199 lines, so the test checks the line limit and
    // nothing else.
    ASSERT_EQ(countAnswerLines(short199), 199);
    rig.http.setBodies({short199});
    TfrmEPG w(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)));
    // A timeout would return -1 here instead of a dialog result.
    EXPECT_EQ(runUntilClosed(w), int(QDialog::Rejected));
    ASSERT_EQ(rig.http.addresses().size(), 2);
    EXPECT_TRUE(rig.http.addresses()[1].contains("&time=20:15:01&"));
    ASSERT_EQ(rig.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.messages[0].kind, "error");
    EXPECT_EQ(rig.dialogs.messages[0].text, kFailed);
    EXPECT_EQ(rig.dialogs.messages[1].text, kFailed);
    EXPECT_EQ(child<QTableWidget>(w, "lvEPG")->rowCount(), 0);
    EXPECT_TRUE(child<QTableWidget>(w, "lvEPG")->isHidden());
    // Every splash that was shown was hidden again, even though both updates failed.
    EXPECT_EQ(rig.splashShown, rig.splashHidden);
}

// Checks that the window stays usable while a request is out, and that closing it cancels that
// request.
TEST(GuideWindow, TheRequestLeavesTheWindowWorkingAndClosingCancelsIt) {
    GuideRig rig;
    test::HeldRequester held;
    GuideEnvironment e = rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0));
    e.http = &held;
    TfrmEPG w(e);
    // Stopped before open, so the timer cannot start a second update alongside the explicit call.
    w.startTimer().stop();
    QSignalSpy finished(&w, &QDialog::finished);
    w.open();
    w.StartTimerTimer();
    ASSERT_EQ(held.pending.size(), 1u);
    EXPECT_TRUE(held.next().endsWith("&time=now&country=all&details=1"));
    EXPECT_TRUE(w.requestRunning());
    EXPECT_EQ(rig.splashShown, 1);
    // While the answer is out the window takes clicks; another update is not queued behind it.
    QTest::mouseClick(child<QPushButton>(w, "btn2015"), Qt::LeftButton);
    EXPECT_EQ(held.made.size(), 1u);
    EXPECT_TRUE(finished.isEmpty());

    // Closing while a request is out returns Accepted, cancels the request once, balances the
    // splash and shows no error.
    QTest::mouseClick(child<QPushButton>(w, "btnClose"), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_EQ(held.cancels, 1);
    EXPECT_TRUE(held.pending.empty());
    EXPECT_FALSE(w.requestRunning());
    EXPECT_EQ(rig.splashShown, rig.splashHidden);
    EXPECT_TRUE(rig.dialogs.messages.empty());
    EXPECT_TRUE(w.selectedStation().isEmpty());
}

// Checks that an answer arriving later still fills and shows the table.
TEST(GuideWindow, TheAnswerArrivingLaterFillsTheTable) {
    GuideRig rig;
    test::HeldRequester held;
    GuideEnvironment e = rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0));
    e.http = &held;
    TfrmEPG w(e);
    w.startTimer().stop();
    w.StartTimerTimer();
    EXPECT_TRUE(child<QTableWidget>(w, "lvEPG")->isHidden());
    // answer returns true when a pending request took the body.
    ASSERT_TRUE(held.answer(guideAnswer(tonight(), 200)));
    EXPECT_FALSE(w.requestRunning());
    EXPECT_EQ(child<QTableWidget>(w, "lvEPG")->rowCount(), 3);
    EXPECT_FALSE(child<QTableWidget>(w, "lvEPG")->isHidden());
    EXPECT_EQ(rig.splashShown, rig.splashHidden);
    EXPECT_EQ(held.made.size(), 1u);
}

// Hints/EPG "0" means the tip has not been seen. The first answer is long enough but names only an
// unknown station, so no row matches. The guide then fetches the evening's programme, titles
// itself 20:15, shows the tip once and stores "1".
TEST(GuideWindow, NothingNowRunsTheEveningAndShowsTheTipOnceInGerman) {
    GuideRig rig;
    rig.settings->PutConfig("Hints", "EPG", "0");
    const QByteArray nothingKnown = guideAnswer({{"Unbekannt", "Show", "18:00", "19:00"}}, 250);
    rig.http.setBodies({nothingKnown, guideAnswer(tonight(), 200)});
    TfrmEPG w(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)));
    QSignalSpy finished(&w, &QDialog::finished);
    QSignalSpy started(&w.startTimer(), &QTimer::timeout);
    w.open();
    // The start timer's update runs to its end (both requests, the tip) before the spy hears the timer.
    ASSERT_TRUE(started.wait(3000));
    EXPECT_EQ(rig.http.addresses().size(), 2);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(w.windowTitle(), "Fernsehprogramm 20:15");
    EXPECT_EQ(child<QTableWidget>(w, "lvEPG")->rowCount(), 3);
    ASSERT_EQ(rig.dialogs.messages.size(), 1u);
    EXPECT_EQ(rig.dialogs.messages[0].text, kTip);
    // The tip is recorded as seen in the settings.
    EXPECT_EQ(rig.settings->GetConfig("Hints", "EPG", "0"), "1");

    // The button's click: closes with OK and no station.
    QTest::mouseClick(child<QPushButton>(w, "btnClose"), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_EQ(w.selectedStation(), "");
    // Closing with the button leaves no station chosen and clears the window's programmes.
    EXPECT_TRUE(w.programmes().empty());

    // Second time: no tip.
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    // A new window reads the stored "1", so no second tip is shown.
    TfrmEPG again(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)));
    again.StartTimerTimer();
    EXPECT_EQ(rig.dialogs.messages.size(), 1u);
}

// With English, the tip is skipped and its setting stays "0"; the splash text and captions come
// from the English translation.
TEST(GuideWindow, NoTipForOtherLanguages) {
    GuideRig rig({"en-US"});
    rig.settings->PutConfig("Hints", "EPG", "0");
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    TfrmEPG w(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)));
    w.StartTimerTimer();
    EXPECT_TRUE(rig.dialogs.messages.empty());
    EXPECT_EQ(rig.settings->GetConfig("Hints", "EPG", "0"), "0");
    EXPECT_EQ(rig.splashTexts, QStringList({"Updating data ..."}));
    // The window is translated: caption from the main window's section, the rest from its own.
    EXPECT_EQ(w.windowTitle(), "TV guide Now");
    EXPECT_EQ(child<QPushButton>(w, "btnClose")->text(), "Close");
    EXPECT_EQ(child<QTableWidget>(w, "lvEPG")->horizontalHeaderItem(0)->text(), "Station");
}

TEST(GuideWindow, DoubleClickTakesTheSelectedRowsStation) {
    GuideRig rig;
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    TfrmEPG w(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)));
    QSignalSpy finished(&w, &QDialog::finished);
    QSignalSpy started(&w.startTimer(), &QTimer::timeout);
    w.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The timer may already have fired while the window was being exposed, so the spy is checked
    // before waiting.
    ASSERT_TRUE(!started.isEmpty() || started.wait(3000));
    ASSERT_EQ(child<QTableWidget>(w, "lvEPG")->rowCount(), 3);
    const QRect cell =
        child<QTableWidget>(w, "lvEPG")->visualRect(child<QTableWidget>(w, "lvEPG")->model()->index(1, 1));
    // Converts the cell centre from viewport to window coordinates, because the events are sent to
    // the window handle.
    const QPoint at = child<QTableWidget>(w, "lvEPG")->viewport()->mapTo(&w, cell.center());
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, at);
    // The single click first selects row 1, "Das Erste" after sorting; the double click then
    // accepts the dialog with that row's station.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(2000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_EQ(w.selectedStation(), "Das Erste");
}

// labDetails shows the current row's description. Down moves from row 0 (arte) to Das Erste and
// then to ZDF, and Enter accepts with ZDF.
TEST(GuideWindow, KeyboardReachesDescriptionsAndEnterTakesTheStation) {
    GuideRig rig;
    std::vector<Programme> programmes = tonight();
    programmes[0].description = "Ein Krimi";
    programmes[1].description = "Der Tatort";
    rig.http.setBodies({guideAnswer(programmes, 200)});
    TfrmEPG w(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)));
    QSignalSpy finished(&w, &QDialog::finished);
    QSignalSpy started(&w.startTimer(), &QTimer::timeout);
    w.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(!started.isEmpty() || started.wait(3000));
    ASSERT_EQ(child<QTableWidget>(w, "lvEPG")->rowCount(), 3);
    // Sorted: arte, Das Erste, ZDF; the details line follows the selection.
    EXPECT_EQ(child<QLabel>(w, "labDetails")->text(), "Beschreibung");
    child<QTableWidget>(w, "lvEPG")->setFocus();
    QTest::keyClick(child<QTableWidget>(w, "lvEPG"), Qt::Key_Down);
    EXPECT_EQ(child<QTableWidget>(w, "lvEPG")->currentRow(), 1);
    EXPECT_EQ(child<QLabel>(w, "labDetails")->text(), "Der Tatort");
    QTest::keyClick(child<QTableWidget>(w, "lvEPG"), Qt::Key_Down);
    EXPECT_EQ(child<QLabel>(w, "labDetails")->text(), "Ein Krimi");
    QTest::keyClick(child<QTableWidget>(w, "lvEPG"), Qt::Key_Return);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(2000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_EQ(w.selectedStation(), "ZDF");
}

// A twelve-hour format makes wider texts such as "2:15 PM". Each time column must be more than 6
// px wider than its text. A station cell gets its full name as tip exactly when the text plus 8 px
// does not fit the column.
TEST(GuideWindow, TimeColumnsFitTwelveHourTimesAndLongNamesGetATip) {
    if (!QTimeZone("America/New_York").isValid())
        GTEST_SKIP() << "no time zone data";
    GuideRig rig;
    std::vector<Programme> programmes = tonight();
    rig.stations.push_back(guideEntry("Ein Sender Mit Einem Wirklich Sehr Langen Namen", 3, true, 4));
    programmes.push_back(
        {"Ein Sender Mit Einem Wirklich Sehr Langen Namen", "Nachrichten", "20:15", "20:30", 19, 15, 19, 30});
    rig.http.setBodies({guideAnswer(programmes, 200)});
    // Set before env(), because env copies the format.
    rig.timeFormat = "h:mm AP";
    TfrmEPG w(rig.env(QTimeZone("America/New_York"), utc(2026, 1, 15, 23, 0)));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.StartTimerTimer();
    ASSERT_GT(child<QTableWidget>(w, "lvEPG")->rowCount(), 0);
    const QFontMetrics fm(child<QTableWidget>(w, "lvEPG")->font());
    bool twelveHour = false;
    for (int r = 0; r < child<QTableWidget>(w, "lvEPG")->rowCount(); ++r) {
        for (int c : {2, 3}) {
            const QString t = child<QTableWidget>(w, "lvEPG")->item(r, c)->text();
            twelveHour = twelveHour || t.endsWith("PM") || t.endsWith("AM");
            EXPECT_GT(child<QTableWidget>(w, "lvEPG")->columnWidth(c), fm.horizontalAdvance(t) + 6)
                << t.toStdString();
        }
        const QTableWidgetItem* station = child<QTableWidget>(w, "lvEPG")->item(r, 0);
        const bool fits =
            fm.horizontalAdvance(station->text()) + 8 <= child<QTableWidget>(w, "lvEPG")->columnWidth(0);
        EXPECT_EQ(station->toolTip(), fits ? QString() : station->text()) << station->text().toStdString();
    }
    // At least one text ended in AM or PM, so the twelve-hour format was really used.
    EXPECT_TRUE(twelveHour);
}

// The minimum is 618 by 532; smaller sizes are raised to it, while a larger height is kept.
TEST(GuideWindow, KeepsItsDesignedMinimumSize) {
    GuideRig rig;
    TfrmEPG w(rig.env());
    w.startTimer().stop();
    EXPECT_EQ(w.minimumFormSize().width(), 618);
    EXPECT_EQ(w.minimumFormSize().height(), 532);
    w.resize(300, 200);
    EXPECT_GE(w.width(), 618);
    EXPECT_GE(w.height(), 532);
    w.setGeometry(10, 10, 100, 900);
    EXPECT_GE(w.width(), 618);
    EXPECT_EQ(w.height(), 900);
}

// A playback hook that records what it is asked to play.
class RecordingPlayback final : public PlaybackController {
public:
    struct Play {
        Category category;
        QString name;
    };
    std::vector<Play> played;
    // Keeps the category and name of each play request; the other arguments are ignored.
    void playEntry(Category c, const QString& name, const QString&, int) override {
        played.push_back({c, name});
    }
    void stopPlayer(Category) override {}
    void playExtern(Category) override {}
};

// Chooses a programme in an open guide as a person does with the keyboard: its row, then Enter.
void chooseWithEnter(TfrmEPG& guide, int row) {
    QTableWidget* table = child<QTableWidget>(guide, "lvEPG");
    table->setFocus();
    // Setting the current cell selects its row, which Enter then takes.
    table->setCurrentCell(row, 1);
    QTest::keyClick(table, Qt::Key_Return);
}

// Needs the local web service process. Checks that every guide row names a catalogue station.
// Choosing a row whose station is in the TV list must play it through the playback controller,
// select it in the list and then destroy the closed guide.
TEST(GuideCommand, ShowsProgrammesOfTheServiceAndPlaysTheStationThroughTheTvList) {
    ServiceProcess service;
    ASSERT_TRUE(service.started()) << "lumaro-webservice did not start";
    useService(service);
    WindowRig rig;
    TfrmMain& w = rig.make();
    ASSERT_TRUE(startUp(w));
    RecordingPlayback playback;
    w.setPlaybackController(&playback);
    w.btnGoto_TVClick();
    CategoryPage* tv = w.page(Category::TV);
    QTableView* list = child<QTableView>(*tv, "lvStations_TV");
    ASSERT_GT(list->model()->rowCount(), 0);
    QStringList shown;
    // The shortened names in the TV list's name column, used to pick a guide row the list can
    // show.
    for (int r = 0; r < list->model()->rowCount(); ++r)
        shown << Shorten(list->model()->index(r, 1).data().toString());

    // The command returns at once; the guide is modal over the window.
    w.action("actEPG")->trigger();
    QPointer<TfrmEPG> guide = w.findChild<TfrmEPG*>();
    ASSERT_TRUE(guide);
    EXPECT_EQ(QApplication::activeModalWidget(), guide.data());
    QTableWidget* table = child<QTableWidget>(*guide, "lvEPG");
    QSignalSpy filled(table->model(), &QAbstractItemModel::rowsInserted);
    // Waits until rows have been inserted and the table is visible, or until 10 seconds pass.
    ASSERT_TRUE(waitForSignalUntil(
        filled, [&] { return table->rowCount() > 0 && table->isVisible(); }, 10000));
    const int guideRows = table->rowCount();
    const GuideStationIndex index(w.catalogue().stations());
    bool allCatalogued = true;
    QString chosen;
    int chosenRow = -1;
    for (int r = 0; r < guideRows; ++r) {
        const QString name = table->item(r, 0)->text();
        allCatalogued = allCatalogued && index.find(name) >= 0;
        // The first guide row whose shortened station name appears in the TV list.
        if (chosen.isEmpty() && shown.contains(Shorten(name))) {
            chosen = name;
            chosenRow = r;
        }
    }
    EXPECT_GT(guideRows, 5);
    EXPECT_TRUE(allCatalogued);
    ASSERT_FALSE(chosen.isEmpty()) << "no programme of a station in the TV list";

    // The guide deletes itself after closing; destroyed reports that.
    QSignalSpy released(guide.data(), &QObject::destroyed);
    chooseWithEnter(*guide, chosenRow);
    ASSERT_TRUE(waitFor([&] { return !playback.played.empty(); }, 2000));
    ASSERT_EQ(playback.played.size(), 1u);
    EXPECT_EQ(playback.played[0].category, Category::TV);
    EXPECT_EQ(Shorten(playback.played[0].name), Shorten(chosen));
    EXPECT_EQ(Shorten(list->currentIndex().data().toString()), Shorten(chosen));
    EXPECT_TRUE(released.count() == 1 || released.wait(2000)) << "the closed guide is not released";
}

// When the chosen station is not in the view's model, the guide calls showAllStations, selects the
// row and plays it after a pause. Changing the current row during the pause stops that play.
TEST(GuideCommand, AStationOutsideTheShownListSwitchesTheListToAllStations) {
    GuideRig rig;
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    QStandardItemModel model(0, 2);
    model.appendRow({new QStandardItem("*"), new QStandardItem("ZDF")});
    QTableView view;
    view.setModel(&model);
    QStringList activated;
    int switches = 0;
    GuideStationList list;
    list.view = &view;
    list.showAllStations = [&] {
        ++switches;
        // Stands in for switching lists by putting "Arte" at row 0.
        model.insertRow(0, {new QStandardItem("*"), new QStandardItem("Arte")});
    };
    list.play = [&](int row) { activated << model.index(row, 1).data().toString(); };
    const auto openGuide = [&] {
        rig.http.setBodies({guideAnswer(tonight(), 200)});
        QPointer<TfrmEPG> guide =
            actEPGExecute(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)), nullptr, list);
        EXPECT_TRUE(guide && firstUpdateDone(*guide));
        return guide;
    };
    QPointer<TfrmEPG> guide = openGuide();
    ASSERT_TRUE(guide);
    // Row 0 is "arte" once sorted; it matches the model's "Arte".
    chooseWithEnter(*guide, 0); // "arte": not in the list until it shows all stations
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(view.currentIndex().data().toString(), "Arte");
    // The row plays after a pause.
    EXPECT_TRUE(activated.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !activated.isEmpty(); }, 2000));
    EXPECT_EQ(activated, QStringList({"Arte"}));

    // Another row chosen during the pause wins: the guide's row does not play afterwards.
    activated.clear();
    // Selects ZDF, so the guide has to move the selection back to Arte.
    view.setCurrentIndex(model.index(1, 1));
    guide = openGuide();
    ASSERT_TRUE(guide);
    chooseWithEnter(*guide, 0);
    // "Arte" is in the model now, so no switch is needed.
    EXPECT_EQ(switches, 1) << "the list shows the station now";
    ASSERT_EQ(view.currentIndex().data().toString(), "Arte");
    // Moving the current row during the pause must stop the pending play.
    view.setCurrentIndex(model.index(view.currentIndex().row() + 1, 1));
    QTest::qWait(400); // longer than the pause; nothing is meant to happen, so there is no signal to wait for
    EXPECT_TRUE(activated.isEmpty()) << activated.join(u',').toStdString();
}

// Without a showAllStations callback, a station missing from the view stays unselected and nothing
// is played.
TEST(GuideCommand, AStationOutsideTheShownListPlaysNothing) {
    GuideRig rig;
    rig.http.setBodies({guideAnswer(tonight(), 200)});
    QStandardItemModel model(0, 2);
    model.appendRow({new QStandardItem("*"), new QStandardItem("ZDF")});
    QTableView view;
    view.setModel(&model);
    int activated = 0;
    GuideStationList list;
    list.view = &view;
    list.play = [&](int) { ++activated; };
    QPointer<TfrmEPG> guide =
        actEPGExecute(rig.env(QTimeZone("Europe/Berlin"), utc(2026, 1, 15, 12, 0)), nullptr, list);
    ASSERT_TRUE(guide && firstUpdateDone(*guide));
    chooseWithEnter(*guide, 0); // "arte": not in the list
    EXPECT_FALSE(view.currentIndex().isValid());
    QTest::qWait(400); // longer than the pause before a row plays; nothing is meant to happen
    EXPECT_EQ(activated, 0);
}

} // namespace
