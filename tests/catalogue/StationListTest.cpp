/*
 * Tests StationList, a container that holds REntries records in a compact form, by comparing its
 * contents byte for byte against plain records. The records pass through push_back and a record
 * file, and are checked against a std::vector model across set, modify, erase, insert, eraseIf and
 * resize. Repeated growth leaves bytes behind until compaction clears them. The tests also pin
 * down two counters: identity, which follows order and length, and generation, which follows
 * content except the Favorite mark. Every helper record starts from emptyEntry() and is built from
 * a fixed table of cases.
 */
#include "catalogue/StationList.h"
#include "catalogue/StationCatalogue.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace lumaro;

namespace {

// Views the whole object representation of the record, so a comparison catches a difference in any
// byte of the struct, not only in named fields.
QByteArray bytesOf(const REntries& e) {
    return QByteArray(reinterpret_cast<const char*>(&e), sizeof e);
}

// Concatenates the records' bytes in iteration order, which is the same layout as a file of plain
// records; the first test compares this against the written file.
QByteArray bytesOf(const StationList& list) {
    QByteArray out;
    for (const REntries& e : list)
        out += bytesOf(e);
    return out;
}

// Each byte depends on seed and position, and its low bit is forced on: seed 3 gives 3, 11, 17, 25
// and so on, so no byte is zero.
void fill(std::uint8_t* p, std::size_t n, std::uint8_t seed) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = std::uint8_t(seed + i * 7) | 1; // never 0
}

// One record recipe: what labels failing assertions, and make edits a record that starts empty.
struct RecordCase {
    const char* what;
    std::function<void(REntries&)> make;
};

// Records that stress what the compact form keeps: nothing, everything, bytes after a text, zeros inside
// a field before a non-zero byte, each scalar field on its own.
const std::vector<RecordCase>& recordCases() {
    // The table is built once on first use and shared by every test. The order matters, because
    // later tests take case 0 as all zero and case 1 as every byte set.
    static const std::vector<RecordCase> cases = {
        {"all zero", [](REntries&) {}},
        {"every byte set", [](REntries& e) { fill(reinterpret_cast<std::uint8_t*>(&e), sizeof e, 3); }},
        {"full-length texts",
         [](REntries& e) {
             setFieldText(e.Klasse, QString(50, u'K'));
             setFieldText(e.Kategorie, QString(50, u'G'));
             // A non-ASCII character makes the text go through setFieldText's conversion rather
             // than plain ASCII.
             setFieldText(e.Sendername, QString(50, u'\u00e9'));
             setFieldText(e.Adress, QString(220, u'a'));
         }},
        {"bytes after the text",
         [](REntries& e) {
             setFieldText(e.Sendername, u"Kanal");
             // A stray byte past the text's end must survive, so the compact form cannot stop at
             // the first zero after a text.
             e.Sendername[50] = 0x11;
             setFieldText(e.Adress, u"http://a.example/");
             e.Adress[200] = 0x77;
             e.Klasse[49] = 0xEE;
         }},
        {"zeros inside a field",
         [](REntries& e) {
             e.Reserved[0] = 1;
             e.Reserved[61] = 2;
             e.VisitBefore[60] = 3;
             // Kategorie starts with zero but carries a non-zero byte at index 9, so a field that
             // looks empty can still hold data further on.
             e.Kategorie[0] = 0;
             e.Kategorie[9] = 4;
         }},
        {"last byte of each field only",
         [](REntries& e) {
             // Each write goes to the index the case name calls the field's last byte, so only a
             // full stored length keeps it.
             e.Klasse[50] = 1;
             e.Kategorie[50] = 2;
             e.Sendername[50] = 3;
             e.Adress[220] = 4;
             e.Reserved[61] = 5;
             e.VisitBefore[120] = 6;
         }},
        {"every scalar field set",
         [](REntries& e) {
             // Each field gets a distinct non-zero value, some wider than one byte, so a swapped
             // or truncated scalar shows as a byte difference.
             e.MediaTyp = 3;
             e.Padding = 0xA5;
             e.ReqBuild = 0xFEDC;
             e.SystemFlag = 1;
             e.IsEncrypted = 1;
             e.PlayLenSek = 0x1234;
             e.ESDFlag = 2;
             e.DeleteFlag = 0x80;
             e.OnlyPlus = 1;
             e.Ident = 0xBEEF;
             e.Unused1 = 0x5A5A;
             e.RefreshSek = 30;
             e.Unused2 = 0xC3;
             e.Favorite = 1;
             e.Player = 2;
         }},
    };
    return cases;
}

REntries recordCase(std::size_t i) {
    // Each call builds a new record from emptyEntry(), so no case sees another's edits.
    REntries e = emptyEntry();
    recordCases()[i].make(e);
    return e;
}

