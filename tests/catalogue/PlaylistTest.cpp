/*
 * Tests the M3U playlist reader and writer. parsePlaylist turns text into entries, appendPlaylist
 * adds them to a StationCatalogue and counts a reason for each entry it skips, and writePlaylist
 * turns records back into text. Most import tests go through importText. It seeds a catalogue with
 * one known station so that duplicate addresses can be checked, then strips that station so only
 * the new records remain. Other tests cover recognising a playlist without a header, request
 * headers and guide addresses, TV classification of stream entries, and export followed by
 * re-import.
 */
#include "catalogue/Playlist.h"
#include "catalogue/Classification.h"
#include "settings/BuildSettings.h"
#include "support/Records.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumaro;

namespace {

// Result of one import: the report from appendPlaylist and the stations it appended, without the
// seeded known station.
struct Imported {
    PlaylistImportReport report;
    StationList added;
};

// Imports the playlist text into a catalogue of one entry ("http://known.example/live").
Imported importText(const QByteArray& text, bool plainAllowed = false) {
    // The path does not exist and is never loaded or saved here; only the in-memory list is used.
    StationCatalogue catalogue(QStringLiteral("/nonexistent/lumaro.dat"));
    // A fixed seed makes the identifiers drawn for new records repeat from run to run.
    catalogue.seedRandom(7);
    // The known station has identifier 500. EntriesBecomeStreamRecords checks that no new record
    // reuses 500. SkipReasonsAreCounted expects this address, in any letter case, to be skipped as
    // KnownAddress.
    catalogue.stations().push_back(
        test::record(QStringLiteral("Bekannt"), QStringLiteral("http://known.example/live"), 500));
    const ParsedPlaylist parsed = parsePlaylist(text, plainAllowed);
    // EXPECT rather than ASSERT, so the import still runs and its report can be checked even if
    // recognition fails.
    EXPECT_TRUE(parsed.isPlaylist);
    PlaylistImportOptions options;
    // Entries with neither group-title nor #EXTGRP get this group, which is why many cases expect
    // "liste".
    options.fallbackGroup = QStringLiteral("liste");
    Imported r;
    r.report = appendPlaylist(catalogue, parsed.entries, options);
    r.added = catalogue.stations();
    // Removes the seeded station at index 0, so added[0] is the first record the import appended.
    r.added.erase(0);
    return r;
}

} // namespace

