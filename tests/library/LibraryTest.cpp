/*
 * Tests Library on a SQLite file in a temporary directory. They cover persistence across
 * reopening, a channel refresh that keeps the ids and marks of matched channels, one source per
 * address, a bounded play history, and now/next lookups from a stored guide. They also cover
 * NowNextTable moved by a clock, the logo index's least-recently-used order, and what open()
 * reports for a damaged file, a newer file and a writer killed mid-write. Each test opens its own
 * Library on the fixture's path. Tests that inspect the file directly use a QSQLITE connection
 * with a name of its own, which they close and remove before returning.
 */
#include "library/Library.h"
#include "library/NowNextTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace lumaro;

namespace {

// Builds a channel with only a name and an address; every other field keeps its default.
LibraryChannel channelNamed(const QString& name, const QString& address) {
    LibraryChannel c;
    c.name = name;
    c.address = address;
    return c;
}

class LibraryTest : public ::testing::Test {
protected:
    // The same path on each call, so a later Library in the same test reopens the earlier one's
    // file.
    QString file() const { return m_dir.filePath(QStringLiteral("library.sqlite")); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LibraryTest, KeepsFullNamesHeadersAndMarksAcrossReopen) {
    qint64 source = 0;
    qint64 greek = 0;
    {
        Library lib;
        // A new file reports Created; reopening it below reports Opened.
        EXPECT_EQ(lib.open(file()), Library::OpenResult::Created);
        EXPECT_TRUE(lib.notice().isEmpty());
        source = lib.addSource(LibrarySource::at(QStringLiteral("https://example.invalid/free.m3u"),
                                                 QStringLiteral("Frei")))
                     .value();
        LibraryChannel a =
            channelNamed(QStringLiteral("ΕΡΤ1 Ελληνικά 📺 Łódź İstanbul"), QStringLiteral("http://a/1.m3u8"));
        a.groups = QStringList{QStringLiteral("Ελλάδα"), QStringLiteral("News")};
        a.headers.userAgent = QStringLiteral("Agent/1");
        a.headers.referrer = QStringLiteral("http://ref/");
        a.headers.cookie = QStringLiteral("k=v");
        a.tvgId = QStringLiteral("ert1.gr");
        a.ident = 17;
        a.ownRecord = true;
        ASSERT_TRUE(lib.replaceChannels(
            source, {a, channelNamed(QStringLiteral("Zwei"), QStringLiteral("http://a/2"))}));
        greek = lib.channels(source).at(0).id;
        ASSERT_TRUE(lib.setHidden({EntryRef::Channel, greek}, true));
        ASSERT_TRUE(lib.setHidden({EntryRef::Catalogue, 5}, true));
        // The favourite order puts a catalogue entry before the channel; reading it back must keep
        // that order.
        ASSERT_TRUE(lib.setFavouriteOrder({{EntryRef::Catalogue, 9}, {EntryRef::Channel, greek}}));
        // Entries 0, 1 and 2 are played at times 100, 101 and 102.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(lib.addPlayed({EntryRef::Catalogue, i}, 100 + i));
        ASSERT_TRUE(lib.addPlayed({EntryRef::Catalogue, 0}, 200)); // played again: first, once
    }
    Library lib;
    EXPECT_EQ(lib.open(file()), Library::OpenResult::Opened);
    const std::vector<LibraryChannel> channels = lib.channels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].name, QStringLiteral("ΕΡΤ1 Ελληνικά 📺 Łódź İstanbul"));
    EXPECT_EQ(channels[0].groups, (QStringList{QStringLiteral("Ελλάδα"), QStringLiteral("News")}));
    EXPECT_EQ(lib.fullNames().value(17), channels[0].name);
    EXPECT_EQ(lib.requestHeaders(QStringLiteral("http://a/1.m3u8")).referrer, QStringLiteral("http://ref/"));
    EXPECT_TRUE(lib.requestHeaders(QStringLiteral("http://a/2")).isEmpty());
    // The hidden marks read back with the catalogue entry before the channel, not in the order in
    // which setHidden was called.
    EXPECT_EQ(lib.hidden(), (std::vector<EntryRef>{{EntryRef::Catalogue, 5}, {EntryRef::Channel, greek}}));
    EXPECT_EQ(lib.favouriteOrder(),
              (std::vector<EntryRef>{{EntryRef::Catalogue, 9}, {EntryRef::Channel, greek}}));
    // By last play: entry 0 at 200, entry 2 at 102, entry 1 at 101. Replaying entry 0 moved it to
    // the front instead of adding a second row.
    EXPECT_EQ(lib.recentlyPlayed(),
              (std::vector<EntryRef>{
                  {EntryRef::Catalogue, 0}, {EntryRef::Catalogue, 2}, {EntryRef::Catalogue, 1}}));
    EXPECT_EQ(lib.sources().at(0).channelCount, 2);
    // WAL mode on the file.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
    db.setDatabaseName(file());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("wal"));
    // The query and the handle are released before removeDatabase, because Qt warns when a
    // connection is removed while it is still in use.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
}

