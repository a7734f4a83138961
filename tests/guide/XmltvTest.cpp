/*
 * Tests XmltvGuide, which reads an XMLTV document and matches its channels to GuideStation entries
 * by tvg id or by name. It keeps the programmes of matched channels, answers what runs at a given
 * instant, and writes that as the INI-like answer that parseGuideAnswer reads. parseXmltvTime
 * turns XMLTV time stamps into epoch seconds. Further tests cover refused documents (entity
 * declarations, non-XMLTV or binary content), a cut-off document keeping its complete programmes,
 * and the window and size limits in XmltvOptions.
 */
#include "guide/Xmltv.h"
#include "guide/GuideData.h"
#include "support/Fakes.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lumaro;

namespace {

// Epoch seconds in UTC, the unit that parseXmltvTime returns and that runningAt and answer take.
qint64 utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toSecsSinceEpoch();
}

QTimeZone berlin() {
    return QTimeZone("Europe/Berlin");
}

// Three channels, of which "other" matches no station. The "kaputt" start counts as a bad time.
// The ZDF programmes have no stop, so each runs until the next one on its channel.
const QByteArray kGuide = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv generator-info-name="test">
  <channel id="a.de"><display-name>Das Erste</display-name><icon src="http://x/a.png"/></channel>
  <channel id="zdf.de"><display-name lang="de">ZDF HD</display-name></channel>
  <channel id="other"><display-name>Sonstwo</display-name></channel>
  <programme start="20261214190000 +0100" stop="20261214201500 +0100" channel="a.de">
    <title lang="de">Vorher</title><desc>Erste
Zeile &amp; mehr</desc></programme>
  <programme start="20261214201500 +0100" stop="20261214214500 +0100" channel="a.de">
    <title>Der Film</title><title lang="en">The film</title><category>Film</category></programme>
  <programme start="20261214200000 +0100" channel="zdf.de"><title>Nachrichten</title></programme>
  <programme start="20261214203000 +0100" channel="zdf.de"><title>Krimi</title></programme>
  <programme start="20261214200000 +0100" stop="20261214220000 +0100" channel="other"><title>Fremd</title></programme>
  <programme start="20260714201500 +0200" stop="20260714220000 +0200" channel="a.de"><title>Sommerfilm</title></programme>
  <programme start="kaputt" channel="a.de"><title>Ohne Zeit</title></programme>
</tv>
)";

// Station order: by tvg-id (letter case ignored), by name, an unknown id falling back to the name, none.
const std::vector<GuideStation> kStations = {
    {QStringLiteral("Erstes Programm"), QStringLiteral("A.DE")},
    {QStringLiteral("zdf-hd"), QString()},
    {QStringLiteral("Das.Erste"), QStringLiteral("fehlt.de")},
    {QStringLiteral("Niemand"), QString()},
};

} // namespace