// Each playlist gives one record; the fields as stored.
TEST(Playlist, EntriesBecomeStreamRecords) {
    // Each case is one playlist with one entry and the name, group, address and Klasse stored for
    // it. The Latin-1 case holds bytes that are not valid UTF-8 and must still read as "Süd" and
    // "Österreich". In the Windows-1252 case, ten bytes form five characters the code page lacks,
    // and they become five question marks, one per character, not one per byte. The radio=true
    // case gets Klasse "Radio" but must still classify as TV below.
    const struct {
        const char* what;
        QByteArray text;
        const char* name;
        const char* group;
        const char* address;
        const char* klasse;
    } cases[] = {
        {"quoting: a comma inside a quoted value, single quotes, bare values, radio",
         "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.de\" tvg-name='Name B' group-title=\"News, Info\" "
         "radio=true,Anzeige, "
         "mit Komma\nhttp://s.example/a.m3u8\n",
         "Anzeige, mit Komma", "News, Info", "http://s.example/a.m3u8", "Radio"},
        {"#EXTGRP, #EXTVLCOPT between info and address",
         "#EXTM3U\n#EXTINF:-1,Sport Eins\n#EXTGRP:Sport\n#EXTVLCOPT:http-user-agent=X\nhttps://s.example/s\n",
         "Sport Eins", "Sport", "https://s.example/s", "TV"},
        {"group-title wins over #EXTGRP",
         "#EXTM3U\n#EXTGRP:B\n#EXTINF:-1 group-title=\"A\",N\nhttp://s.example/n\n", "N", "A",
         "http://s.example/n", "TV"},
        {"missing comma: tvg-name", "#EXTM3U\n#EXTINF:-1 tvg-name=\"Ersatzname\"\nhttp://s.example/e\n",
         "Ersatzname", "liste", "http://s.example/e", "TV"},
        {"CRLF line ends", "#EXTM3U\r\n#EXTINF:-1,Zeile\r\nhttp://s.example/crlf\r\n", "Zeile", "liste",
         "http://s.example/crlf", "TV"},
        {"CR line ends", "#EXTM3U\r#EXTINF:-1,Alt\rhttp://s.example/cr\r", "Alt", "liste",
         "http://s.example/cr", "TV"},
        {"UTF-8 with byte-order mark",
         "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,\xC3\x96sterreich\nhttp://s.example/o\n", "Österreich", "liste",
         "http://s.example/o", "TV"},
        {"UTF-8 without byte-order mark", "#EXTM3U\n#EXTINF:-1,Gr\xC3\xBC\xC3\x9F Gott\nhttp://s.example/g\n",
         "Grüß Gott", "liste", "http://s.example/g", "TV"},
        {"Latin-1",
         "#EXTM3U\n#EXTINF:-1 group-title=\"S\xFC"
         "d\",\xD6sterreich\nhttp://s.example/l\n",
         "Österreich", "Süd", "http://s.example/l", "TV"},
        {"outside Windows-1252 becomes ?",
         "#EXTM3U\n#EXTINF:-1,\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB 1\nhttp://s.example/k\n", "????? 1",
         "liste", "http://s.example/k", "TV"},
        {"combining accent composed, not ?", "#EXTM3U\n#EXTINF:-1,Cafe\xCC\x81\nhttp://s.example/c\n", "Café",
         "liste", "http://s.example/c", "TV"},
        {"upper-case scheme", "#EXTM3U\n#EXTINF:-1,Gross\nHTTPS://S.example/G\n", "Gross", "liste",
         "HTTPS://S.example/G", "TV"},
        {"non-ASCII address is encoded", "#EXTM3U\n#EXTINF:-1,Umlaut\nhttp://s.example/k\xC3\xA4se\n",
         "Umlaut", "liste", "http://s.example/k%C3%A4se", "TV"},
        {"a receiver's multicast group", "#EXTM3U\n#EXTINF:-1,Kabel\nudp://@239.1.1.1:1234\n", "Kabel",
         "liste", "udp://@239.1.1.1:1234", "TV"},
        {"rtp", "#EXTM3U\n#EXTINF:-1,Netz\nrtp://239.0.0.1:5000\n", "Netz", "liste", "rtp://239.0.0.1:5000",
         "TV"},
        {"rtsp without port", "#EXTM3U\n#EXTINF:-1,Box\nrtsp://box.example/ch1\n", "Box", "liste",
         "rtsp://box.example/ch1", "TV"},
    };
    // Every case must add exactly one record. ASSERT stops the loop before front() would be read
    // from an empty list.
    for (const auto& c : cases) {
        const Imported r = importText(c.text);
        ASSERT_EQ(r.added.size(), 1u) << c.what;
        const REntries& e = r.added.front();
        EXPECT_EQ(fieldText(e.Sendername), QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(fieldText(e.Kategorie), QString::fromUtf8(c.group)) << c.what;
        EXPECT_EQ(fieldText(e.Adress), QString::fromUtf8(c.address)) << c.what;
        EXPECT_EQ(fieldText(e.Klasse), QString::fromUtf8(c.klasse)) << c.what;
        // These fields are the same for every imported entry whatever the input: MediaTyp 3, the
        // Stream player and SystemFlag 0.
        EXPECT_EQ(e.MediaTyp, 3) << c.what;
        EXPECT_EQ(e.Player, std::uint8_t(PlayerKind::Stream)) << c.what;
        EXPECT_EQ(e.SystemFlag, 0) << c.what;
        // The identifier is freshly drawn: never 0 and never the known station's 500.
        EXPECT_NE(e.Ident, 0) << c.what;
        EXPECT_NE(e.Ident, 500) << c.what;
        // Every case, including Klasse "Radio" and the udp, rtp and rtsp addresses, must carry the
        // TV category bit.
        EXPECT_TRUE(classify(e) & CategoryTV) << c.what;
    }
}

// Sixteen entries: three are added (Passt, Doppelt and the long name) and thirteen are skipped.
// NotHttp covers six: javascript, file, data, the relative path, udp without a port and the
// address with a space. AddressTooLong covers two: the 221-character address and the over-long
// address line. KnownAddress covers two: the seeded address in capitals and the second "twice"
// address. LineTooLong covers one: the #EXTINF line whose name alone fills kMaxPlaylistLineBytes.
TEST(Playlist, SkipReasonsAreCounted) {
    // With a 17-character prefix, 204 more bytes make 221 characters, one past the longest address
    // that is accepted.
    const QByteArray longAddress = "http://s.example/" + QByteArray(204, 'a'); // 221 characters
    const QByteArray fitAddress = "http://s.example/" + QByteArray(203, 'b');  // 220 characters
    const QByteArray text = "#EXTM3U\n"
                            "#EXTINF:-1,\nhttp://s.example/noname\n"         // no name
                            "#EXTINF:-1,Ohne Adresse\n"                      // no address
                            "#EXTINF:-1,Skript\njavascript:alert(1)\n"       // not http
                            "#EXTINF:-1,Datei\nfile:///etc/passwd\n"         // not http
                            "#EXTINF:-1,Daten\ndata:text/html,<b>x</b>\n"    // not http
                            "#EXTINF:-1,Relativ\nstreams/eins.m3u8\n"        // not http
                            "#EXTINF:-1,Ohne Port\nudp://@239.1.1.1\n"       // receiver without port
                            "#EXTINF:-1,Leerzeichen\nhttp://s.example/a b\n" // not an address
                            "#EXTINF:-1,Lang\n" +
                            longAddress +
                            "\n" // too long
                            "#EXTINF:-1,Passt\n" +
                            fitAddress +
                            "\n"                                                    // added
                            "#EXTINF:-1,Bekannt gross\nHTTP://KNOWN.example/LIVE\n" // known, case ignored
                            "#EXTINF:-1,Doppelt\nhttp://s.example/twice\n"          // added
                            "#EXTINF:-1,Doppelt 2\nhttp://s.example/TWICE\n"        // repeated in the list
                            "#EXTINF:-1," +
                            QByteArray(kMaxPlaylistLineBytes, 'x') +
                            "\nhttp://s.example/x\n"
                            "#EXTINF:-1,Lange Zeile\n" +
                            "http://s.example/" + QByteArray(kMaxPlaylistLineBytes, 'y') +
                            "\n"
                            "#EXTINF:-1," +
                            QByteArray(80, 'N') + "\nhttp://s.example/longname\n"; // shortened
    // This text starts with #EXTM3U, so no plain-list permission is needed.
    const Imported r = importText(text);
    EXPECT_EQ(r.report.entries, 16);
    EXPECT_EQ(r.report.added, 3);
    EXPECT_EQ(r.report.count(PlaylistSkip::NoName), 1);
    EXPECT_EQ(r.report.count(PlaylistSkip::NoAddress), 1);
    EXPECT_EQ(r.report.count(PlaylistSkip::NotHttp), 6);
    EXPECT_EQ(r.report.count(PlaylistSkip::AddressTooLong), 2);
    EXPECT_EQ(r.report.count(PlaylistSkip::KnownAddress), 2);
    EXPECT_EQ(r.report.count(PlaylistSkip::LineTooLong), 1);
    // Thirteen skips plus three added records equal the sixteen entries; every entry gets exactly
    // one outcome.
    EXPECT_EQ(r.report.skippedTotal(), 13);
    // The 80-character name is kept but shortened, and it counts as added, not skipped.
    EXPECT_EQ(r.report.shortened, 1);
    ASSERT_EQ(r.added.size(), 3u);
    // added[0] is the first accepted entry, so an address of exactly 220 characters is stored
    // whole.
    EXPECT_EQ(fieldText(r.added[0].Adress), QString::fromLatin1(fitAddress));
    // added[2] is the last entry: its 80 'N' characters are cut to 50.
    EXPECT_EQ(fieldText(r.added[2].Sendername), QString(50, u'N'));
    // Whatever else varies, each stored address must pass isHttpAddress.
    for (const REntries& e : r.added)
        EXPECT_TRUE(isHttpAddress(fieldText(e.Adress)));
}

TEST(Playlist, RecognitionAndHostileBytes) {
    // Without a header only a file named as a playlist counts, and never binary data.
    EXPECT_FALSE(parsePlaylist("http://s.example/a\n", false).isPlaylist);
    // The same single address line counts as a playlist only when plainAllowed is true.
    EXPECT_TRUE(parsePlaylist("http://s.example/a\n", true).isPlaylist);
    // The explicit size 20 keeps the leading NUL bytes that a plain string literal would cut off.
    // Binary bytes are rejected even when plainAllowed is true.
    EXPECT_FALSE(parsePlaylist(QByteArray("\x00\x01\x02http://s.example/", 20), true).isPlaylist);
    EXPECT_FALSE(parsePlaylist(QByteArray(), false).isPlaylist);
    // Blank lines before #EXTM3U do not stop the header from being recognised.
    EXPECT_TRUE(parsePlaylist("  \n#EXTM3U\n", false).isPlaylist);

    // A header followed by noise: nothing reaches the catalogue, nothing crashes.
    QByteArray noise = "#EXTM3U\n";
    // 7919 is odd and so coprime with 256; across 20000 steps the bytes run through all 256 values
    // repeatedly, with no randomness needed.
    for (int i = 0; i < 20000; ++i)
        noise += char((i * 7919) % 256);
    // The header makes the noise count as a playlist, so importText's recognition check passes and
    // the import runs to the end.
    const Imported r = importText(noise);
    EXPECT_TRUE(r.added.empty());

    // A plain list: addresses without names are skipped as nameless.
    const Imported plain = importText("http://s.example/a\nhttp://s.example/b\n", true);
    // Each bare address line becomes one entry without a name, and both are skipped as NoName.
    EXPECT_EQ(plain.report.count(PlaylistSkip::NoName), 2);
}

// Three entries go into source, then a javascript record is added. The writer must leave that
// record out and report it through omitted. Reading the written text into a second catalogue must
// give the same fields, in the same order.
TEST(Playlist, ExportImportsBackToTheSameEntries) {
    StationCatalogue source(QStringLiteral("/nonexistent/a.dat"));
    source.seedRandom(3);
    const QByteArray text =
        "#EXTM3U\n"
        "#EXTINF:-1 group-title=\"Nachrichten\",Welt \"24\", live\nhttps://s.example/w.m3u8\n"
        "#EXTINF:-1 radio=\"true\" group-title=\"Radio Süd\",Welle Süd\nhttp://s.example/r.mp3\n"
        "#EXTINF:-1,Ohne Gruppe\nhttp://s.example/o\n";
    const ParsedPlaylist parsed = parsePlaylist(text, false);
    PlaylistImportOptions options;
    options.fallbackGroup = QStringLiteral("liste");
    ASSERT_EQ(appendPlaylist(source, parsed.entries, options).added, 3);

    // The records are copied into a vector that is complete before any pointer is taken. Growing
    // it after the loop below would leave the pointers in entries dangling.
    std::vector<REntries> records(source.stations().begin(), source.stations().end());
    records.push_back(test::record(QStringLiteral("Seite"), QStringLiteral("javascript:alert(1)"), 9));
    std::vector<const REntries*> entries;
    for (const REntries& e : records)
        entries.push_back(&e);
    int omitted = 0;
    const QByteArray written = writePlaylist(entries, &omitted);
    EXPECT_EQ(omitted, 1);

    StationCatalogue target(QStringLiteral("/nonexistent/b.dat"));
    target.seedRandom(4);
    // The same options give the same fallback group, so entries without a group still compare
    // equal.
    ASSERT_EQ(appendPlaylist(target, parsePlaylist(written, false).entries, options).added, 3);
    // Comparing by index also checks that the export keeps the catalogue order.
    for (std::size_t i = 0; i < 3; ++i) {
        const REntries& a = source.stations()[i];
        const REntries& b = target.stations()[i];
        EXPECT_EQ(fieldText(b.Sendername), fieldText(a.Sendername));
        EXPECT_EQ(fieldText(b.Kategorie), fieldText(a.Kategorie));
        EXPECT_EQ(fieldText(b.Adress), fieldText(a.Adress));
        EXPECT_EQ(fieldText(b.Klasse), fieldText(a.Klasse));
        EXPECT_EQ(b.Player, a.Player);
    }
}

// The stream marker makes any http/https address TV; every other entry keeps the address rules.
TEST(Playlist, StreamMarkerExtendsTheTvPredicate) {
    // constFirst requires tvStreamMarkers to hold at least one host.
    const QString marker = BuildSettings::tvStreamMarkers().constFirst();
    // Any http or https address with the Stream player is TV whatever its Klasse. rtmp and
    // javascript never are. Auto and Page players are not, except for plain http to the marker
    // host; https to that host with Auto is not TV.
    const struct {
        const char* klasse;
        QString url;
        PlayerKind player;
        bool tv;
    } cases[] = {
        {"TV", QStringLiteral("https://any.example/live.m3u8"), PlayerKind::Stream, true},
        {"Radio", QStringLiteral("HTTP://any.example/radio"), PlayerKind::Stream, true},
        {"Zeitungen", QStringLiteral("http://any.example/"), PlayerKind::Stream, true},
        {"TV", QStringLiteral("rtmp://any.example/live"), PlayerKind::Stream, false},
        {"TV", QStringLiteral("javascript:alert(1)"), PlayerKind::Stream, false},
        {"TV", QStringLiteral("https://any.example/live.m3u8"), PlayerKind::Auto, false},
        {"TV", QStringLiteral("https://any.example/live.m3u8"), PlayerKind::Page, false},
        {"TV", "http://" + marker + "/x", PlayerKind::Auto, true},
        {"TV", "https://" + marker + "/x", PlayerKind::Auto, false},
    };
    for (const auto& c : cases) {
        REntries e = test::record(QStringLiteral("N"), c.url, 1);
        setFieldText(e.Klasse, QString::fromLatin1(c.klasse));
        // The same group is passed to UrlIsSecret below, so both predicates see the same fields.
        setFieldText(e.Kategorie, QStringLiteral("Land"));
        e.Player = std::uint8_t(c.player);
        // classify and UrlIsSecret must agree with the table in every case.
        EXPECT_EQ(bool(classify(e) & CategoryTV), c.tv) << c.url.toStdString() << " " << int(c.player);
        EXPECT_EQ(UrlIsSecret(QString::fromLatin1(c.klasse), QStringLiteral("Land"), c.url, e.Player), c.tv)
            << c.url.toStdString();
    }
}

// Request headers, groups, catch-up and the header's guide address as the playlist gives them.
TEST(Playlist, HeadersGroupsAndGuideAddress) {
    // The guide attribute lists two addresses, and only the first is kept. group-title holds two
    // groups separated by a semicolon. Two #EXTVLCOPT lines set headers for the next address. The
    // second entry passes headers after a bar as percent-encoded key=value pairs joined by &. The
    // third has a bar that is followed by no pair.
    const QByteArray text =
        "#EXTM3U x-tvg-url=\"https://g.example/guide.xml.gz,https://g.example/second.xml\"\n"
        "#EXTINF:-1 tvg-id=\"ert.gr\" group-title=\"Ελλάδα;News\" catchup=\"shift\" catchup-days=\"3\",ΕΡΤ1 "
        "📺\n"
        "#EXTVLCOPT:http-user-agent=Agent/1.0 (X11)\n"
        "#EXTVLCOPT:http-referrer=https://ref.example/\n"
        "https://s.example/ert.m3u8\n"
        "#EXTINF:-1,Pipe\n"
        "https://s.example/p.m3u8|User-Agent=Mozilla%2F5.0&Referer=https://r.example/&Origin=https://"
        "o.example"
        "&Cookie=a%3Db\n"
        "#EXTINF:-1,Plain\n"
        "https://s.example/plain|notaheader\n";
    const ParsedPlaylist p = parsePlaylist(text, false);
    // Only the first address in the comma-separated attribute value is kept.
    EXPECT_EQ(p.guideAddress, QStringLiteral("https://g.example/guide.xml.gz"));
    ASSERT_EQ(p.entries.size(), 3u);
    const PlaylistEntry& greek = p.entries[0];
    EXPECT_EQ(greek.name, QStringLiteral("ΕΡΤ1 📺"));
    // groups holds every part split at the semicolon; group is the first of them.
    EXPECT_EQ(greek.groups, (QStringList{QStringLiteral("Ελλάδα"), QStringLiteral("News")}));
    EXPECT_EQ(greek.group, QStringLiteral("Ελλάδα"));
    EXPECT_EQ(greek.headers.userAgent, QStringLiteral("Agent/1.0 (X11)"));
    EXPECT_EQ(greek.headers.referrer, QStringLiteral("https://ref.example/"));
    EXPECT_EQ(greek.catchup, QStringLiteral("shift"));
    EXPECT_EQ(greek.catchupDays, 3);
    const PlaylistEntry& pipe = p.entries[1];
    EXPECT_EQ(pipe.address, QStringLiteral("https://s.example/p.m3u8"));
    // Values after the bar are percent-decoded: %2F becomes a slash, and %3D in the cookie becomes
    // "=".
    EXPECT_EQ(pipe.headers.userAgent, QStringLiteral("Mozilla/5.0"));
    EXPECT_EQ(pipe.headers.referrer, QStringLiteral("https://r.example/"));
    EXPECT_EQ(pipe.headers.origin, QStringLiteral("https://o.example"));
    EXPECT_EQ(pipe.headers.cookie, QStringLiteral("a=b"));
    // Headers of one entry do not carry over to the next; a bar without header pairs is part of the address.
    EXPECT_TRUE(p.entries[2].headers.isEmpty());
    EXPECT_EQ(p.entries[2].address, QStringLiteral("https://s.example/plain|notaheader"));
    // The attribute url-tvg is read as a guide address as well as x-tvg-url.
    EXPECT_EQ(parsePlaylist("#EXTM3U url-tvg=\"http://g/x.xml\"\n", false).guideAddress,
              QStringLiteral("http://g/x.xml"));
}

// Export with what the library knows writes full names, groups, logos, ids and headers that read back.
TEST(Playlist, ExportWithExtrasReadsBack) {
    // The record stores the name "E?T1"; the full name can only come from the extras lookup below.
    REntries a = test::record(QStringLiteral("E?T1"), QStringLiteral("https://s.example/a.m3u8"), 1);
    REntries b = test::record(QStringLiteral("Zwei"), QStringLiteral("https://s.example/b.m3u8"), 2);
    // The lookup picks extras by Ident. Record 2's cookie contains "; " and its user agent
    // contains "&", characters that also separate header pairs, so the writer must encode them to
    // read back intact.
    const PlaylistExtrasLookup extras = [](const REntries& e) -> std::optional<PlaylistExtras> {
        PlaylistExtras x;
        if (e.Ident == 1) {
            x.name = QStringLiteral("ΕΡΤ1 Łódź");
            x.groups = QStringList{QStringLiteral("Ελλάδα"), QStringLiteral("News")};
            x.logo = QStringLiteral("https://l.example/ert.png");
            x.tvgId = QStringLiteral("ert.gr");
            x.headers.userAgent = QStringLiteral("Agent/1");
            x.headers.referrer = QStringLiteral("https://r.example/");
        } else {
            x.headers.origin = QStringLiteral("https://o.example");
            x.headers.cookie = QStringLiteral("k=v; w=x");
            x.headers.userAgent = QStringLiteral("A&B");
        }
        return x;
    };
    // nullptr is passed for the omitted count.
    const ParsedPlaylist back = parsePlaylist(writePlaylist({&a, &b}, nullptr, extras), false);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].name, QStringLiteral("ΕΡΤ1 Łódź"));
    EXPECT_EQ(back.entries[0].groups, (QStringList{QStringLiteral("Ελλάδα"), QStringLiteral("News")}));
    EXPECT_EQ(back.entries[0].tvgLogo, QStringLiteral("https://l.example/ert.png"));
    EXPECT_EQ(back.entries[0].tvgId, QStringLiteral("ert.gr"));
    EXPECT_EQ(back.entries[0].headers.userAgent, QStringLiteral("Agent/1"));
    EXPECT_EQ(back.entries[0].headers.referrer, QStringLiteral("https://r.example/"));
    EXPECT_EQ(back.entries[1].address, QStringLiteral("https://s.example/b.m3u8"));
    EXPECT_EQ(back.entries[1].headers.origin, QStringLiteral("https://o.example"));
    EXPECT_EQ(back.entries[1].headers.cookie, QStringLiteral("k=v; w=x"));
    EXPECT_EQ(back.entries[1].headers.userAgent, QStringLiteral("A&B"));
}