// Makes a distinct ordinary record: a name, an address built from the name, and an Ident.
REntries named(const QString& name, quint16 ident) {
    REntries e = emptyEntry();
    setFieldText(e.Sendername, name);
    setFieldText(e.Adress, QStringLiteral("http://a.example/") + name);
    e.Ident = ident;
    return e;
}

} // namespace

TEST(StationList, RecordsComeBackByteForByteThroughTheListAndAFile) {
    const auto& cases = recordCases();
    StationList list;
    QByteArray expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const REntries e = recordCase(i);
        list.push_back(e);
        expected += bytesOf(e);
        // back() and the accessors are checked right after each push, before later records can
        // disturb the result.
        EXPECT_EQ(bytesOf(list.back()), bytesOf(e)) << cases[i].what;
        EXPECT_EQ(list.ident(i), quint16(e.Ident)) << cases[i].what;
        EXPECT_EQ(list.favorite(i), e.Favorite) << cases[i].what;
        EXPECT_EQ(list.mediaTyp(i), e.MediaTyp) << cases[i].what;
    }
    ASSERT_EQ(bytesOf(list), expected);
    // A record of nothing but zeros takes its scalar fields and one length byte per other field.
    StationList zero{emptyEntry()};
    // squeeze() runs before heapBytes() so that the exact sum below can be compared.
    zero.squeeze();
    EXPECT_EQ(zero.heapBytes(), std::size_t(19 + 6 + 4));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("records.dat");
    // The file must hold the records at full size, identical to expected, not in the compact form.
    ASSERT_TRUE(writeRecordFile(path, list));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    f.close();

    StationList back;
    ASSERT_TRUE(readRecordFile(path, back));
    EXPECT_EQ(bytesOf(back), expected);
    // The read list must be equal under operator== as well as byte for byte.
    EXPECT_TRUE(back == list);
}

TEST(StationList, ChangedAndErasedRecordsLeaveTheOthersIntact) {
    const auto& cases = recordCases();
    StationList list;
    std::vector<REntries> model;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Three rounds of the seven cases give 21 records, so later erases and inserts shift
            // records past repeated contents.
            list.push_back(recordCase(i));
            model.push_back(recordCase(i));
        }
    // An ASSERT inside the lambda returns only from the lambda, so the test goes on after a
    // mismatch and can report further failures.
    const auto same = [&](const char* step) {
        ASSERT_EQ(list.size(), model.size()) << step;
        for (std::size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(bytesOf(list[i]), bytesOf(model[i])) << step << " at " << i;
    };

    // Longer (moves to the end of the block), shorter (stays in place) and a scalar change.
    list.set(0, recordCase(1));
    model[0] = recordCase(1);
    list.set(1, recordCase(0));
    model[1] = recordCase(0);
    // Record 3 is the "bytes after the text" case, whose Adress ends at byte 200, so byte 220 lies
    // beyond its last non-zero byte.
    list.modify(3, [](REntries& e) {
        e.Favorite = 1;
        e.Adress[220] = 9;
    });
    model[3].Favorite = 1;
    model[3].Adress[220] = 9;
    same("set");

    // Erasing at 2 and then inserting at 1 checks that later records shift both ways and that the
    // new record lands in the right slot.
    list.erase(2);
    model.erase(model.begin() + 2);
    list.insert(1, recordCase(2));
    model.insert(model.begin() + 1, recordCase(2));
    same("erase/insert");

    const auto isFull = [](const REntries& e) { return e.Klasse[50] != 0; };
    // The expected count comes from the model, so it follows the edits above; for example, records
    // of the "every byte set" case have Klasse[50] non-zero from fill.
    const std::size_t fulls = std::size_t(std::count_if(model.begin(), model.end(), isFull));
    EXPECT_EQ(list.eraseIf(isFull), fulls);
    std::erase_if(model, isFull);
    same("eraseIf");

    // Growing must append records that read back exactly as emptyEntry(), which is the model's
    // explicit fill value.
    list.resize(list.size() + 2);
    model.resize(model.size() + 2, emptyEntry());
    same("grown");
    list.resize(3);
    model.resize(3);
    same("shrunk");
}

TEST(StationList, RepeatedChangesAreCompactedAway) {
    StationList list;
    for (int i = 0; i < 2000; ++i)
        list.push_back(named(QStringLiteral("Sender %1").arg(i), quint16(i + 1)));
    // The baseline is taken after squeeze(), so later sizes are compared against a list with no
    // left-behind bytes.
    list.squeeze();
    const std::size_t settled = list.heapBytes();
    // Each change makes the record longer than before, so its old bytes are left behind each time.
    for (int pass = 1; pass <= 20; ++pass)
        for (std::size_t i = 0; i < list.size(); ++i)
            list.modify(i, [pass](REntries& e) { e.VisitBefore[pass * 5] = std::uint8_t(pass); });
    // Kept without compaction, the left-behind bytes would come to about 4.5 MB.
    EXPECT_LT(list.heapBytes(), std::size_t(2 * 1024 * 1024));
    // Pass 20 writes VisitBefore[100], so if the field is kept up to its last non-zero byte, each
    // record needs at most 101 more bytes, within the 110 allowed.
    list.squeeze();
    EXPECT_LT(list.heapBytes(), settled + 2000 * 110);
    // Every 97th record, 21 in all, is rebuilt with all 20 passes applied, which checks that
    // compaction lost no data.
    for (std::size_t i = 0; i < list.size(); i += 97) {
        REntries expected = named(QStringLiteral("Sender %1").arg(i), quint16(i + 1));
        for (int pass = 1; pass <= 20; ++pass)
            expected.VisitBefore[pass * 5] = std::uint8_t(pass);
        ASSERT_EQ(bytesOf(list[i]), bytesOf(expected)) << i;
    }
}