TEST_F(LibraryTest, RefreshKeepsIdsAndMarksOfKeptChannelsAndDropsTheRest) {
    Library lib;
    lib.open(file());
    const qint64 source = lib.addSource(LibrarySource::at(QStringLiteral("/lists/a.m3u"))).value();
    LibraryChannel kept = channelNamed(QStringLiteral("Bleibt"), QStringLiteral("http://a/keep"));
    LibraryChannel gone = channelNamed(QStringLiteral("Geht"), QStringLiteral("http://a/gone"));
    // An own record with ident 44, so the refresh that drops this channel must report 44 in
    // removedIdents.
    gone.ident = 44;
    gone.ownRecord = true;
    ASSERT_TRUE(lib.replaceChannels(source, {kept, gone}));
    const auto before = lib.channels(source);
    ASSERT_TRUE(
        lib.setFavouriteOrder({{EntryRef::Channel, before[0].id}, {EntryRef::Channel, before[1].id}}));
    ASSERT_TRUE(lib.addPlayed({EntryRef::Channel, before[1].id}, 5));

    kept.logo = QStringLiteral("http://a/logo.png");
    // The refreshed list puts a new channel first and the kept one second, now with a logo.
    const auto replaced = lib.replaceChannels(
        source, {channelNamed(QStringLiteral("Neu"), QStringLiteral("http://a/new")), kept});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->kept, 1);
    EXPECT_EQ(replaced->added, 1);
    EXPECT_EQ(replaced->removed, std::vector<qint64>{before[1].id});
    EXPECT_EQ(replaced->removedIdents, std::vector<int>{44});
    const auto after = lib.channels(source);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].name, QStringLiteral("Neu"));
    // The kept channel keeps its id in its new position and takes the new logo.
    EXPECT_EQ(after[1].id, before[0].id);
    EXPECT_EQ(after[1].logo, QStringLiteral("http://a/logo.png"));
    // The favourite of the dropped channel is gone. The only play was of that channel, so the
    // history is empty.
    EXPECT_EQ(lib.favouriteOrder(), std::vector<EntryRef>{(EntryRef{EntryRef::Channel, before[0].id})});
    EXPECT_TRUE(lib.recentlyPlayed().empty());

    std::vector<int> idents;
    ASSERT_TRUE(lib.addPlayed({EntryRef::Channel, before[0].id}, 6));
    // Removing the source clears its channels, its favourites and its history, including the play
    // just added.
    ASSERT_TRUE(lib.removeSource(source, &idents));
    EXPECT_TRUE(lib.channels().empty());
    EXPECT_TRUE(lib.sources().empty());
    EXPECT_TRUE(lib.favouriteOrder().empty());
    EXPECT_TRUE(lib.recentlyPlayed().empty());
    // A second removal of the same id finds nothing and returns false.
    EXPECT_FALSE(lib.removeSource(source));
}

TEST_F(LibraryTest, SameAddressTwiceIsOneSource) {
    Library lib;
    lib.open(file());
    ASSERT_TRUE(lib.addSource(LibrarySource::at(QStringLiteral("http://x/l.m3u"))));
    // The same address again gives an empty result, and the source count stays 1.
    EXPECT_FALSE(lib.addSource(LibrarySource::at(QStringLiteral("http://x/l.m3u"))));
    EXPECT_EQ(lib.sources().size(), 1u);
}