// The offset is subtracted to reach UTC: 20:15 +0100 is 19:15, and -0500 gives 01:15 the next day.
// A stamp without offset is read as UTC, and seconds may be left out. Invalid dates or hours, an
// offset other than a sign with four digits, trailing text and fewer than twelve digits all give
// nullopt.
TEST(Xmltv, Times) {
    const struct {
        const char* text;
        std::optional<qint64> expected;
    } cases[] = {
        {"20261214201500 +0100", utc(2026, 12, 14, 19, 15)},
        {"20260714201500 +0200", utc(2026, 7, 14, 18, 15)},
        {"20261214201500 -0500", utc(2026, 12, 15, 1, 15)},
        {"20261214201530 +0530", utc(2026, 12, 14, 14, 45, 30)},
        {"20261214201500", utc(2026, 12, 14, 20, 15)},
        {"202612142015", utc(2026, 12, 14, 20, 15)},
        {"20240229120000 +0000", utc(2024, 2, 29, 12, 0)},
        {"20250229120000 +0000", std::nullopt},
        {"20261314201500 +0100", std::nullopt},
        {"20261214241500 +0100", std::nullopt},
        {"20261214201500 +01", std::nullopt},
        {"20261214201500 0100", std::nullopt},
        {"20261214201500 +0100x", std::nullopt},
        {"2026121420", std::nullopt},
        {"2026-12-14T20:15", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseXmltvTime(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Station 0 matches by id regardless of case, station 1 by name ("zdf-hd" against "ZDF HD"), and
// station 2's unknown id falls back to its name. "Niemand" matches nothing, so three stations are
// served out of four.
TEST(Xmltv, MatchingByIdAndByName) {
    const XmltvGuide g = XmltvGuide::parse(kGuide, kStations);
    EXPECT_TRUE(g.error().isEmpty()) << g.error().toStdString();
    EXPECT_EQ(g.channelCount(), 3);
    EXPECT_EQ(g.badTimes(), 1);
    EXPECT_EQ(g.programmeCount(), 5) << "the unmatched channel's programme is not kept";
    EXPECT_EQ(g.servedStations(), 3);

    // One second after 19:15 UTC, which is 20:15:01 in Berlin in December.
    const qint64 at2015 = utc(2026, 12, 14, 19, 15, 1);
    const XmltvProgramme* byId = g.runningAt(0, at2015);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->title, "Der Film");
    const XmltvProgramme* byName = g.runningAt(1, at2015);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->title, "Nachrichten") << "runs until the next programme of its channel";
    // Without a stop, the end is the next programme's start: Krimi at 20:30 +0100, which is 19:30
    // UTC.
    EXPECT_EQ(g.stopOf(1, *byName), utc(2026, 12, 14, 19, 30));
    const XmltvProgramme* fallback = g.runningAt(2, at2015);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->title, "Der Film");
    EXPECT_EQ(g.runningAt(3, at2015), nullptr);

    // Boundaries: the start belongs to the programme, the stop does not; the last programme without stop
    // has no known end.
    EXPECT_EQ(g.runningAt(0, utc(2026, 12, 14, 19, 15))->title, "Der Film");
    EXPECT_EQ(g.runningAt(0, utc(2026, 12, 14, 19, 14, 59))->title, "Vorher");
    // 20:45 UTC is Der Film's stop, and nothing on that channel starts then.
    EXPECT_EQ(g.runningAt(0, utc(2026, 12, 14, 20, 45)), nullptr);
    // Krimi is the channel's last programme and has no stop, so at 21:00 UTC nothing is known to
    // run.
    EXPECT_EQ(g.runningAt(1, utc(2026, 12, 14, 21, 0)), nullptr);
}

// The answer reads back through the program's own parser, with times as the guide's home zone shows them
// (winter and summer) and as a client's offset shows them.
TEST(Xmltv, AnswerAsTheProgramReadsIt) {
    const XmltvGuide g = XmltvGuide::parse(kGuide, kStations);
    // "all" gives one section per served station, in station-list order, with the time texts in
    // the given zone: Berlin's winter hour turns 19:15 UTC into 20:15.
    const QString winter = g.answer(QStringLiteral("all"), utc(2026, 12, 14, 19, 15, 1), berlin());
    const QByteArray body = winter.toUtf8();
    EXPECT_GE(countAnswerLines(body), kMinGuideLines);
    const test::ManualClock clock(QDateTime::currentDateTimeUtc(), berlin());
    // false makes the parser keep the texts, so the rows show the Berlin times that answer wrote.
    const std::vector<REPG> rows = parseGuideAnswer(body, false, clock, "HH:mm");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].StationName, "Erstes Programm");
    EXPECT_EQ(rows[0].PlayTitle, "Der Film");
    EXPECT_EQ(rows[0].PlayStart, "20:15");
    EXPECT_EQ(rows[0].PlayEnd, "21:45");
    EXPECT_EQ(rows[1].StationName, "zdf-hd");
    EXPECT_EQ(rows[1].PlayStart, "20:00");
    EXPECT_EQ(rows[1].PlayEnd, "20:30");
    EXPECT_EQ(rows[2].StationName, "Das.Erste");
    // Next to the texts, the answer carries the UTC hour and minute: 19:15 to 20:45.
    EXPECT_TRUE(winter.contains("StartTimeH=19\r\nStartTimeM=15\r\nEndTimeH=20\r\nEndTimeM=45\r\n"));

    // Restricting the answer to one station by name: at 18:30 UTC, which is 19:30 in Berlin,
    // "Vorher" runs; &amp; in its description comes out as "&".
    const QString before = g.answer(QStringLiteral("Erstes Programm"), utc(2026, 12, 14, 18, 30), berlin());
    const std::vector<REPG> one = parseGuideAnswer(before.toUtf8(), false, clock, "HH:mm");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].PlayTitle, "Vorher");
    EXPECT_EQ(one[0].PlayTitleMore, "Erste Zeile & mehr") << "a line break in a value stays on its line";

    // In July 19:00 UTC is 21:00 in Berlin; Sommerfilm runs from 18:15 to 20:00 UTC. Stations 0
    // and 2 show it, and ZDF has nothing.
    const QString summer = g.answer(QStringLiteral("all"), utc(2026, 7, 14, 19, 0), berlin());
    const std::vector<REPG> s = parseGuideAnswer(summer.toUtf8(), false, clock, "HH:mm");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].PlayTitle, "Sommerfilm");
    EXPECT_EQ(s[0].PlayStart, "20:15");
    EXPECT_EQ(s[0].PlayEnd, "22:00");
    EXPECT_TRUE(summer.contains("StartTimeH=18\r\nStartTimeM=15\r\n"));

    const QString newYork =
        g.answer(QStringLiteral("all"), utc(2026, 12, 14, 19, 15, 1), QTimeZone(-5 * 3600));
    EXPECT_EQ(parseGuideAnswer(newYork.toUtf8(), false, clock, "HH:mm")[0].PlayStart, "14:15");

    // Nothing runs: still an answer of 200 lines, without sections.
    const QString empty = g.answer(QStringLiteral("all"), utc(2030, 1, 1, 0, 0), berlin());
    EXPECT_GE(countAnswerLines(empty.toUtf8()), kMinGuideLines);
    EXPECT_TRUE(parseGuideAnswer(empty.toUtf8(), false, clock, "HH:mm").empty());
}

