/*
 * Tests how StationCatalogue loads and saves its file of fixed-size records: which records a load
 * drops, when and how the file is rewritten, identifier assignment, address scrambling, and what
 * failures leave behind. The helpers build the stored form of records and write files carrying an
 * old modification time, so tests can check that rewrites keep it. CatalogueFile gives each test a
 * fresh temporary directory and file path. The CreateIdent and RecordFile tests use catalogues and
 * files of their own.
 */
#include "catalogue/StationCatalogue.h"
#include "catalogue/Scrambler.h"
#include "settings/BuildSettings.h"
#include "support/Fakes.h"
#include "support/Records.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <set>
#include <sys/resource.h>

using namespace lumaro;

namespace {

// Every file written by writeRaw gets this time. Tests compare seconds against it to see whether a
// save or rewrite kept it.
const QDateTime kOldTime = QDateTime::fromSecsSinceEpoch(1577934245); // 2020-01-02 03:04:05 UTC

// The stored form of an entry: the address scrambled byte by byte (plain ASCII only).
REntries stored(REntries e) {
    // Only records with IsEncrypted set are changed. Adress[0] holds the length, so bytes 1 to
    // length are XORed with the configured key. Bytes below 32 stay unchanged, which
    // LoadThenSaveTwiceWritesTheSameBytes checks in the file itself.
    if (e.IsEncrypted) {
        const int key = BuildSettings::scrambleKey();
        for (int i = 1; i <= e.Adress[0]; ++i) {
            if (e.Adress[i] >= 32)
                e.Adress[i] ^= std::uint8_t(key);
        }
    }
    return e;
}

// Fills the fields that no rule looks at with patterns, to see them carried through.
void fillOpaque(REntries& e, std::uint8_t seed) {
    // Each seed gives different patterns, so a byte for byte comparison after load and save shows
    // that none of these fields was reset or mixed up between records.
    e.Padding = seed;
    for (std::size_t i = 0; i < sizeof e.Reserved; ++i)
        e.Reserved[i] = std::uint8_t(seed + i);
    for (std::size_t i = 0; i < sizeof e.VisitBefore; ++i)
        e.VisitBefore[i] = std::uint8_t(seed * 3 + i);
    e.PlayLenSek = quint16(1000 + seed);
    e.OnlyPlus = 1;
    e.Unused1 = 0xBEEF;
    e.RefreshSek = 30;
    e.Unused2 = 0x5A;
    e.Player = 7;
    e.ESDFlag = 2;
    // Bytes after the texts.
    e.Klasse[40] = 0xEE;
    e.Sendername[50] = 0x11;
    e.Adress[220] = 0x77;
}

// The in-memory image of the records, one after another. Tests compare it directly with file
// contents and with multiples of kRecordSize.
QByteArray bytesOf(const StationList& list) {
    QByteArray out;
    for (const REntries& e : list)
        out.append(reinterpret_cast<const char*>(&e), qsizetype(sizeof e));
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    ASSERT_TRUE(f.flush());
    // The data is flushed before the time is set, so no buffered write on close can move the
    // modification time again.
    ASSERT_TRUE(f.setFileTime(kOldTime, QFileDevice::FileModificationTime));
}

void writeStored(const QString& path, const StationList& plain) {
    StationList s;
    for (const REntries& e : plain)
        s.push_back(stored(e));
    writeRaw(path, bytesOf(s));
}

qint64 mtimeSecs(const QString& path) {
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

struct CatalogueFile : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    // ASSERT in SetUp aborts the test if the temporary directory could not be created.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("lumaro.dat");
    }
    // Hidden is included so that a leftover temporary file whose name starts with a dot would
    // still be listed.
    QStringList dirEntries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

// A missing file is not created by a load. An empty file loads as empty, keeps size 0 and is not
// touched, so its old time stays.
TEST_F(CatalogueFile, MissingAndEmptyFilesLoadAsEmptyWithoutRewrite) {
    StationCatalogue cat(path);
    EXPECT_FALSE(cat.LoadStationList());
    EXPECT_TRUE(cat.stations().empty());
    EXPECT_FALSE(QFileInfo::exists(path));

    writeRaw(path, {});
    EXPECT_FALSE(cat.LoadStationList());
    EXPECT_TRUE(cat.stations().empty());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
}

// A load with exactly one record returns false yet keeps the record; two records make it return
// true.
TEST_F(CatalogueFile, ResultNeedsMoreThanOneEntry) {
    StationCatalogue cat(path);
    writeStored(path, {test::record("Eins", "http://a.localhost/1", 11)});
    EXPECT_FALSE(cat.LoadStationList());
    EXPECT_EQ(cat.stations().size(), 1u);
    writeStored(path, {test::record("Eins", "http://a.localhost/1", 11),
                       test::record("Zwei", "http://a.localhost/2", 12)});
    EXPECT_TRUE(cat.LoadStationList());
}

// Each case: one entry between two good ones; dropped entries are removed from the file for good.
TEST_F(CatalogueFile, DropRules) {
    // The middle record varies while the first and last stay good. A kept record leaves the file
    // byte for byte as it was. A dropped record leaves a file of only the first and last records,
    // each unchanged, with the old time. ReqBuild up to 11 and ESDFlag 2 are kept. ReqBuild 12,
    // ESDFlag 1, any non-zero DeleteFlag and an empty address, scrambled or not, are dropped. An
    // empty name survives loading.
    struct Case {
        const char* what;
        std::function<void(REntries&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"ReqBuild 0", [](REntries& e) { e.ReqBuild = 0; }, true},
        {"ReqBuild 11 (this major version)", [](REntries& e) { e.ReqBuild = 11; }, true},
        {"ReqBuild 12", [](REntries& e) { e.ReqBuild = 12; }, false},
        {"ESDFlag 2", [](REntries& e) { e.ESDFlag = 2; }, true},
        {"ESDFlag 1", [](REntries& e) { e.ESDFlag = 1; }, false},
        {"DeleteFlag 1", [](REntries& e) { e.DeleteFlag = 1; }, false},
        {"DeleteFlag 2 counts as true", [](REntries& e) { e.DeleteFlag = 2; }, false},
        {"empty address", [](REntries& e) { e.Adress[0] = 0; }, false},
        {"scrambled empty address with garbage after it",
         [](REntries& e) {
             e.IsEncrypted = 1;
             e.Adress[0] = 0;
         },
         false},
        {"empty Sendername (kept by the load)", [](REntries& e) { e.Sendername[0] = 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The middle record is scrambled, so the scrambled case only needs to clear the length.
        REntries middle = test::record("Mitte", "http://b.localhost/live", 500, true);
        c.change(middle);
        writeStored(path, {test::record("Erste", "http://a.localhost/1", 1), middle,
                           test::record("Letzte", "http://c.localhost/3", 3)});
        const QByteArray before = readAll(path);
        StationCatalogue cat(path);
        cat.LoadStationList();
        ASSERT_EQ(cat.stations().size(), c.kept ? 3u : 2u);
        EXPECT_EQ(cat.lastLoadReport().dropped(), c.kept ? 0 : 1);
        if (c.kept) {
            EXPECT_EQ(readAll(path), before) << "a file without dropped entries is not rewritten";
        } else {
            const QByteArray after = readAll(path);
            // Exactly two records remain; the second compares with the old third record because
            // the middle one is gone.
            ASSERT_EQ(after.size(), 2 * kRecordSize);
            EXPECT_EQ(after.left(kRecordSize), before.left(kRecordSize));
            EXPECT_EQ(after.mid(kRecordSize), before.mid(2 * kRecordSize));
        }
        EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
    }
}

TEST_F(CatalogueFile, ScrambleKeyOfThirtyTwoEmptiesEveryScrambledAddress) {
    // The environment variable overrides the scramble key once reload() runs again. It is reset
    // before the first ASSERT, so an early return cannot leave the key set for later tests.
    qputenv("LUMARO_SCRAMBLE_KEY", "32");
    BuildSettings::reload();
    StationList raw{test::record("Klar", "http://a.localhost/1", 1),
                    test::record("Verschl", "http://b.localhost/2", 2, true)};
    // bytesOf writes both addresses unscrambled; only the record marked scrambled is then read
    // through the key of 32.
    writeRaw(path, bytesOf(raw));
    StationCatalogue cat(path);
    cat.LoadStationList();
    qunsetenv("LUMARO_SCRAMBLE_KEY");
    BuildSettings::reload();
    ASSERT_EQ(cat.stations().size(), 1u);
    EXPECT_EQ(fieldText(cat.stations()[0].Sendername), "Klar");
}

// 100 bytes that do not make a whole record are counted as trailingBytes and are left in the file
// while nothing else needs a rewrite. Once identifier 0 forces a rewrite, only the two whole
// records are written.
TEST_F(CatalogueFile, TrailingPartialRecordIsIgnoredUntilARewrite) {
    StationList list{test::record("Eins", "http://a.localhost/1", 1),
                     test::record("Zwei", "http://a.localhost/2", 2)};
    writeRaw(path, bytesOf(list) + QByteArray(100, 'x'));
    StationCatalogue cat(path);
    EXPECT_TRUE(cat.LoadStationList());
    EXPECT_EQ(cat.stations().size(), 2u);
    EXPECT_EQ(cat.lastLoadReport().trailingBytes, 100);
    EXPECT_EQ(QFileInfo(path).size(), 2 * kRecordSize + 100) << "nothing to rewrite";

    list.modify(1, [](REntries& e) { e.Ident = 0; });
    writeRaw(path, bytesOf(list) + QByteArray(100, 'x'));
    EXPECT_TRUE(cat.LoadStationList());
    EXPECT_EQ(QFileInfo(path).size(), 2 * kRecordSize) << "the rewrite drops the rest";
}

// The 20 records at odd positions carry identifiers 2 to 40; the 20 at even positions carry 0 and
// need one, which gives identsAssigned 20. Every third record is scrambled. All identifiers must
// lie in 1 to 65534 and be unique, and the file keeps its old time.
TEST_F(CatalogueFile, IdentZeroIsAssignedByTheRewriteKeepingTheTime) {
    StationList list;
    for (int i = 0; i < 40; ++i)
        list.push_back(test::record(QStringLiteral("Sender %1").arg(i),
                                    QStringLiteral("http://a.localhost/%1").arg(i),
                                    i % 2 ? quint16(i + 1) : quint16(0), i % 3 == 0));
    writeStored(path, list);
    StationCatalogue cat(path);
    cat.seedRandom(7);
    ASSERT_TRUE(cat.LoadStationList());
    EXPECT_TRUE(cat.lastLoadReport().rewritten);
    EXPECT_EQ(cat.lastSaveReport().identsAssigned, 20);
    std::set<int> seen;
    for (const REntries& e : cat.stations()) {
        EXPECT_GE(int(e.Ident), 1);
        EXPECT_LE(int(e.Ident), 65534);
        EXPECT_TRUE(seen.insert(e.Ident).second) << "duplicate " << e.Ident;
    }
    EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());

    // The file holds the list in stored form; a second load finds nothing to do.
    StationList expected;
    for (const REntries& e : cat.stations())
        expected.push_back(stored(e));
    EXPECT_EQ(readAll(path), bytesOf(expected));
    StationCatalogue again(path);
    again.LoadStationList();
    EXPECT_FALSE(again.lastLoadReport().rewritten);
    EXPECT_EQ(bytesOf(again.stations()), bytesOf(cat.stations()));
}

// Six records with patterned opaque fields, the even ones scrambled, must load plain and save back
// to the identical file twice.
TEST_F(CatalogueFile, LoadThenSaveTwiceWritesTheSameBytes) {
    StationList list;
    for (int i = 0; i < 6; ++i) {
        REntries e = test::record(QStringLiteral("Sender %1").arg(i),
                                  QStringLiteral("http://a.localhost/live?id=%1").arg(i), quint16(100 + i),
                                  i % 2 == 0);
        fillOpaque(e, std::uint8_t(i));
        list.push_back(e);
    }
    // An address with control characters: they stay as they are when scrambled.
    list.modify(0, [](REntries& e) {
        e.IsEncrypted = 1;
        setFieldText(e.Adress, QStringLiteral("http://a.localhost/\x01x\x1Fy"));
    });
    writeStored(path, list);
    const QByteArray original = readAll(path);
    ASSERT_EQ(original.at(153 + 1 + 19), '\x01');
    ASSERT_EQ(original.at(153 + 1 + 21), '\x1F');

    StationCatalogue cat(path);
    ASSERT_TRUE(cat.LoadStationList());
    // In memory only the address differs from the file: it is plain, while every other byte is
    // exactly as stored.
    EXPECT_EQ(bytesOf(cat.stations()), bytesOf(list)) << "plain in memory, every other byte as stored";
    EXPECT_EQ(fieldText(cat.stations()[0].Adress), QStringLiteral("http://a.localhost/\x01x\x1Fy"));
    // Each round must give the original bytes, clear the changed flag and keep the old time. The
    // list in memory must stay plain, so scrambling is applied only to what is written.
    for (int round = 0; round < 2; ++round) {
        cat.setDataFileChanged(true);
        ASSERT_TRUE(cat.SaveSenderList());
        EXPECT_FALSE(cat.dataFileChanged());
        EXPECT_EQ(readAll(path), original) << "round " << round;
        EXPECT_EQ(bytesOf(cat.stations()), bytesOf(list)) << "the list keeps the plain form";
        EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
    }
}

TEST_F(CatalogueFile, NonAsciiScrambledAddressGoesThroughTheCodePage) {
    // U+00E4 (byte 0xE4) scrambles to U+00F3 (byte 0xF3): within Latin-1 the code page equals the bytes.
    const REntries e = test::record("Umlaut", QStringLiteral("http://\u00e4.localhost/"), 9, true);
    writeStored(path, {e});
    ASSERT_EQ(std::uint8_t(readAll(path).at(153 + 8)), 0xE4 ^ BuildSettings::scrambleKey());
    StationCatalogue cat(path);
    cat.LoadStationList();
    ASSERT_EQ(cat.stations().size(), 1u);
    EXPECT_EQ(fieldText(cat.stations()[0].Adress), QStringLiteral("http://\u00e4.localhost/"));
    ASSERT_TRUE(cat.SaveSenderList());
    EXPECT_EQ(readAll(path), bytesOf({stored(e)}));
}

// Records without a name, without an address or marked deleted are not written, but all four stay
// in the list. Only record 0 reaches the file.
TEST_F(CatalogueFile, SaveSkipsUnsavableEntriesButKeepsThemInTheList) {
    StationCatalogue cat(path);
    cat.stations() = {test::record("Gut", "http://a.localhost/1", 1),
                      test::record("", "http://a.localhost/2", 2), test::record("Ohne Adresse", "", 3),
                      test::record("Geloescht", "http://a.localhost/4", 4)};
    cat.stations().modify(3, [](REntries& e) { e.DeleteFlag = 1; });
    ASSERT_TRUE(cat.SaveSenderList());
    EXPECT_EQ(cat.stations().size(), 4u);
    EXPECT_EQ(readAll(path), bytesOf({cat.stations()[0]}));
    const SaveReport& r = cat.lastSaveReport();
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(r.skippedNoName, 1);
    EXPECT_EQ(r.skippedNoAddress, 1);
    EXPECT_EQ(r.skippedDeleted, 1);

    // A new file gets the current time (nothing was remembered).
    EXPECT_GT(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
}

// A save that fails part-way leaves the old catalogue whole, with its time, and keeps the flag set.
TEST_F(CatalogueFile, FailedSaveLeavesTheOldFileIntact) {
    // Three old records are on disk. This catalogue never loads them and holds 40 new ones, which
    // together exceed the 8192-byte limit.
    StationList list;
    for (int i = 0; i < 3; ++i)
        list.push_back(test::record(QStringLiteral("Alt %1").arg(i),
                                    QStringLiteral("http://a.localhost/%1").arg(i), quint16(i + 1)));
    writeStored(path, list);
    const QByteArray before = readAll(path);

    StationCatalogue cat(path);
    for (int i = 0; i < 40; ++i)
        cat.stations().push_back(test::record(QStringLiteral("Neu %1").arg(i),
                                              QStringLiteral("http://n.localhost/%1").arg(i),
                                              quint16(i + 10)));
    cat.setDataFileChanged(true);

    // Writes beyond 8 KB fail with EFBIG.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going over the limit makes the write fail with EFBIG instead of
    // ending the process. The limit and the handler are restored before any check can return
    // early.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = cat.SaveSenderList();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(cat.lastSaveReport().error.isEmpty());
    EXPECT_TRUE(cat.dataFileChanged());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
    EXPECT_EQ(dirEntries(), QStringList{"lumaro.dat"}) << "no temporary file left behind";

    // With the limit lifted the same save succeeds. It writes all 40 records and keeps the
    // existing file's old time, although this catalogue never loaded that file.
    ASSERT_TRUE(cat.SaveSenderList());
    EXPECT_FALSE(cat.dataFileChanged());
    EXPECT_EQ(QFileInfo(path).size(), 40 * kRecordSize);
    EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
}

TEST_F(CatalogueFile, LoadThatFailsPartWayDoesNotShortenTheFile) {
    StationList list;
    for (int i = 0; i < 5; ++i)
        list.push_back(
            test::record(QStringLiteral("S%1").arg(i), QStringLiteral("http://a.localhost/%1").arg(i), 0));
    writeStored(path, list);
    const QByteArray before = readAll(path);

    StationCatalogue cat(path);
    // The device fails after 2 * kRecordSize + 10 bytes. The two whole records are kept, and that
    // is enough for the load to return true.
    test::FailingDevice failing(before, 2 * kRecordSize + 10);
    ASSERT_TRUE(failing.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cat.LoadStationList(failing));
    EXPECT_EQ(cat.stations().size(), 2u) << "the records read so far stay";
    EXPECT_TRUE(cat.lastLoadReport().readFailed);
    // All five records have identifier 0, which would normally force a rewrite. After a failed
    // read no rewrite is done, so the file is not cut to the records read so far.
    EXPECT_FALSE(cat.lastLoadReport().rewritten);
    EXPECT_EQ(readAll(path), before);

    // The same bytes without the failure: the entries without identifier cause the rewrite.
    QBuffer whole;
    whole.setData(before);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The load reads from the buffer, but the rewrite goes to the catalogue's own path, which then
    // changes and keeps its old time.
    EXPECT_TRUE(cat.LoadStationList(whole));
    EXPECT_EQ(cat.stations().size(), 5u);
    EXPECT_TRUE(cat.lastLoadReport().rewritten);
    EXPECT_NE(readAll(path), before);
    EXPECT_EQ(mtimeSecs(path), kOldTime.toSecsSinceEpoch());
}

TEST(CreateIdent, DrawsFreeNonZeroValuesAndFollowsTheSeed) {
    // An empty path is enough because these catalogues are never loaded or saved.
    StationCatalogue a(QString{}), b(QString{});
    a.stations() = {test::record("x", "http://x/", 5)};
    b.stations() = a.stations();
    a.seedRandom(42);
    b.seedRandom(42);
    IdentSet usedA = a.usedIdents();
    IdentSet usedB = b.usedIdents();
    // The used set always contains 0 and every identifier already in the list, here 5.
    EXPECT_TRUE(usedA.test(0) && usedA.test(5));
    std::set<int> seen{5};
    for (int i = 0; i < 3000; ++i) {
        const auto id = a.CreateIdent(usedA);
        ASSERT_TRUE(id);
        EXPECT_NE(*id, 0);
        EXPECT_LE(*id, 65534);
        // Each of the 3000 draws must differ from all earlier ones and from 5, so the set passed
        // in must take up every value drawn.
        EXPECT_TRUE(seen.insert(*id).second) << *id;
        // Two catalogues with the same seed and the same list draw the same sequence.
        EXPECT_EQ(b.CreateIdent(usedB), id) << "same seed, same identifiers";
    }
}

// Identifiers 1 to 65534, except 31337, are taken by deleted records. Deleted records still count
// as used even though they are never written. CreateIdent must find the single free value, and
// once it is taken it returns nullopt.
TEST(CreateIdent, FindsTheLastFreeValueAndReportsExhaustion) {
    StationCatalogue cat(QString{});
    StationList& list = cat.stations();
    list.reserve(65535);
    REntries e = test::record("x", "http://a.localhost/", 0);
    e.DeleteFlag = 1; // present in the list, never written
    for (int id = 1; id <= 65534; ++id) {
        if (id == 31337)
            continue;
        e.Ident = quint16(id);
        list.push_back(e);
    }
    cat.seedRandom(1);
    EXPECT_EQ(cat.CreateIdent(), std::optional<quint16>(31337));

    e.Ident = 31337;
    list.push_back(e);
    EXPECT_EQ(cat.CreateIdent(), std::nullopt);

    // A save with no free identifier leaves the entry out and finishes.
    QTemporaryDir dir;
    list.push_back(test::record("Neu", "http://n.localhost/", 0));
    // With no free identifier, saveTo still succeeds: the new record is counted in skippedNoIdent
    // and left out, and its Ident stays 0. The deleted records are not written either, so the file
    // is empty.
    ASSERT_TRUE(cat.saveTo(dir.filePath("lumaro.dat")));
    EXPECT_EQ(cat.lastSaveReport().skippedNoIdent, 1);
    EXPECT_EQ(cat.lastSaveReport().written, 0);
    EXPECT_EQ(list.back().Ident, 0);
    EXPECT_EQ(QFileInfo(dir.filePath("lumaro.dat")).size(), 0);
}

// writeRecordFile and readRecordFile move raw records without load rules. The three bytes appended
// after the records are ignored. A missing file makes the read fail with an error that names the
// file.
TEST(RecordFile, ReadsWholeRecordsAndReportsErrors) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.dat");
    StationList list{test::record("A", "http://a/", 1), test::record("B", "http://b/", 2, true)};
    QString error;
    ASSERT_TRUE(writeRecordFile(path, list, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("abc");
    f.close();
    StationList back;
    EXPECT_TRUE(readRecordFile(path, back, &error));
    EXPECT_EQ(bytesOf(back), bytesOf(list)) << "no load rules: the address stays as stored";

    StationList none;
    EXPECT_FALSE(readRecordFile(dir.filePath("missing.dat"), none, &error));
    EXPECT_TRUE(error.contains("missing.dat"));
}
