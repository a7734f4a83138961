/*
 * Tests that a parsed M3U playlist is applied to a library source and a station catalogue, that
 * XMLTV guides are imported and matched to the source's channels whether read plainly or through
 * GzipDevice, and that GzipDevice streams, joins gzip members and fails on bad data. The fixture
 * opens a library in a temporary directory, adds one source and gives the catalogue one demo
 * station. The playlists reuse that station's address. Each guide test calls apply() first, so
 * that the channels exist, then importGuide(), and reads the outcome back through channels(),
 * nowNext() and programmeCount().
 */
#include "library/LibraryImport.h"
#include "guide/GzipDevice.h"
#include "support/Gzip.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumaro;
using lumaro::test::gzip;

namespace {

// Decompresses a whole buffer through GzipDevice in reads of up to 1000 bytes and stops at the
// first read that returns zero or less. `failed` must point at a bool; it receives the device's
// error flag, because a read that returns zero or -1 alone does not tell the end of the stream
// from a failure.
QByteArray readAllThrough(const QByteArray& compressed, bool* failed) {
    QBuffer source;
    source.setData(compressed);
    source.open(QIODevice::ReadOnly);
    GzipDevice gz(&source);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(gz.open(QIODevice::ReadOnly));
    QByteArray out;
    char buf[1000];
    for (;;) {
        const qint64 n = gz.read(buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    *failed = gz.failed();
    return out;
}

class LibraryImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only Failed stops the fixture; the directory is new for each test.
        ASSERT_NE(m_library.open(m_dir.filePath(QStringLiteral("library.sqlite"))),
                  Library::OpenResult::Failed);
        // value() relies on addSource giving a result for a new address; a second source with the
        // same address gives none (see SameAddressTwiceIsOneSource).
        m_source =
            m_library.addSource(LibrarySource::at(QStringLiteral("http://127.0.0.1/list.m3u"))).value();
        m_catalogue.seedRandom(5);
        // A demo station with Ident 900 and the address that the playlists below list as "Tirol
        // TV"; entries with this address resolve to this record instead of getting one of their
        // own.
        REntries demo = emptyEntry();
        setFieldText(demo.Klasse, u"TV");
        setFieldText(demo.Kategorie, u"Österreich");
        setFieldText(demo.Sendername, u"Tirol TV");
        setFieldText(demo.Adress, u"http://demo.example/tirol");
        demo.SystemFlag = 1;
        demo.Ident = 900;
        m_catalogue.stations().push_back(demo);
    }

    // Each call parses the whole text and replaces the fixture source's channels, so a second call
    // in a test acts as a refresh of the same list.
    PlaylistApplied apply(const QByteArray& text) {
        return applyPlaylist(m_library, m_catalogue, m_source, parsePlaylist(text, false),
                             QStringLiteral("Liste"));
    }

    QTemporaryDir m_dir;
    Library m_library;
    StationCatalogue m_catalogue{QStringLiteral("/nonexistent/lumaro.dat")};
    qint64 m_source = 0;
};

} // namespace