// Each case is parsed against one station, "Eins" with id a.de. Documents that declare entities
// are refused. A reference to an undeclared entity is dropped, which leaves two spaces in "A  B".
// A cut-off document keeps the programmes that were complete.
TEST(Xmltv, HostileDocuments) {
    const struct {
        const char* what;
        QByteArray xml;
        bool refused;
        QList<QByteArray> titles;
    } cases[] = {
        {"internal entity (expansion bomb)",
         "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
         "<tv><programme start=\"20261214200000\" channel=\"a.de\"><title>&b;</title></programme></tv>",
         true,
         {}},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<tv><programme start=\"20261214200000\" channel=\"a.de\"><title>&x;</title></programme></tv>",
         true,
         {}},
        {"undeclared entity is left out, never resolved",
         "<?xml version=\"1.0\"?><!DOCTYPE tv SYSTEM \"xmltv.dtd\"><tv>"
         "<programme start=\"20261214200000\" channel=\"a.de\"><title>Vorher</title></programme>"
         "<programme start=\"20261214210000\" channel=\"a.de\"><title>A &unbekannt; "
         "B</title></programme></tv>",
         false,
         {"Vorher", "A  B"}},
        {"not XMLTV", "<html><body>hallo</body></html>", true, {}},
        {"binary", QByteArray("\x00\xff\xfe\x01garbage", 11), true, {}},
        {"cut off in the middle",
         "<tv><programme start=\"20261214200000\" channel=\"a.de\"><title>Ganz</title></programme>"
         "<programme start=\"20261214210000\" channel=\"a.de\"><title>Halb",
         false,
         {"Ganz"}},
    };
    for (const auto& c : cases) {
        const XmltvGuide g = XmltvGuide::parse(c.xml, {{QStringLiteral("Eins"), QStringLiteral("a.de")}});
        EXPECT_EQ(g.refused(), c.refused) << c.what;
        QList<QByteArray> titles;
        for (const XmltvProgramme& p : g.programmes())
            titles << p.title;
        EXPECT_EQ(titles, c.titles) << c.what;
        // An error text is required when the document was refused, or when fewer than two titles
        // came through.
        if (c.refused || c.titles.size() < 2) {
            EXPECT_FALSE(g.error().isEmpty()) << c.what;
        }
    }
}

// Ten half-hour programmes, one starting each hour from 00:00 to 09:00 UTC, each with a
// 300-character title and a 5000-character description.
TEST(Xmltv, LimitsOfWhatIsKept) {
    QByteArray xml = "<tv>";
    for (int h = 0; h < 10; ++h) {
        // "202612140" plus one digit gives hours 00 to 09, so h must stay below 10.
        const QByteArray hour = "202612140" + QByteArray::number(h);
        xml += "<programme start=\"" + hour + "0000\" stop=\"" + hour + "3000\" channel=\"a\"><title>" +
               QByteArray(300, 'T') + "</title><desc>" + QByteArray(5000, 'D') + "</desc></programme>";
    }
    xml += "</tv>";
    XmltvOptions options;
    options.windowStart = utc(2026, 12, 14, 2, 0);
    options.windowEnd = utc(2026, 12, 14, 8, 0);
    options.maxProgrammes = 4;
    const XmltvGuide g = XmltvGuide::parse(xml, {{QStringLiteral("Eins"), QStringLiteral("a")}}, options);
    // 00:xx and 01:xx end before the window, 08:xx and 09:xx begin after it; of the six left four are kept.
    EXPECT_EQ(g.programmeCount(), 4);
    EXPECT_EQ(g.droppedOverLimit(), 2);
    // 03:10 falls inside the 03:00 to 03:30 programme, one of the four kept.
    const XmltvProgramme* p = g.runningAt(0, utc(2026, 12, 14, 3, 10));
    ASSERT_NE(p, nullptr);
    // The long title and description are cut to the option limits rather than refused.
    EXPECT_EQ(p->title.size(), options.maxTitleChars);
    EXPECT_EQ(p->desc.size(), options.maxDescChars);
}