TEST_F(LibraryTest, HistoryIsBoundedAndOrderedByLastPlay) {
    Library lib;
    lib.open(file());
    // kHistoryKept + 30 entries played at increasing times, so 30 must be dropped.
    for (int i = 0; i < Library::kHistoryKept + 30; ++i)
        ASSERT_TRUE(lib.addPlayed({EntryRef::Catalogue, i}, 1000 + i));
    const auto recent = lib.recentlyPlayed(1000);
    ASSERT_EQ(int(recent.size()), Library::kHistoryKept);
    // The newest play is entry kHistoryKept + 29, at the front.
    EXPECT_EQ(recent.front().id, Library::kHistoryKept + 29);
    // Without an argument, recentlyPlayed returns 20 entries.
    EXPECT_EQ(lib.recentlyPlayed().size(), 20u);
}

TEST_F(LibraryTest, GuideNowNextAcrossAProgrammeChange) {
    Library lib;
    lib.open(file());
    const qint64 source = lib.addSource(LibrarySource::at(QStringLiteral("http://x/l.m3u"))).value();
    ASSERT_TRUE(lib.replaceChannels(source, {channelNamed(QStringLiteral("A"), QStringLiteral("http://a")),
                                             channelNamed(QStringLiteral("B"), QStringLiteral("http://b"))}));
    const auto ch = lib.channels(source);
    LibraryGuideChannel g;
    g.channels = {ch[0].id};
    LibraryProgramme weather = LibraryProgramme::at(2000, 3000, QStringLiteral("Wetter"));
    weather.category = QStringLiteral("News");
    g.programmes = {LibraryProgramme::at(1000, 2000, QStringLiteral("Nachrichten")), weather,
                    LibraryProgramme::at(3000, 4000, QStringLiteral("Film"))};
    ASSERT_TRUE(lib.replaceGuide(source, {g}));
    struct Case {
        qint64 moment;
        const char* now;
        const char* next;
    };
    // Each programme covers [start, stop): at 1999 "Nachrichten" still runs and at 2000 "Wetter"
    // does. At 500 nothing runs yet, and at 4000, the last stop, nothing runs. nowNextAll must
    // agree with nowNext at every moment.
    for (const Case& c : {Case{500, "", "Nachrichten"}, Case{1000, "Nachrichten", "Wetter"},
                          Case{1999, "Nachrichten", "Wetter"}, Case{2000, "Wetter", "Film"},
                          Case{3500, "Film", ""}, Case{4000, "", ""}}) {
        const NowNext nn = lib.nowNext(ch[0].id, c.moment);
        EXPECT_EQ(nn.now.title, QString::fromUtf8(c.now)) << c.moment;
        EXPECT_EQ(nn.next.title, QString::fromUtf8(c.next)) << c.moment;
        const NowNext all = lib.nowNextAll(c.moment).value(ch[0].id);
        EXPECT_EQ(all.now.title, QString::fromUtf8(c.now)) << c.moment;
        EXPECT_EQ(all.next.title, QString::fromUtf8(c.next)) << c.moment;
    }
    EXPECT_EQ(lib.nowNext(ch[0].id, 2500).now.category, QStringLiteral("News"));
    EXPECT_FALSE(lib.nowNext(ch[1].id, 1500).hasNow());
    // The window 1500–3000 takes "Nachrichten" (1000–2000) and "Wetter" (2000–3000); "Film" starts
    // at 3000 and is not included.
    EXPECT_EQ(lib.programmes(ch[0].id, 1500, 3000).size(), 2u);
    // A new guide replaces the old one entirely.
    ASSERT_TRUE(lib.replaceGuide(source, {}));
    EXPECT_EQ(lib.programmeCount(), 0);
    EXPECT_FALSE(lib.nowNext(ch[0].id, 1500).hasNow());
}

