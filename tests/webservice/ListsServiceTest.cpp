/*
 * Tests the service with an M3U playlist and an XMLTV guide as station and programme sources,
 * sending requests in process through ServiceFixture. Playlist entries become catalogue records
 * whose identifiers stay the same across restarts and do not clash with the demo catalogue; the
 * entry whose address is not a web address is left out. Guide programmes are matched to stations
 * by tvg-id or display name and answered for "now" or a time of day. A changed guide file is read
 * again, while a broken one keeps the last good guide. A playlist that cannot be used stops the
 * start, but a guide that cannot be used does not.
 */
#include "ServiceFixture.h"
#include "support/Gzip.h"
#include "support/HttpTestServer.h"

#include "DemoCatalogue.h"
#include "XmltvSource.h"
#include "catalogue/REntries.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <cstring>
#include <thread>

#include <httplib.h>

namespace lumaro::webservice::test {
namespace {

// Four groups, a radio entry, one entry that is no address; guide channels matched by tvg-id ("erste.de")
// and by display name ("ZDF").
const QByteArray kPlaylist =
    "#EXTM3U\n"
    "#EXTINF:-1 tvg-id=\"erste.de\" group-title=\"Öffentlich\",Erstes HD\n"
    "https://a.example/erste/index.m3u8\n"
    "#EXTINF:-1 group-title=\"Öffentlich\",ZDF\nhttps://b.example/zdf.m3u8\n"
    "#EXTINF:-1 radio=\"true\" group-title=\"Radio\",Welle Eins\nhttp://c.example/r.mp3\n"
    "#EXTINF:-1 group-title=\"Sport\",Kein Guide\nhttps://d.example/sport\n"
    "#EXTINF:-1 group-title=\"Kinder\",Falle\njavascript:alert(1)\n";

// The fixture's clock starts 2026-03-10 12:00 UTC (13:00 in Berlin).
QByteArray guide(const char* noonTitle) {
    // Builds the guide with one title swapped in, so a test can rewrite the file and see the
    // change in the answers; all times are given in +0100.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv>
  <channel id="erste.de"><display-name>Das Erste</display-name></channel>
  <channel id="zdf.de"><display-name>ZDF</display-name></channel>
  <programme start="20260310123000 +0100" stop="20260310140000 +0100" channel="erste.de"><title>)") +
           noonTitle + R"(</title><desc>Aus aller Welt.</desc></programme>
  <programme start="20260310201500 +0100" stop="20260310214500 +0100" channel="erste.de"><title>Tatort</title></programme>
  <programme start="20260310120000 +0100" stop="20260310140000 +0100" channel="zdf.de"><title>Mittagsmagazin</title></programme>
  <programme start="20260310200000 +0100" stop="20260310203000 +0100" channel="zdf.de"><title>Nachrichten</title></programme>
  <programme start="20260310203000 +0100" stop="20260310220000 +0100" channel="zdf.de"><title>Krimi</title></programme>
</tv>
)";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Succeeds only if the file opened and every byte was written. Truncate removes old content
    // when a shorter guide replaces a longer one.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class ListsServiceTest : public ServiceFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(writeFile(dir.filePath("liste.m3u"), kPlaylist));
        ASSERT_TRUE(writeFile(dir.filePath("guide.xml"), guide("Mittagsmagazin am Mittag")));
    }
    // Passing extra as true asks for the demo catalogue beside the playlist stations.
    ServiceConfig lists(bool extra = false) const {
        ServiceConfig c;
        c.m3uFiles = {dir.filePath("liste.m3u")};
        c.m3uExtra = extra;
        c.xmltvFiles = {dir.filePath("guide.xml")};
        return c;
    }
    // Downloads the catalogue archive and cuts lumaro.dat into fixed-size REntries records. A
    // missing archive or file gives an empty list, and a tail shorter than kRecordSize is ignored.
    StationList downloadedCatalogue() {
        const Answer a = action("lumaro_updatedatafile2");
        EXPECT_EQ(a.status, 200);
        const auto files = unzip(a.body);
        StationList out;
        if (!files || !files->contains(QStringLiteral("lumaro.dat")))
            return out;
        const QByteArray dat = files->value(QStringLiteral("lumaro.dat"));
        for (qsizetype at = 0; at + kRecordSize <= dat.size(); at += kRecordSize) {
            REntries e;
            // Records are raw struct bytes, copied into REntries exactly as they lie in the file.
            std::memcpy(&e, dat.constData() + at, kRecordSize);
            out.push_back(e);
        }
        return out;
    }
    // Station -> title of the guide answer at a time ("now" or "20:15:01").
    QMap<QString, QString> titles(const std::string& time) {
        // station=all with details=1 asks for the programme of every station, answered as INI
        // sections.
        const Answer a = api("epgext", "&station=all&time=" + time + "&country=all&details=1");
        EXPECT_EQ(a.status, 200);
        const QString text = QString::fromUtf8(a.body);
        // The answer must have at least 200 CRLF-separated lines.
        EXPECT_GE(text.split(QStringLiteral("\r\n")).size(), 200) << "the program needs 200 lines";
        QMap<QString, QString> out;
        // Keyed by StationDisp. Stations without a programme have no section, so they are missing
        // from the map.
        for (const IniSection& s : parseIni(text))
            out.insert(s.values.value(QStringLiteral("StationDisp")),
                       s.values.value(QStringLiteral("Title")));
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(ListsServiceTest, PlaylistStationsWithStableIdentifiers) {
    start(lists());
    const StationList first = downloadedCatalogue();
    // Five playlist entries give four records, because the javascript: entry is dropped.
    ASSERT_EQ(first.size(), 4u);
    QStringList names;
    for (const REntries& e : first) {
        names << fieldText(e.Sendername);
        EXPECT_EQ(e.Player, std::uint8_t(PlayerKind::Stream));
        EXPECT_EQ(e.MediaTyp, 3);
        EXPECT_NE(e.Ident, 0);
        EXPECT_TRUE(fieldText(e.Adress).startsWith(u"http"));
    }
    // Records keep the order of the playlist.
    EXPECT_EQ(names, QStringList({"Erstes HD", "ZDF", "Welle Eins", "Kein Guide"}));
    EXPECT_EQ(fieldText(first[0].Kategorie), QString::fromUtf8("Öffentlich"));
    EXPECT_EQ(fieldText(first[2].Klasse), "Radio");

    // A playlist station plays through the link master like any other entry.
    const Answer link = action("lumaro_medialink.v2",
                               "&goname=ZDF&gourl=" + std::string("https%3A%2F%2Fb.example%2Fzdf.m3u8"));
    EXPECT_EQ(link.status, 302);
    EXPECT_EQ(link.header("Location"), "https://b.example/zdf.m3u8");

    // A second start from the same file must give the station at each index the same Ident.
    start(lists());
    const StationList again = downloadedCatalogue();
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].Ident, first[i].Ident) << i;

    // Beside the demo catalogue, after its entries, with identifiers the demo entries do not use.
    start(lists(true));
    const StationList both = downloadedCatalogue();
    // Playlist stations come last, so everything before the last four records is demo catalogue.
    const std::size_t demo = both.size() - 4;
    EXPECT_GT(demo, 100u);
    EXPECT_EQ(fieldText(both[demo].Sendername), "Erstes HD");
    QSet<int> idents;
    for (const REntries& e : both)
        idents.insert(e.Ident);
    // A set as large as the list means no Ident repeats across demo and playlist entries.
    EXPECT_EQ(std::size_t(idents.size()), both.size());
}