TEST_F(LibraryImportTest, PlaylistBecomesRecordsAndLibraryChannelsWithFullNames) {
    const PlaylistApplied first =
        apply("#EXTM3U x-tvg-url=\"http://127.0.0.1/guide.xml.gz\"\n"
              "#EXTINF:-1 tvg-id=\"ert1.gr\" group-title=\"Ελλάδα;News\",ΕΡΤ1 Ελληνική Ραδιοφωνία Τηλεόραση "
              "Πρώτο Πρόγραμμα HD\n"
              "#EXTVLCOPT:http-referrer=http://ref.example/\n"
              "http://s.example/ert1.m3u8\n"
              "#EXTINF:-1 group-title=\"Österreich\",Tirol TV\nhttp://demo.example/tirol\n"
              "#EXTINF:-1,Ohne\nftp://s.example/x\n");
    // Of the three entries, the Greek one gets a new record (added 1), Tirol TV resolves to the
    // demo's record, and the ftp entry is not counted among the 2 channels.
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.report.added, 1);
    EXPECT_EQ(first.channels, 2); // the known address is listed through the demo's record
    const auto channels = m_library.channels(m_source);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_TRUE(channels[0].ownRecord);
    EXPECT_FALSE(channels[1].ownRecord);
    // The second channel is listed through the demo's record, so it carries Ident 900 and is not
    // its own record.
    EXPECT_EQ(channels[1].ident, 900);
    EXPECT_EQ(m_library.fullNames().value(channels[0].ident),
              QStringLiteral("ΕΡΤ1 Ελληνική Ραδιοφωνία Τηλεόραση Πρώτο Πρόγραμμα HD"));
    EXPECT_EQ(m_library.requestHeaders(QStringLiteral("http://s.example/ert1.m3u8")).referrer,
              QStringLiteral("http://ref.example/"));
    EXPECT_EQ(m_library.source(m_source)->guideAddress, QStringLiteral("http://127.0.0.1/guide.xml.gz"));
    // The catalogue grows from the demo alone to 2 stations, one for the Greek channel's new
    // record.
    EXPECT_EQ(m_catalogue.stations().size(), 2u);
    EXPECT_TRUE(m_catalogue.dataFileChanged());

    // A refresh without the Greek channel removes its record; the demo's record stays.
    const PlaylistApplied second = apply("#EXTM3U\n#EXTINF:-1,Tirol TV\nhttp://demo.example/tirol\n");
    ASSERT_TRUE(second.ok);
    // Only the record that this source created goes; the catalogue is back to the demo alone.
    EXPECT_EQ(second.recordsRemoved, 1);
    ASSERT_EQ(m_catalogue.stations().size(), 1u);
    EXPECT_EQ(m_catalogue.stations()[0].Ident, 900);
    int removed = -1;
    // The one remaining channel uses the demo's record, so removing the source removes no record.
    ASSERT_TRUE(removeSourceWithRecords(m_library, m_catalogue, m_source, &removed));
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(m_catalogue.stations().size(), 1u);
}

TEST_F(LibraryImportTest, GzipGuideMatchedByIdAndByName) {
    // tvg-id "one.id" meets the guide's channel id "ONE.id" in a different case; "Zweiter Kanal
    // HD" has no tvg-id and is expected to match the guide's display name "Zweiter Kanal" despite
    // the extra " HD".
    apply("#EXTM3U\n"
          "#EXTINF:-1 tvg-id=\"one.id\",Erster Kanal\nhttp://s.example/1\n"
          "#EXTINF:-1,Zweiter Kanal HD\nhttp://s.example/2\n"
          "#EXTINF:-1,Ohne Programm\nhttp://s.example/3\n");
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>"
        "<channel id=\"ONE.id\"><display-name>Anders benannt</display-name></channel>"
        "<channel id=\"two\"><display-name>Zweiter Kanal</display-name></channel>"
        "<programme channel=\"one.id\" start=\"20260101100000 +0000\" stop=\"20260101110000 +0000\">"
        "<title>Nachrichten &amp; Wetter</title><sub-title>Folge "
        "1</sub-title><category>News</category></programme>"
        "<programme channel=\"one.id\" start=\"20260101110000 +0000\" stop=\"20260101120000 "
        "+0000\"><title>Film</title></programme>"
        "<programme channel=\"two\" start=\"20260101103000 +0100\"><title>Ελληνικά</title></programme>"
        "<programme channel=\"two\" start=\"20260101113000 +0100\"><title>Danach</title></programme>"
        "<programme channel=\"one.id\" start=\"20250101100000 +0000\" stop=\"20250101110000 "
        "+0000\"><title>Alt</title></programme>"
        "</tv>";
    QBuffer doc;
    doc.setData(gzip(xml));
    doc.open(QIODevice::ReadOnly);
    GzipDevice gz(&doc);
    ASSERT_TRUE(gz.open(QIODevice::ReadOnly));
    const qint64 now = 1767261600; // 2026-01-01 10:00 UTC
    const GuideImported g = importGuide(m_library, m_source, gz, now);
    EXPECT_TRUE(g.ok) << qPrintable(g.error);
    // The third playlist channel has no id and no matching name, so 2 of 3 are served.
    EXPECT_EQ(g.servedChannels, 2);
    EXPECT_EQ(g.programmes, 4); // the year-old one is outside the window
    const auto ch = m_library.channels(m_source);
    // 1200 s after `now` lies inside the one-hour programme that starts at `now`, so "Film", which
    // starts at its stop, is next.
    NowNext one = m_library.nowNext(ch[0].id, now + 1200);
    EXPECT_EQ(one.now.title, QStringLiteral("Nachrichten & Wetter"));
    EXPECT_EQ(one.now.subtitle, QStringLiteral("Folge 1"));
    EXPECT_EQ(one.now.category, QStringLiteral("News"));
    EXPECT_EQ(one.next.title, QStringLiteral("Film"));
    // Without a stop time a programme runs until the next one starts.
    const NowNext two = m_library.nowNext(ch[1].id, now + 1200);
    // Channel two's times are +0100: 103000 +0100 is 09:30 UTC and 113000 +0100 is 10:30 UTC, so
    // 20 minutes after a 10:00 UTC `now` "Ελληνικά" runs and "Danach" follows.
    EXPECT_EQ(two.now.title, QStringLiteral("Ελληνικά"));
    EXPECT_EQ(two.next.title, QStringLiteral("Danach"));
    EXPECT_FALSE(m_library.nowNext(ch[2].id, now + 1200).hasNow());
}