// The in-memory table moved on by the clock answers as the library does at every moment it covers: a gap,
// a guide channel serving two channels, more programmes than it keeps; past what
// it keeps it asks to be read again, and a table read then answers on.
TEST_F(LibraryTest, NowNextTableMovedByTheClockAnswersAsTheLibrary) {
    Library lib;
    lib.open(file());
    const qint64 source = lib.addSource(LibrarySource::at(QStringLiteral("http://x/l.m3u"))).value();
    ASSERT_TRUE(lib.replaceChannels(source, {channelNamed(QStringLiteral("A"), QStringLiteral("http://a")),
                                             channelNamed(QStringLiteral("B"), QStringLiteral("http://b")),
                                             channelNamed(QStringLiteral("C"), QStringLiteral("http://c")),
                                             channelNamed(QStringLiteral("D"), QStringLiteral("http://d"))}));
    const auto ch = lib.channels(source);
    std::vector<LibraryGuideChannel> guide(2);
    // One guide channel serves A and B: ten back-to-back 100-second programmes from 1000 to 2000.
    guide[0].channels = {ch[0].id, ch[1].id};
    for (int i = 0; i < 10; ++i) // a long day: many more than the table keeps
        guide[0].programmes.push_back(
            LibraryProgramme::at(1000 + i * 100, 1100 + i * 100, QStringLiteral("A%1").arg(i)));
    guide[1].channels = {ch[2].id};
    // C's guide has gaps: nothing between 1150 and 1200, or between 1300 and 1400.
    guide[1].programmes = {LibraryProgramme::at(900, 1150, QStringLiteral("lang")),
                           LibraryProgramme::at(1200, 1300, QStringLiteral("nach der Lücke")),
                           LibraryProgramme::at(1400, 1500, QStringLiteral("zuletzt"))};
    ASSERT_TRUE(lib.replaceGuide(source, guide));

    NowNextTable table = NowNextTable::read(lib, 1050);
    EXPECT_FALSE(table.isEmpty());
    EXPECT_FALSE(table.of(ch[3].id).now || table.of(ch[3].id).next) << "a channel without a guide";
    int reads = 1;
    // Steps of 25 s from 1050 to 2175, past every programme's end.
    for (qint64 t = 1050; t < 2200; t += 25) {
        if (t >= table.refreshAt()) {
            // The table must ask to be reread before, or at most 100 s after, it stops being
            // valid.
            ASSERT_LT(t, table.validUntil() + 100) << "asked to be read again too late";
            table = NowNextTable::read(lib, t);
            ++reads;
        }
        ASSERT_LT(t, table.validUntil());
        table.advance(t);
        // Only A, B and C are compared; D has no guide.
        for (int c = 0; c < 3; ++c) {
            const NowNext expected = lib.nowNext(ch[c].id, t);
            const NowNextTable::Entry got = table.of(ch[c].id);
            // Presence must match first, so that a now or next missing on one side fails here and
            // is not read as an empty title.
            ASSERT_EQ(got.now != nullptr, expected.hasNow()) << t << " channel " << c;
            ASSERT_EQ(got.next != nullptr, expected.hasNext()) << t << " channel " << c;
            if (got.now) {
                EXPECT_EQ(got.now->title, expected.now.title) << t << " channel " << c;
                EXPECT_EQ(got.now->start, expected.now.start) << t << " channel " << c;
            }
            if (got.next) {
                EXPECT_EQ(got.next->title, expected.next.title) << t << " channel " << c;
                EXPECT_EQ(got.next->start, expected.next.start) << t << " channel " << c;
            }
            const LibraryProgramme* running = table.runningAt(ch[c].id, t);
            EXPECT_EQ(running ? running->title : QString(), expected.now.title) << t << " channel " << c;
        }
        // Before nextChange, a second advance at the same moment must report no change.
        if (t < table.nextChange()) {
            EXPECT_FALSE(table.advance(t)) << "nothing changes before the next change";
        }
    }
    EXPECT_GE(reads, 3) << "ten programmes of a hundred seconds cannot fit one table";
    EXPECT_LE(reads, 10);
}

TEST_F(LibraryTest, LogoIndexDropsLeastRecentlyUsedBeyondTheLimit) {
    Library lib;
    lib.open(file());
    for (int i = 0; i < 5; ++i) {
        LogoRecord l;
        l.address = QStringLiteral("http://l/%1.png").arg(i);
        l.file = QStringLiteral("%1.png").arg(i);
        l.bytes = 100;
        // Five logos of 100 bytes each, last used at 10 to 14.
        l.lastUsed = 10 + i;
        ASSERT_TRUE(lib.putLogo(l));
    }
    ASSERT_TRUE(lib.touchLogo(QStringLiteral("http://l/0.png"), 99));
    // After logo 0 is touched at 99, the order by last use is 1, 2, 3, 4, 0. That is 500 bytes
    // against a limit of 300, so the two used longest ago, 1 and 2, are listed to drop, leaving
    // exactly 300.
    const auto drop = lib.logosBeyond(300);
    ASSERT_EQ(drop.size(), 2u);
    EXPECT_EQ(drop[0].address, QStringLiteral("http://l/1.png"));
    EXPECT_EQ(drop[1].address, QStringLiteral("http://l/2.png"));
    EXPECT_EQ(lib.logo(QStringLiteral("http://l/0.png"))->lastUsed, 99);
    ASSERT_TRUE(lib.removeLogo(QStringLiteral("http://l/1.png")));
    EXPECT_FALSE(lib.logo(QStringLiteral("http://l/1.png")));
}