TEST_F(ListsServiceTest, GuideFromXmltvNowAnd2015AndReadAgainWhenChanged) {
    start(lists());
    // 13:00 in Berlin: by id, by name; the station without a channel has no programme.
    const QMap<QString, QString> now = titles("now");
    EXPECT_EQ(now,
              (QMap<QString, QString>{{"Erstes HD", "Mittagsmagazin am Mittag"}, {"ZDF", "Mittagsmagazin"}}));
    // At 20:15:01 Tatort (20:15–21:45) has just begun on Erstes HD, and ZDF shows Nachrichten
    // (20:00–20:30).
    const QMap<QString, QString> evening = titles("20:15:01");
    EXPECT_EQ(evening, (QMap<QString, QString>{{"Erstes HD", "Tatort"}, {"ZDF", "Nachrichten"}}));
    const Answer one = api("epgext", "&station=Erstes%20HD&time=20:15:01&country=all&details=1");
    const auto sections = parseIni(QString::fromUtf8(one.body));
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].values.value("StartTime"), "20:15");
    EXPECT_EQ(sections[0].values.value("EndTime"), "21:45");
    // For the 20:15 start in +0100, StartTimeH is "19".
    EXPECT_EQ(sections[0].values.value("StartTimeH"), "19");

    ASSERT_TRUE(writeFile(dir.filePath("guide.xml"), guide("Neue Sendung")));
    QString title;
    // Polls up to 100 times. Each round moves the service clock 1.5 s forward so its once-a-second
    // file check is due, then sleeps 50 ms while the re-read finishes.
    for (int i = 0; i < 100 && title != "Neue Sendung"; ++i) {
        nowMs += 1500; // the service looks at the file at most once a second of its clock
        title = titles("now").value("Erstes HD");
        if (title != "Neue Sendung")
            QThread::msleep(50);
    }
    EXPECT_EQ(title, "Neue Sendung");
}