TEST_F(LibraryImportTest, BadGuidesKeepTheOldOne) {
    apply("#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://s.example/1\n");
    const auto ch = m_library.channels(m_source);
    const QByteArray good = "<tv><channel id=\"a\"/><programme channel=\"a\" start=\"20260101100000 +0000\" "
                            "stop=\"20260101110000 +0000\"><title>Gut</title></programme></tv>";
    QBuffer doc;
    doc.setData(good);
    doc.open(QIODevice::ReadOnly);
    ASSERT_TRUE(importGuide(m_library, m_source, doc, 1767261600).ok);
    // Three inputs that must each fail: a document declaring nested entities, an HTML page, and
    // bytes that are not XML, given without a GzipDevice.
    const struct {
        const char* what;
        QByteArray bytes;
    } bad[] = {
        {"entity declaration", "<!DOCTYPE tv [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><tv>&b;</tv>"},
        {"not XMLTV", "<html><body>Not found</body></html>"},
        {"not XML", "\x1f\x8b\x08garbage"},
    };
    for (const auto& b : bad) {
        QBuffer d;
        d.setData(b.bytes);
        d.open(QIODevice::ReadOnly);
        const GuideImported r = importGuide(m_library, m_source, d, 1767261600);
        EXPECT_FALSE(r.ok) << b.what;
        EXPECT_FALSE(r.error.isEmpty()) << b.what;
        // After each failed import the earlier good guide still answers, so a failure leaves the
        // stored guide in place.
        EXPECT_EQ(m_library.nowNext(ch[0].id, 1767261600 + 60).now.title, QStringLiteral("Gut")) << b.what;
    }
}

