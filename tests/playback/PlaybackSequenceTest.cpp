// The playback sequence without a display: phases per category, superseding requests, the pauses on a
// manual clock. Nothing sleeps.
#include "playback/PlaybackSequence.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

// Records what the sequence asks for, as "action category name#id".
class RecordingActions : public PlaybackSequenceActions {
public:
    QStringList log;
    // Request actions log the category number, the name and the id; the closing, external and end
    // actions take no request and log less.
    void showWaitPage(const PlayRequest& r) override { add(QStringLiteral("wait"), r); }
    void checkSession(const PlayRequest& r) override { add(QStringLiteral("session"), r); }
    void endProgram() override { log << QStringLiteral("end"); }
    void startEntry(const PlayRequest& r) override { add(QStringLiteral("start"), r); }
    void showClosingPage(Category c) override { log << QStringLiteral("closing %1").arg(int(c)); }
    void openExternalWindow(Category c) override { log << QStringLiteral("external %1").arg(int(c)); }

private:
    void add(const QString& what, const PlayRequest& r) {
        log << QStringLiteral("%1 %2 %3#%4").arg(what).arg(int(r.category)).arg(r.name).arg(r.id);
    }
};

class Sequence : public ::testing::Test {
protected:
    test::ManualClock clock;
    RecordingActions actions;
    // Members are initialized in declaration order, so clock and actions already exist when seq is
    // built with references to them.
    PlaybackSequence seq{clock, actions};

    // Advances the clock and runs what is due.
    std::optional<quint32> after(quint32 ms) {
        clock.advance(ms);
        // poll returns how many ms remain until the next pause ends, or nullopt when no pause is
        // pending, such as 1500 right after play.
        return seq.poll();
    }
};

TEST_F(Sequence, EachCategoryGoesThroughItsPhases) {
    const struct {
        Category category;
        QStringList steps; // the actions from play to start, with the pauses in between
        quint32 firstPause;
    } cases[] = {
        {Category::TV, {"wait 0 A#1", "session 0 A#1", "start 0 A#1"}, 1500},
        {Category::Zeitungen, {"wait 1 A#1", "session 1 A#1", "start 1 A#1"}, 1500},
        {Category::Musicvideo, {"wait 3 A#1", "session 3 A#1", "start 3 A#1"}, 1500},
    };
    for (const auto& c : cases) {
        actions.log.clear();
        // Ids are counted per category, which is why each category's first request logs #1.
        const quint64 id = seq.play(c.category, QStringLiteral("A"), QStringLiteral("http://a/"));
        EXPECT_EQ(seq.phase(c.category), PlaybackPhase::WaitPage);
        EXPECT_EQ(seq.poll(), std::optional<quint32>(c.firstPause));
        // Worked numbers: 1499 of the 1500 ms leave 1 ms, and the last 1 ms moves to SessionCheck
        // with nothing pending, because the session check ends through sessionChecked, not by
        // time.
        EXPECT_EQ(after(c.firstPause - 1), std::optional<quint32>(1));
        EXPECT_EQ(seq.phase(c.category), PlaybackPhase::WaitPage);
        EXPECT_EQ(after(1), std::nullopt);
        EXPECT_EQ(seq.phase(c.category), PlaybackPhase::SessionCheck);
        // sessionChecked and entryShown return true when they acted on the latest request and
        // moved its phase on.
        EXPECT_TRUE(seq.sessionChecked(c.category, id, true));
        EXPECT_EQ(seq.phase(c.category), PlaybackPhase::LinkMaster);
        EXPECT_TRUE(seq.entryShown(c.category, id));
        EXPECT_EQ(seq.phase(c.category), PlaybackPhase::Playing);
        EXPECT_EQ(actions.log, c.steps) << int(c.category);
    }
    // The webcam checks the session first, then shows its wait label for 50 ms.
    actions.log.clear();
    const quint64 cam = seq.play(Category::Webcam, QStringLiteral("C"), QStringLiteral("http://cam/i.png"));
    EXPECT_EQ(seq.phase(Category::Webcam), PlaybackPhase::SessionCheck);
    EXPECT_EQ(seq.poll(), std::nullopt);
    seq.sessionChecked(Category::Webcam, cam, true);
    // No pause is pending during the webcam's session check; the 50 ms label pause starts only
    // once the check succeeds.
    EXPECT_EQ(seq.poll(), std::optional<quint32>(50));
    after(50);
    EXPECT_EQ(seq.phase(Category::Webcam), PlaybackPhase::LinkMaster);
    EXPECT_EQ(actions.log, (QStringList{"session 2 C#1", "wait 2 C#1", "start 2 C#1"}));
    // A webcam that opens in a new window skips the label.
    actions.log.clear();
    const quint64 ext =
        seq.play(Category::Webcam, QStringLiteral("E"), QStringLiteral("http://c/?target=_blank"));
    seq.sessionChecked(Category::Webcam, ext, true);
    EXPECT_EQ(actions.log, (QStringList{"session 2 E#2", "start 2 E#2"}));
}