// Re-reading directly: a file that turns bad keeps the last good guide, a good one replaces it.
TEST_F(ListsServiceTest, XmltvSourceKeepsTheLastGoodGuide) {
    // The source reads its time from this variable, so the test decides when a check for changes
    // is due.
    qint64 clock = kStartMs;
    XmltvSource source({dir.filePath("guide.xml")},
                       {{QStringLiteral("Erstes HD"), QStringLiteral("erste.de")}},
                       [&clock] { return clock; });
    QString error;
    ASSERT_TRUE(source.load(&error)) << error.toStdString();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kStartMs, QTimeZone::utc());
    const QTimeZone berlin("Europe/Berlin");
    const auto title = [&] {
        // Asks for all stations at one fixed instant in Berlin time, so only the file's content
        // can change the first title.
        const auto s = parseIni(source.answer(QStringLiteral("all"), now, berlin));
        return s.empty() ? QString() : s[0].values.value("Title");
    };
    // Each change moves the clock past the once-a-second check, triggers that check with a query,
    // and waits for the re-read to finish before the next assertion.
    const auto change = [&](const QByteArray& bytes) {
        ASSERT_TRUE(writeFile(dir.filePath("guide.xml"), bytes));
        clock += 1500;
        title(); // notices the change and starts the re-read
        source.waitForReload();
    };
    EXPECT_EQ(title(), "Mittagsmagazin am Mittag");
    // Truncated XML fails to parse, so the previous guide stays.
    change("<tv><programme start=\"kaputt");
    EXPECT_EQ(title(), "Mittagsmagazin am Mittag");
    // A guide that declares its own entities is refused in the same way and also keeps the last
    // good guide.
    change("<!DOCTYPE tv [<!ENTITY a \"x\">]><tv>&a;</tv>");
    EXPECT_EQ(title(), "Mittagsmagazin am Mittag");
    change(guide("Wieder gut"));
    EXPECT_EQ(title(), "Wieder gut");
}

TEST_F(ListsServiceTest, UnusablePlaylistsStopTheStartUnusableGuidesDoNot) {
    ASSERT_TRUE(writeFile(dir.filePath("notiz.txt"), "hallo\n"));
    ASSERT_TRUE(writeFile(dir.filePath("bombe.xml"),
                          "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"x\">]><tv>&a;</tv>"));
    // Begins with the gzip signature but holds no valid compressed stream.
    ASSERT_TRUE(writeFile(dir.filePath("kaputt.xml.gz"), QByteArray("\x1f\x8b\x08\x00garbage", 12)));
    // A missing or non-M3U playlist must fail with a message saying why. A guide that is missing,
    // uses entities, is broken gzip or sits at an address where nothing listens still lets the
    // service start.
    const struct {
        QStringList m3u;
        QStringList xmltv;
        bool starts;
        const char* message;
    } cases[] = {
        {{dir.filePath("fehlt.m3u")}, {}, false, "cannot be read"},
        {{dir.filePath("notiz.txt")}, {}, false, "not an M3U playlist"},
        {{dir.filePath("liste.m3u")}, {dir.filePath("bombe.xml")}, true, ""},
        {{dir.filePath("liste.m3u")}, {dir.filePath("fehlt.xml")}, true, ""},
        {{dir.filePath("liste.m3u")}, {dir.filePath("kaputt.xml.gz")}, true, ""},
        {{dir.filePath("liste.m3u")}, {QStringLiteral("http://127.0.0.1:1/guide.xml")}, true, ""},
    };
    for (const auto& c : cases) {
        ServiceConfig config;
        // Port 0 lets the system pick a free port, so the cases do not collide.
        config.port = 0;
        config.m3uFiles = c.m3u;
        config.xmltvFiles = c.xmltv;
        WebService s(config);
        QString error;
        EXPECT_EQ(s.start(&error), c.starts) << error.toStdString();
        if (!c.starts) {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.message))) << error.toStdString();
        }
    }
}

// A gzip guide from a file and from an http address answer like the plain one.
TEST_F(ListsServiceTest, GzipGuidesFromFileAndAddress) {
    QFile plain(dir.filePath("guide.xml"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray xml = plain.readAll();
    const QByteArray gz = lumaro::test::gzip(xml);
    ASSERT_TRUE(writeFile(dir.filePath("guide.xml.gz"), gz));
    // Serves the same gzip bytes over HTTP. gz is captured by reference and is declared before the
    // server, so it outlives every request.
    const lumaro::test::HttpTestServer server([&gz](httplib::Server& routes) {
        routes.Get("/guide.xml.gz", [&gz](const httplib::Request&, httplib::Response& res) {
            res.set_content(gz.toStdString(), "application/gzip");
        });
    });
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kStartMs, QTimeZone::utc());
    for (const QString& location :
         {dir.filePath("guide.xml.gz"), server.url(QStringLiteral("/guide.xml.gz"))}) {
        XmltvSource source({location}, {{QStringLiteral("Erstes HD"), QStringLiteral("erste.de")}},
                           [] { return kStartMs; });
        QString error;
        // The gzip guide must load without even a warning in error.
        ASSERT_TRUE(source.load(&error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const auto s = parseIni(source.answer(QStringLiteral("all"), now, QTimeZone("Europe/Berlin")));
        ASSERT_FALSE(s.empty()) << location.toStdString();
        EXPECT_EQ(s[0].values.value("Title"), "Mittagsmagazin am Mittag") << location.toStdString();
    }
}

} // namespace
} // namespace lumaro::webservice::test