TEST_F(LibraryTest, DamagedFileIsKeptAsideAndANewOneStarted) {
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' are not a SQLite file, so open() must treat the file as damaged.
        f.write(QByteArray(8192, 'x'));
    }
    Library lib;
    EXPECT_EQ(lib.open(file()), Library::OpenResult::Damaged);
    EXPECT_FALSE(lib.notice().isEmpty());
    ASSERT_FALSE(lib.keptAside().isEmpty());
    QFile aside(lib.keptAside());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The file set aside holds the damaged bytes unchanged.
    EXPECT_EQ(aside.readAll(), QByteArray(8192, 'x'));
    // The new library started in the file's place takes writes, and they survive a reopen.
    EXPECT_TRUE(lib.addSource(LibrarySource::at(QStringLiteral("http://x/l.m3u"))));
    lib.close();
    Library again;
    EXPECT_EQ(again.open(file()), Library::OpenResult::Opened);
    EXPECT_EQ(again.sources().size(), 1u);
}

TEST_F(LibraryTest, NewerFileIsLeftAloneAndTheSessionRunsEmpty) {
    {
        Library lib;
        lib.open(file());
        lib.addSource(LibrarySource::at(QStringLiteral("http://x/l.m3u")));
        lib.close();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bump"));
        db.setDatabaseName(file());
        ASSERT_TRUE(db.open());
        // Marks the file as written by a newer schema than this build knows.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=%1").arg(Library::kSchemaVersion + 1));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bump"));
    }
    Library lib;
    EXPECT_EQ(lib.open(file()), Library::OpenResult::Newer);
    EXPECT_FALSE(lib.notice().isEmpty());
    EXPECT_TRUE(lib.sources().empty());
    // It succeeds but is only held in memory; the check below finds the file still listing only
    // the first source.
    EXPECT_TRUE(lib.addSource(LibrarySource::at(QStringLiteral("http://y/l.m3u")))); // in memory only
    lib.close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(file());
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT address FROM sources")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("http://x/l.m3u"));
        EXPECT_FALSE(q.next());
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST_F(LibraryTest, KilledDuringWritesLeavesOneWholeGeneration) {
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        // LUMARO_LIBRARY_WRITER names a helper program that writes generations to the file and
        // prints "ready" once it has started.
        writer.start(QStringLiteral(LUMARO_LIBRARY_WRITER), {file()});
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(writer.waitForReadyRead(60000));
        ASSERT_TRUE(writer.readAll().startsWith("ready"));
        // Let a few more generations begin, then kill it in the middle of one.
        QThread::msleep(150 + 70 * round);
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished());

        Library lib;
        ASSERT_EQ(lib.open(file()), Library::OpenResult::Opened);
        const auto channels = lib.channels();
        // The channel count is 2000. Every channel's name ends in the same last space-separated
        // word, the generation, so no mix of two writes is visible.
        ASSERT_EQ(channels.size(), 2000u);
        const QString generation = channels.front().name.section(u' ', -1);
        for (const LibraryChannel& c : channels)
            ASSERT_EQ(c.name.section(u' ', -1), generation);
        // The guide is written after the channels, in its own step: one whole guide is there, and when it
        // already serves the channels it is their generation's.
        EXPECT_EQ(lib.programmeCount(), 3000);
        // At time 30, if the guide already serves these channels, the running title is "G" plus
        // the channels' generation.
        const NowNext nn = lib.nowNext(channels.front().id, 30);
        if (nn.hasNow()) {
            EXPECT_EQ(nn.now.title, QStringLiteral("G") + generation);
        }
        lib.close();
        // The database and its WAL and shared-memory side files are removed, so the next round
        // starts from nothing.
        QFile::remove(file());
        QFile::remove(file() + QStringLiteral("-wal"));
        QFile::remove(file() + QStringLiteral("-shm"));
    }
}
