/*
 * Runs the catalogue tool binary as a child process and checks each of its subcommands. The tests
 * cover the dump and build round trip of 576-byte records, build's byte layout and error reports,
 * dump on truncated and missing files, clean, generate's determinism and argument checks, and
 * playlist conversion both ways. Each test works in its own temporary folder, and runTool gathers
 * the exit code and both output streams.
 */
#include "settings/BuildSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An exitCode of -1 marks a run that timed out or crashed, so it never equals the 0, 1 or 2 that
// the tests expect.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(LUMARO_CATALOGUE_TOOL), args);
    ToolRun r;
    // After 60 s without finishing, the result keeps -1 and empty outputs.
    if (!p.waitForFinished(60000))
        return r;
    // An abnormal exit such as a crash also counts as -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A missing file reads as empty, so comparisons against expected bytes fail instead of aborting
// the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT here only returns from this helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every test gets a fresh temporary folder, and file() builds paths inside it.
struct CatalogueTool : ::testing::Test {
    QTemporaryDir dir;
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

// A generated catalogue, then odd bytes everywhere (text tails, a length byte above the field, C1 and
// control characters in a scrambled address, arbitrary flags): dump and build give each other back.
TEST_F(CatalogueTool, DumpAndBuildRoundTrip) {
    // 300 records with seed 5. The size check confirms that record i starts at byte i*576.
    ASSERT_EQ(runTool({"generate", "--count", "300", "--seed", "5", "-o", file("gen.dat")}).exitCode, 0);
    QByteArray bytes = readAll(file("gen.dat"));
    ASSERT_EQ(bytes.size(), 300 * 576);
    // Changes every seventh record, i = 0, 7, …, 294, which is 43 records.
    for (int i = 0; i < 300; i += 7) {
        char* rec = bytes.data() + i * 576;
        rec[0 + 45] = char(0xC3);      // Klasse tail
        rec[51] = char(60);            // Kategorie length above 50
        rec[153 + 1 + 3] = char(0x81); // undefined code point in the address
        rec[153 + 1 + 4] = char(0x02);
        rec[153 + 1 + 5] = char(0x80); // the euro sign, outside Latin-1
        rec[375] = char(0x99);         // padding
        // Cycles through all three values, for example i = 7 gives 1 and i = 14 gives 2.
        rec[441] = char(i % 3);        // IsEncrypted 0, 1 or 2
        rec[565] = char(i % 4);        // ESDFlag
        rec[574] = char(5);            // Favorite, not 0 or 1
    }
    writeAll(file("odd.dat"), bytes);

    const ToolRun dump = runTool({"dump", file("odd.dat")});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.constData();
    // Dump writes one JSON line per record.
    EXPECT_EQ(dump.out.count('\n'), 300);
    EXPECT_TRUE(dump.out.startsWith("{\"Klasse\":"));
    EXPECT_TRUE(dump.out.contains("\"KategorieLength\":60"));
    writeAll(file("odd.jsonl"), dump.out);

    const ToolRun build = runTool({"build", file("odd.jsonl"), "-o", file("back.dat")});
    ASSERT_EQ(build.exitCode, 0) << build.err.constData();
    // The rebuild must reproduce even the odd bytes exactly, and dumping it again must give the
    // same text.
    EXPECT_EQ(readAll(file("back.dat")), bytes);
    const ToolRun again = runTool({"dump", file("back.dat")});
    EXPECT_EQ(again.out, dump.out);
}

TEST_F(CatalogueTool, BuildWritesPlainAddressesScrambledAndZeroesWhatIsLeftOut) {
    // The blank middle line is skipped, so two lines of input give two records.
    writeAll(
        file("in.jsonl"),
        "{\"Sendername\":\"Eins\",\"Adress\":\"http://a.localhost/\",\"IsEncrypted\":true,\"Ident\":513}\n"
        "\n"
        "{\"Sendername\":\"Zwei\",\"Adress\":\"http://b.localhost/\",\"IsEncrypted\":0}\n");
    ASSERT_EQ(runTool({"build", file("in.jsonl"), "-o", file("out.dat")}).exitCode, 0);
    const QByteArray out = readAll(file("out.dat"));
    ASSERT_EQ(out.size(), 2 * 576);
    // The expected stored form is each address byte XORed with the build's scramble key.
    QByteArray scrambled("http://a.localhost/");
    for (char& c : scrambled)
        c = char(c ^ lumaro::BuildSettings::scrambleKey());
    EXPECT_EQ(out.at(153), char(19));
    EXPECT_EQ(out.mid(154, 19), scrambled);
    // true is written as 1.
    EXPECT_EQ(out.at(441), char(1));
    // 513 is 0x0201, so the low byte 1 comes first at 568 and the high byte 2 follows at 569.
    EXPECT_EQ(out.at(568), char(1)); // 513, little-endian
    EXPECT_EQ(out.at(569), char(2));
    // The second record has IsEncrypted 0, so its address is stored unscrambled at 576 + 154.
    EXPECT_EQ(out.mid(576 + 154, 19), QByteArray("http://b.localhost/"));
    EXPECT_EQ(out.mid(576 + 0, 51), QByteArray(51, '\0')) << "Klasse left out";
    // Bytes 374 to 575 of a record stay zero when no number is given; IsEncrypted 0 falls inside
    // that span.
    EXPECT_EQ(out.mid(576 + 374, 202), QByteArray(202, '\0')) << "every number left out";
    const ToolRun dump = runTool({"dump", file("out.dat")});
    // Dump gives the scrambled address back in plain form.
    EXPECT_TRUE(dump.out.contains("\"Adress\":\"http://a.localhost/\""));
    EXPECT_TRUE(dump.out.contains("\"IsEncrypted\":1"));
}

TEST_F(CatalogueTool, BadInputIsReportedWithItsLineAndWritesNothing) {
    struct Case {
        const char* what;
        QByteArray third;
        const char* message;
    };
    const Case cases[] = {
        {"broken JSON", "{\"Sendername\": \"x\"", "invalid JSON"},
        {"unknown field", "{\"Sendernam\":\"x\"}", "unknown field \"Sendernam\""},
        {"number out of range", "{\"MediaTyp\":256}", "MediaTyp"},
        {"text too long", "{\"Klasse\":\"" + QByteArray(51, 'k') + "\"}", "Klasse"},
        {"character outside the code page", "{\"Sendername\":\"\\u4e2d\"}", "Windows-1252"},
        {"hex too long", "{\"Padding\":\"0000\"}", "Padding"},
        {"tail longer than the room after the text",
         "{\"Klasse\":\"abc\",\"KlasseTail\":\"" + QByteArray(96, '0') + "\"}", "KlasseTail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(file("bad.jsonl"), "{\"Sendername\":\"ok\"}\n\n" + c.third + "\n{}\n");
        const ToolRun r = runTool({"build", file("bad.jsonl"), "-o", file("never.dat")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains((file("bad.jsonl") + ":3:").toUtf8())) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_FALSE(QFileInfo::exists(file("never.dat")));
    }
    // After all the cases only the input is left: no output and no half-written temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"bad.jsonl"}) << "no temporary files left";

    // An existing output file stays as it was.
    writeAll(file("keep.dat"), "old");
    // bad.jsonl still holds the last failing case from the loop.
    EXPECT_EQ(runTool({"build", file("bad.jsonl"), "-o", file("keep.dat")}).exitCode, 1);
    EXPECT_EQ(readAll(file("keep.dat")), "old");
}

TEST_F(CatalogueTool, DumpNamesAnIncompleteRecordAndAMissingFile) {
    ASSERT_EQ(runTool({"generate", "--count", "2", "-o", file("two.dat")}).exitCode, 0);
    // Two whole records plus 10 stray bytes: dump prints both records, then exits with 1 and names
    // record 3 as having 10 of 576 bytes.
    writeAll(file("short.dat"), readAll(file("two.dat")) + QByteArray(10, 'x'));
    const ToolRun r = runTool({"dump", file("short.dat")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.count('\n'), 2);
    EXPECT_TRUE(r.err.contains("short.dat: record 3 is incomplete (10 of 576 bytes)")) << r.err.constData();

    const ToolRun missing = runTool({"dump", file("missing.dat")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("missing.dat")) << missing.err.constData();
}

// Of the 7 records, 4 are dropped: deleted, ESD-withdrawn, without address, and needing a newer
// program (ReqBuild 12). Of the 3 kept, the nameless one is not written and "Ohne Ident" is given
// an identifier, so 2 records of 576 bytes remain.
TEST_F(CatalogueTool, CleanLoadsLikeTheProgramAndSummarises) {
    writeAll(
        file("in.jsonl"),
        "{\"Sendername\":\"Gut\",\"Adress\":\"http://a.localhost/\",\"Ident\":1}\n"
        "{\"Sendername\":\"Ohne Ident\",\"Adress\":\"http://b.localhost/\",\"IsEncrypted\":1}\n"
        "{\"Sendername\":\"Geloescht\",\"Adress\":\"http://c.localhost/\",\"DeleteFlag\":1,\"Ident\":3}\n"
        "{\"Sendername\":\"Zu neu\",\"Adress\":\"http://d.localhost/\",\"ReqBuild\":12,\"Ident\":4}\n"
        "{\"Sendername\":\"Zurueckgezogen\",\"Adress\":\"http://e.localhost/\",\"ESDFlag\":1,\"Ident\":5}\n"
        "{\"Sendername\":\"Ohne Adresse\",\"Ident\":6}\n"
        "{\"Adress\":\"http://g.localhost/\",\"Ident\":7}\n");
    ASSERT_EQ(runTool({"build", file("in.jsonl"), "-o", file("cat.dat")}).exitCode, 0);
    QFile f(file("cat.dat"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A fixed old modification time lets the test see that clean keeps it.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1500000000);
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    f.close();

    const ToolRun r = runTool({"clean", file("cat.dat")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out,
              (file("cat.dat") + ": 7 records, 3 kept, 4 dropped (1 deleted, 1 withdrawn, 1 without address, "
                                 "1 for a newer program); rewritten: 2 written, 1 identifiers assigned, 1 "
                                 "without name not written, modification time kept\n")
                  .toUtf8());
    EXPECT_EQ(QFileInfo(file("cat.dat")).size(), 2 * 576);
    EXPECT_EQ(QFileInfo(file("cat.dat")).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // A second clean finds nothing to drop or rewrite, so the result is stable.
    const ToolRun second = runTool({"clean", file("cat.dat")});
    EXPECT_TRUE(second.out.endsWith(
        "2 records, 2 kept, 0 dropped (0 deleted, 0 withdrawn, 0 without address, 0 for a "
        "newer program); nothing to rewrite\n"))
        << second.out.constData();
    EXPECT_EQ(runTool({"clean", file("nothing.dat")}).exitCode, 1);
}

TEST_F(CatalogueTool, GenerateIsDeterministicAndChecksItsArguments) {
    // No seed gives the same bytes as seed 1; another seed gives different bytes.
    ASSERT_EQ(runTool({"generate", "--count", "50", "-o", file("a.dat")}).exitCode, 0);
    ASSERT_EQ(runTool({"generate", "--count", "50", "--seed", "1", "-o", file("b.dat")}).exitCode, 0);
    ASSERT_EQ(runTool({"generate", "--count", "50", "--seed", "2", "-o", file("c.dat")}).exitCode, 0);
    EXPECT_EQ(readAll(file("a.dat")), readAll(file("b.dat")));
    EXPECT_NE(readAll(file("a.dat")), readAll(file("c.dat")));

    // 65535 is rejected with a message naming --count, and no file is created.
    const ToolRun tooMany = runTool({"generate", "--count", "65535", "-o", file("d.dat")});
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_TRUE(tooMany.err.contains("--count")) << tooMany.err.constData();
    EXPECT_FALSE(QFileInfo::exists(file("d.dat")));
    // Usage errors exit with 2, while input errors exit with 1.
    EXPECT_EQ(runTool({"generate", "-o", file("d.dat")}).exitCode, 2);
    EXPECT_EQ(runTool({"frobnicate"}).exitCode, 2);
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("generate --count N -o FILE"));
}

// A playlist becomes an import file of stream entries with a summary, and that file a playlist again.
TEST_F(CatalogueTool, PlaylistToImportFileAndBack) {
    writeAll(file("liste.m3u"), "#EXTM3U\n"
                                "#EXTINF:-1 group-title=\"Nachrichten\",Welt\nhttps://w.example/live.m3u8\n"
                                "#EXTINF:-1 radio=\"true\",Welle\nhttp://r.example/radio.mp3\n"
                                "#EXTINF:-1,Falle\nfile:///etc/passwd\n"
                                "#EXTINF:-1,Doppelt\nHTTPS://W.EXAMPLE/live.m3u8\n");
    const ToolRun from = runTool({"from-m3u", file("liste.m3u"), "-o", file("liste.lmrdatafile")});
    ASSERT_EQ(from.exitCode, 0) << from.err.constData();
    // The summary goes to standard error, and standard output stays empty.
    EXPECT_TRUE(from.out.isEmpty());
    EXPECT_TRUE(
        from.err.contains("liste.m3u: 4 entries, 2 added, 2 skipped (1 not http/https, 1 address repeated)"))
        << from.err.constData();
    const ToolRun dump = runTool({"dump", file("liste.lmrdatafile")});
    ASSERT_EQ(dump.out.count('\n'), 2);
    const QList<QByteArray> records = dump.out.split('\n');
    const auto has = [](const QByteArray& record, const QList<QByteArray>& fields) {
        for (const QByteArray& f : fields) {
            if (!record.contains(f))
                return false;
        }
        return true;
    };
    // group-title becomes Kategorie, and with no radio attribute the Klasse is TV.
    EXPECT_TRUE(
        has(records[0], {"\"Klasse\":\"TV\"", "\"Kategorie\":\"Nachrichten\"", "\"Sendername\":\"Welt\"",
                         "\"Adress\":\"https://w.example/live.m3u8\"", "\"MediaTyp\":3,", "\"Player\":1}",
                         "\"SystemFlag\":0,", "\"IsEncrypted\":0,"}))
        << records[0].constData();
    // With no group-title, Kategorie falls back to the playlist's base name, "liste".
    EXPECT_TRUE(
        has(records[1], {"\"Klasse\":\"Radio\"", "\"Kategorie\":\"liste\"", "\"Sendername\":\"Welle\""}))
        << records[1].constData();

    const ToolRun to = runTool({"to-m3u", file("liste.lmrdatafile"), "-o", file("zurueck.m3u")});
    ASSERT_EQ(to.exitCode, 0) << to.err.constData();
    EXPECT_TRUE(to.err.contains("2 records, 2 written, 0 skipped")) << to.err.constData();
    // Each entry gets tvg-name and group-title, and only the Radio record gets radio="true".
    EXPECT_EQ(readAll(file("zurueck.m3u")),
              "#EXTM3U\n"
              "#EXTINF:-1 tvg-name=\"Welt\" group-title=\"Nachrichten\",Welt\nhttps://w.example/live.m3u8\n"
              "#EXTINF:-1 tvg-name=\"Welle\" group-title=\"liste\" "
              "radio=\"true\",Welle\nhttp://r.example/radio.mp3\n");

    // With --category radio, no record is classed as TV.
    const ToolRun radio =
        runTool({"from-m3u", file("liste.m3u"), "-o", file("radio.lmrdatafile"), "--category", "radio"});
    ASSERT_EQ(radio.exitCode, 0) << radio.err.constData();
    EXPECT_FALSE(runTool({"dump", file("radio.lmrdatafile")}).out.contains("\"Klasse\":\"TV\""));
}

TEST_F(CatalogueTool, PlaylistFailuresWriteNothing) {
    writeAll(file("binaer.m3u"), QByteArray("\x00\x01\x02\x03", 4));
    writeAll(file("notiz.txt"), "hallo\n");
    writeAll(file("gut.m3u"), "#EXTM3U\n#EXTINF:-1,Eins\nhttp://e.example/\n");
    writeAll(file("alt.lmrdatafile"), "alter Inhalt");
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
        const char* output;
    } cases[] = {
        {{"from-m3u", file("binaer.m3u"), "-o", file("alt.lmrdatafile")},
         1,
         "not an M3U playlist",
         "alt.lmrdatafile"},
        {{"from-m3u", file("notiz.txt"), "-o", file("neu.lmrdatafile")},
         1,
         "not an M3U playlist",
         "neu.lmrdatafile"},
        {{"from-m3u", file("fehlt.m3u"), "-o", file("neu.lmrdatafile")}, 1, "fehlt.m3u", "neu.lmrdatafile"},
        {{"from-m3u", file("gut.m3u"), "-o", file("kein/ordner/x.lmrdatafile")}, 1, "x.lmrdatafile", nullptr},
        {{"from-m3u", file("gut.m3u"), "-o", file("neu.lmrdatafile"), "--category", "kino"},
         2,
         "tv or radio",
         "neu.lmrdatafile"},
        {{"to-m3u", file("fehlt.dat"), "-o", file("neu.m3u")}, 1, "fehlt.dat", "neu.m3u"},
    };
    for (const auto& c : cases) {
        const ToolRun r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // An existing output must keep its old contents, other outputs must not appear, and a null
        // output skips the check for the path in a missing folder.
        if (c.output && QString::fromLatin1(c.output) == "alt.lmrdatafile") {
            EXPECT_EQ(readAll(file("alt.lmrdatafile")), "alter Inhalt");
        } else if (c.output) {
            EXPECT_FALSE(QFileInfo::exists(file(c.output))) << c.output;
        }
    }
}