// Programmes are written while the document is read: what a channel that ends up serving none of the list's
// channels had is dropped again, and a document that breaks off keeps what was read before the break.
TEST_F(LibraryImportTest, GuideWrittenWhileReadKeepsOnlyServingChannelsAndWhatCameBeforeABreak) {
    // The playlist channel has tvg-id "a" and the name "Name B", which is also guide channel b's
    // display name.
    apply("#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",Name B\nhttp://s.example/1\n");
    const auto ch = m_library.channels(m_source);
    const QByteArray xml =
        "<tv><channel id=\"a\"/><channel id=\"b\"><display-name>Name B</display-name></channel>"
        "<programme channel=\"b\" start=\"20260101100000 +0000\"><title>Nur B</title></programme>"
        "<programme channel=\"a\" start=\"20260101100000 +0000\" stop=\"20260101110000 +0000\">"
        "<title>Erste</title></programme>"
        "<programme channel=\"a\" start=\"20260101110000 +0000\"><title>Zweite</title></programme>"
        "</tv>";
    const qint64 now = 1767261600; // 2026-01-01 10:00 UTC
    {
        // Channel b matches the name too, but the id's channel wins; b's programme does not stay.
        QBuffer doc;
        doc.setData(xml);
        doc.open(QIODevice::ReadOnly);
        const GuideImported r = importGuide(m_library, m_source, doc, now);
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        // Only channel a's two programmes are counted; b's one is dropped because b ends up
        // serving no channel.
        EXPECT_EQ(r.programmes, 2);
        EXPECT_EQ(m_library.programmeCount(), 2);
        // At now + 4000, "Zweite" (which starts at now + 3600) is running; with no stop and
        // nothing after it, it ends at now + 7200.
        const NowNext n = m_library.nowNext(ch[0].id, now + 4000);
        EXPECT_EQ(n.now.title, QStringLiteral("Zweite"));
        EXPECT_EQ(n.now.stop, now + 3600 + 3600) << "the last one without a stop runs an hour";
    }
    {
        // Cut inside the third programme: the first two stay (the old guide is replaced), with an error.
        QBuffer doc;
        // "<title>Zweite" starts at indexOf; keeping 9 more bytes ends the text at "<title>Zw",
        // inside the third programme. It is gzipped so that the truncation reaches the parser
        // through GzipDevice.
        doc.setData(gzip(xml.left(xml.indexOf("<title>Zweite") + 9)));
        doc.open(QIODevice::ReadOnly);
        GzipDevice gz(&doc);
        ASSERT_TRUE(gz.open(QIODevice::ReadOnly));
        const GuideImported r = importGuide(m_library, m_source, gz, now);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        // A count of 1: "Erste" is kept, b's programme is dropped as above, and "Zweite" was cut
        // off.
        EXPECT_EQ(m_library.programmeCount(), 1);
        EXPECT_EQ(m_library.nowNext(ch[0].id, now + 60).now.title, QStringLiteral("Erste"));
    }
}

TEST(GzipDevice, StreamsMembersAndReportsBrokenData) {
    // 20000 copies of 8 two-byte Greek letters and a space, 340000 bytes, need at least 340 reads
    // of 1000 bytes.
    const QByteArray plain = QByteArray("Ελληνικά ").repeated(20000);
    bool failed = true;
    EXPECT_EQ(readAllThrough(gzip(plain), &failed), plain);
    EXPECT_FALSE(failed);
    // Two members one after the other read as one stream.
    EXPECT_EQ(readAllThrough(gzip("abc") + gzip("def"), &failed), QByteArray("abcdef"));
    EXPECT_FALSE(failed);
    // Cut short, or with damaged bytes: an error, never a hang or a crash.
    QByteArray cut = gzip(plain);
    // Halves the compressed data, so the deflate stream ends early.
    cut.chop(cut.size() / 2);
    readAllThrough(cut, &failed);
    EXPECT_TRUE(failed);
    QByteArray damaged = gzip(plain);
    // Overwrites bytes 20 to 59 of the compressed data with 0xAA.
    for (int i = 20; i < 60; ++i)
        damaged[i] = char(0xAA);
    readAllThrough(damaged, &failed);
    EXPECT_TRUE(failed);
    // More output than allowed ends the stream.
    QBuffer source;
    source.setData(gzip(QByteArray(1 << 20, 'a')));
    source.open(QIODevice::ReadOnly);
    // The second argument caps the output at 1000 bytes; 1 MiB of one repeated byte compresses
    // small but far exceeds that cap.
    GzipDevice small(&source, 1000);
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    EXPECT_LT(small.readAll().size(), 1 << 20);
    EXPECT_TRUE(small.failed());
}