TEST_F(Sequence, NewerRequestsSupersedeOlderOnesAtEveryPhase) {
    const struct {
        const char* what;
        std::function<void(quint64 first)> between; // brings the first request to its phase
    } cases[] = {
        {"during the wait page", [](quint64) {}},
        {"during the session check", [this](quint64) { after(1500); }},
        {"while loading",
         [this](quint64 first) {
             after(1500);
             seq.sessionChecked(Category::TV, first, true);
         }},
    };
    for (const auto& c : cases) {
        actions.log.clear();
        const quint64 first = seq.play(Category::TV, QStringLiteral("A"), QStringLiteral("http://a/"));
        c.between(first);
        // 300 more ms place the second play inside the first request's current phase.
        after(300);
        const quint64 second = seq.play(Category::TV, QStringLiteral("B"), QStringLiteral("http://b/"));
        actions.log.clear();
        // supersededBy gives the id of the request that replaced the given one, and 0 for the
        // latest, as checked below.
        EXPECT_EQ(seq.supersededBy(Category::TV, first), second) << c.what;
        // The old request's answers change nothing.
        EXPECT_FALSE(seq.sessionChecked(Category::TV, first, true)) << c.what;
        EXPECT_FALSE(seq.entryShown(Category::TV, first)) << c.what;
        // The 1500 ms wait pause is counted from the second play, wherever the first request had
        // got to.
        after(1500);
        EXPECT_TRUE(seq.sessionChecked(Category::TV, second, true)) << c.what;
        EXPECT_EQ(seq.request(Category::TV).name, QStringLiteral("B"));
        // The log was cleared after the second play, so only B's session check and start appear.
        EXPECT_EQ(actions.log, (QStringList{QStringLiteral("session 0 B#%1").arg(second),
                                            QStringLiteral("start 0 B#%1").arg(second)}))
            << c.what << ": " << actions.log.join(u',').toStdString();
        EXPECT_EQ(seq.supersededBy(Category::TV, second), 0u);
    }
    // Stop supersedes too and leaves the category idle; other categories go on.
    actions.log.clear();
    const quint64 tv = seq.play(Category::TV, QStringLiteral("T"), QStringLiteral("http://t/"));
    // The Zeitungen request is its category's first, so it logs #1, while tv's id depends on the
    // loop above and is built with QString::number.
    const quint64 paper = seq.play(Category::Zeitungen, QStringLiteral("Z"), QStringLiteral("http://z/"));
    seq.stop(Category::TV);
    EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::Idle);
    after(1500);
    // After stop, neither time nor a late answer moves the old TV request on, while the Zeitungen
    // request goes on by itself.
    EXPECT_FALSE(seq.sessionChecked(Category::TV, tv, true));
    EXPECT_TRUE(seq.sessionChecked(Category::Zeitungen, paper, true));
    EXPECT_EQ(actions.log,
              (QStringList{"wait 0 T#" + QString::number(tv), "wait 1 Z#1", "session 1 Z#1", "start 1 Z#1"}));
}

TEST_F(Sequence, ExternAndFailuresAndADeadSession) {
    const quint64 id = seq.play(Category::TV, QStringLiteral("A"), QStringLiteral("http://a/"));
    after(1500);
    seq.sessionChecked(Category::TV, id, true);
    // A failure reported for the latest request after the session check moves the category to
    // Failed.
    EXPECT_TRUE(seq.entryFailed(Category::TV, id));
    EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::Failed);
    // Extern: the closing page for 1.5 s, then the window; a Stop meanwhile cancels it.
    actions.log.clear();
    seq.playExtern(Category::TV);
    EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::Closing);
    after(1000);
    seq.stop(Category::TV);
    // Stopping 1000 ms into the 1500 ms closing pause cancels the rest, so nothing is due and no
    // window opens.
    EXPECT_EQ(after(1000), std::nullopt);
    EXPECT_EQ(actions.log, QStringList{"closing 0"});
    seq.playExtern(Category::Musicvideo);
    after(1500);
    EXPECT_EQ(seq.phase(Category::Musicvideo), PlaybackPhase::External);
    seq.externalClosed(Category::Musicvideo);
    EXPECT_EQ(seq.phase(Category::Musicvideo), PlaybackPhase::Idle);
    EXPECT_EQ(actions.log, (QStringList{"closing 0", "closing 3", "external 3"}));
    // A dead session ends the program.
    actions.log.clear();
    const quint64 next = seq.play(Category::Zeitungen, QStringLiteral("Z"), QStringLiteral("http://z/"));
    after(1500);
    // A false result means the session is dead, which calls endProgram instead of starting the
    // entry.
    seq.sessionChecked(Category::Zeitungen, next, false);
    EXPECT_EQ(actions.log.last(), QStringLiteral("end"));
}