TEST(StationList, IdentityFollowsOrderAndLengthNotChangesInPlace) {
    StationList list{named("A", 1), named("B", 2)};
    // A favourite mark and a longer name set in place keep the order and the length, so identity()
    // must not change.
    const quint64 first = list.identity();
    list.modify(0, [](REntries& e) { e.Favorite = 1; });
    list.set(1, named("Longer name than before", 2));
    EXPECT_EQ(list.identity(), first);

    // A move hands over the identity and leaves the source empty with a new identity; a copy gets
    // its own identity yet compares equal.
    StationList moved = std::move(list);
    EXPECT_EQ(moved.identity(), first);
    EXPECT_NE(list.identity(), first);
    EXPECT_TRUE(list.empty());

    const StationList copy = moved;
    EXPECT_NE(copy.identity(), first);
    EXPECT_TRUE(copy == moved);

    std::vector<quint64> seen{first, list.identity(), copy.identity()};
    // Applied in turn to moved, which holds A and B: push_back gives A, B, C; erase leaves B, C;
    // eraseIf drops B; append gives C, D; clear empties the list. Each step must yield an identity
    // not seen before.
    const std::vector<std::pair<const char*, std::function<void(StationList&)>>> changes = {
        {"push_back", [](StationList& l) { l.push_back(named("C", 3)); }},
        {"erase", [](StationList& l) { l.erase(0); }},
        {"eraseIf", [](StationList& l) { l.eraseIf([](const REntries& e) { return e.Ident == 2; }); }},
        {"append", [](StationList& l) { l.append(StationList{named("D", 4)}); }},
        {"clear", [](StationList& l) { l.clear(); }},
    };
    for (const auto& [what, change] : changes) {
        change(moved);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), moved.identity()), 0) << what;
        seen.push_back(moved.identity());
    }
}

TEST(StationList, GenerationFollowsEveryChangeButTheFavouriteMark) {
    StationList list{named("A", 1), named("B", 2)};
    const quint64 start = list.generation();
    list.modify(0, [](REntries& e) { e.Favorite = 1; });
    list.set(1, list[1]);
    list.squeeze();
    EXPECT_EQ(list.generation(), start) << "a favourite mark, the same bytes again, a compaction";

    const std::vector<std::pair<const char*, std::function<void(REntries&)>>> changes = {
        {"name", [](REntries& e) { setFieldText(e.Sendername, u"Z"); }},
        {"longer name", [](REntries& e) { setFieldText(e.Sendername, u"A much longer name"); }},
        {"late byte of the address", [](REntries& e) { e.Adress[220] = 1; }},
        {"group", [](REntries& e) { setFieldText(e.Kategorie, u"TV - Land"); }},
        {"class", [](REntries& e) { setFieldText(e.Klasse, u"TV"); }},
        {"ident", [](REntries& e) { e.Ident = 9; }},
        {"media type", [](REntries& e) { e.MediaTyp = 2; }},
        {"player", [](REntries& e) { e.Player = 1; }},
        {"byte before the mark", [](REntries& e) { e.Unused2 = 1; }},
        {"reserved byte", [](REntries& e) { e.Reserved[61] = 1; }},
        {"favourite and name at once",
         [](REntries& e) {
             // Favorite was set to 1 earlier, so clearing it here is a real favourite change made
             // together with a name change, and the pair must still count as a change.
             e.Favorite = 0;
             setFieldText(e.Sendername, u"Z");
         }},
    };
    std::vector<quint64> seen{start};
    for (const auto& [what, change] : changes) {
        // Each change runs on a fresh copy of the unchanged list, and the copy itself must already
        // have a generation of its own.
        StationList changed = list;
        const quint64 copied = changed.generation();
        const quint64 identity = changed.identity();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), copied), 0) << what << ": a copy is another state";
        seen.push_back(copied);
        changed.modify(0, change);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), changed.generation()), 0) << what;
        seen.push_back(changed.generation());
        EXPECT_EQ(changed.identity(), identity) << what << ": order and length are the same";
    }

    // Moving keeps the generation with the data, and the emptied source gets a different one.
    StationList moved = std::move(list);
    EXPECT_EQ(moved.generation(), start);
    EXPECT_NE(list.generation(), start);
}