TEST_F(Sequence, TheEntryWaitsForAWaitPageStillLoading) {
    const struct {
        const char* what;
        quint32 loadedAt;  // after play; 0: the load never ends
        quint32 sessionAt; // when the session check starts
    } cases[] = {
        {"loaded within the pause", 700, 1500},
        {"loaded after the pause", 4000, 4000},
        {"loaded just before the limit", 9999, 9999},
        {"never loaded: the limit", 0, 10000},
    };
    for (const auto& c : cases) {
        actions.log.clear();
        const quint64 id = seq.play(Category::TV, QStringLiteral("A"), QStringLiteral("http://a/"));
        // While a TV wait page is loading, the session check starts only once both the 1500 ms
        // pause has passed and the load has ended, and at the latest after 10000 ms. For example,
        // a load ending at 4000 starts it at 4000, and a load that never ends starts it at 10000.
        EXPECT_TRUE(seq.waitPageLoading(Category::TV, id)) << c.what;
        quint32 now = 0;
        const auto until = [&](quint32 t) {
            after(t - now);
            now = t;
        };
        // Loads that end before the session would start are reported first; a load ending exactly
        // at sessionAt is reported after the clock gets there, and that report itself starts the
        // check.
        if (c.loadedAt > 0 && c.loadedAt < c.sessionAt) {
            until(c.loadedAt);
            EXPECT_TRUE(seq.waitPageLoaded(Category::TV, id)) << c.what;
        }
        until(c.sessionAt - 1);
        EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::WaitPage) << c.what;
        until(c.sessionAt);
        if (c.loadedAt == c.sessionAt) {
            EXPECT_TRUE(seq.waitPageLoaded(Category::TV, id)) << c.what;
        }
        EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::SessionCheck) << c.what;
        EXPECT_EQ(seq.poll(), std::nullopt) << c.what;
        EXPECT_EQ(actions.log, (QStringList{QStringLiteral("wait 0 A#%1").arg(id),
                                            QStringLiteral("session 0 A#%1").arg(id)}))
            << c.what;
        // A late end of the load changes nothing any more.
        EXPECT_FALSE(seq.waitPageLoaded(Category::TV, id)) << c.what;
    }
    // A superseded request's wait page neither holds up nor lets go the newer one's.
    const quint64 first = seq.play(Category::TV, QStringLiteral("A"), QStringLiteral("http://a/"));
    seq.waitPageLoading(Category::TV, first);
    after(500);
    const quint64 second = seq.play(Category::TV, QStringLiteral("B"), QStringLiteral("http://b/"));
    // The superseded request's load end is refused, and the newer request, which never reported a
    // load, waits only for its own 1500 ms pause.
    EXPECT_FALSE(seq.waitPageLoaded(Category::TV, first));
    after(1500);
    EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::SessionCheck);
    EXPECT_TRUE(seq.sessionChecked(Category::TV, second, true));
    // The webcam's wait label is no page.
    const quint64 cam = seq.play(Category::Webcam, QStringLiteral("C"), QStringLiteral("http://cam/i.png"));
    seq.sessionChecked(Category::Webcam, cam, true);
    // The webcam's wait label is no page, so it refuses to be held up by a load and ends after its
    // 50 ms.
    EXPECT_FALSE(seq.waitPageLoading(Category::Webcam, cam));
    after(50);
    EXPECT_EQ(seq.phase(Category::Webcam), PlaybackPhase::LinkMaster);
}

TEST_F(Sequence, PausesSurviveTheClockWrapping) {
    // The ticks start 256 before the 32-bit counter wraps, so advancing 0x100 crosses the wrap; it
    // still counts as 256 ms, leaving 1500 - 256 = 1244.
    clock.setTicks(0xFFFFFF00u);
    const quint64 id = seq.play(Category::TV, QStringLiteral("A"), QStringLiteral("http://a/"));
    EXPECT_EQ(after(0x100), std::optional<quint32>(1500 - 0x100));
    EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::WaitPage);
    after(1500 - 0x100);
    EXPECT_EQ(seq.phase(Category::TV), PlaybackPhase::SessionCheck);
    EXPECT_TRUE(seq.isLatest(Category::TV, id));
}

TEST(OverlayAnalysis, CountsPassesUntilFiveOrStopped) {
    OverlayAnalysisState a;
    EXPECT_TRUE(a.stopped); // nothing to analyse at first
    a.start();
    int passes = 1;
    // start counts the first pass as 1, and passDone returns true while more passes remain, so
    // four more calls bring the count to five.
    while (a.passDone())
        ++passes;
    EXPECT_EQ(passes, 5);
    // A resize runs three more passes after the first two.
    a.start(3);
    EXPECT_TRUE(a.passDone());
    EXPECT_FALSE(a.passDone());
    // Stop ends the analysis after the pass that runs, which is still counted.
    a.start();
    a.stop();
    // Stopping during the first pass makes passDone return false, and passes stays at 1, counting
    // the pass that ran.
    EXPECT_FALSE(a.passDone());
    EXPECT_EQ(a.passes, 1);
}

} // namespace
} // namespace lumaro
