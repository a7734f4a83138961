/*
 * Checks the guide-data helpers on their own: name shortening and normalisation, counting answer
 * lines, the time-zone tests that decide whether the guide sends an offset, building the request
 * address, parsing the INI-like answer in several encodings, and matching programmes to catalogue
 * stations through GuideStationIndex. Most tests are tables of cases run in a loop. A ManualClock
 * fixes both the instant and the zone, so results never depend on the machine's own clock. Tests
 * that need named zones skip when the time-zone database lacks them.
 */
#include "support/GuideTestSupport.h"

#include "guide/GuideData.h"
#include "support/Fakes.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Builds an instant in UTC, so a case names a wall time that means the same on any machine.
QDateTime utc(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// A clock frozen at now whose local zone is the given zone; the zone id must be valid for the
// checks to mean anything.
test::ManualClock zoneAt(const char* zone, const QDateTime& now) {
    return test::ManualClock(now, QTimeZone(zone));
}

// Both functions lower-case, including Ü to ü, and drop spaces, hyphens and dots; they differ only
// on commas. For example "Sat.1, Bayern" shortens to "sat1,bayern" but normalises to "sat1bayern".
// Empty input stays empty.
TEST(GuideNames, ShortenKeepsCommasNormalisationDropsThem) {
    struct Case {
        QString text, shortened, normalised;
    } cases[] = {
        {"Das Erste", "daserste", "daserste"},
        {"das-erste", "daserste", "daserste"},
        {"Das.Erste", "daserste", "daserste"},
        {"Sat.1, Bayern", "sat1,bayern", "sat1bayern"},
        {QString::fromUtf8("ÜBER - TV"), QString::fromUtf8("übertv"), QString::fromUtf8("übertv")},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The streamed text names the failing case in the test output.
        EXPECT_EQ(Shorten(c.text), c.shortened) << c.text.toStdString();
        EXPECT_EQ(normaliseStationName(c.text), c.normalised) << c.text.toStdString();
    }
}

// CR LF, a lone LF and a lone CR each end a line, and a final line end adds no empty last line.
// "a\n\rb" counts 3 ("a", "", "b") because LF followed by CR is two ends, while "\r\n" alone is
// one empty line.
TEST(GuideAnswerLines, LineEndsAndLastLine) {
    struct Case {
        QByteArray body;
        int lines;
    } cases[] = {
        {"", 0},       {"a", 1},    {"a\r\n", 1},     {"a\r\nb", 2}, {"a\n\nb\n", 3},
        {"a\rb\r", 2}, {"\r\n", 1}, {"a\r\n\r\n", 2}, {"a\n\rb", 3}, {"x\r\ny\r\nz", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countAnswerLines(c.body), c.lines) << c.body.toStdString();
}

// IsOutsideEurope is false only for +1 without summertime or +2 with it. Lagos is +1 in July with
// no summertime, so it counts as inside; London at +1 in summer and Helsinki at +2 in winter count
// as outside.
TEST(GuideZones, InsideOnlyAtPlusOneInWinterAndPlusTwoInSummer) {
    // Without zone data the named zones would be invalid and every expectation would be
    // meaningless.
    if (!QTimeZone("America/New_York").isValid() || !QTimeZone("Europe/Berlin").isValid())
        GTEST_SKIP() << "no time zone data";
    struct Case {
        const char* zone;
        QDateTime now;
        bool summer;
        int hours;
        bool outside;
    } cases[] = {
        {"America/New_York", utc(2026, 1, 15, 12, 0), false, -5, true},
        {"America/New_York", utc(2026, 7, 15, 12, 0), true, -4, true},
        {"Europe/Berlin", utc(2026, 1, 15, 12, 0), false, 1, false},
        {"Europe/Berlin", utc(2026, 7, 15, 12, 0), true, 2, false},
        {"Europe/London", utc(2026, 7, 15, 12, 0), true, 1, true},
        {"Europe/London", utc(2026, 1, 15, 12, 0), false, 0, true},
        {"Asia/Kolkata", utc(2026, 1, 15, 12, 0), false, 5, true},
        {"Africa/Lagos", utc(2026, 7, 15, 12, 0), false, 1, false},
        {"Europe/Helsinki", utc(2026, 1, 15, 12, 0), false, 2, true},
    };
    for (const Case& c : cases) {
        const test::ManualClock clock = zoneAt(c.zone, c.now);
        EXPECT_EQ(IsSummertime(clock), c.summer) << c.zone;
        EXPECT_EQ(utcOffsetHours(clock), c.hours) << c.zone;
        EXPECT_EQ(IsOutsideEurope(clock), c.outside) << c.zone;
    }
}

// An empty time becomes "now", and with the third argument empty, station and country are "all".
// The offset is appended only when one is given, with its sign; std::nullopt adds nothing.
TEST(GuideRequest, DefaultsAndTimeOffset) {
    const QString api = QStringLiteral("http://s/linkmaster.php?prg=x&action=lumaro_api");
    EXPECT_EQ(guideRequestURL(api, {}, {}, std::nullopt),
              api + "&request=epgext&station=all&time=now&country=all&details=1");
    EXPECT_EQ(guideRequestURL(api, "20:15:01", {}, -5),
              api + "&request=epgext&station=all&time=20:15:01&country=all&details=1&timeoffset=-5");
    // A positive offset is written without a plus sign.
    EXPECT_TRUE(guideRequestURL(api, {}, {}, 9).endsWith("&timeoffset=9"));
}

// Sections come out in the order they appear, not sorted by name ([b] before [a]). Key names
// ignore letter case ("stationdisp"), values are trimmed, CR LF and LF bodies both parse, and
// absent keys give empty strings.
TEST(GuideParsing, FieldsInAnswerOrderTrimmedAndMissingKeysEmpty) {
    const QByteArray body =
        "[b]\r\nStationDisp =  ZDF \r\nTitle= heute \r\nStartTime=19:00\r\nEndTime=19:20\r\n"
        "Description=Nachrichten\r\n\r\n[a]\nstationdisp=Arte\ntitle=Film\n";
    // With false the time texts are used as sent, so the clock and format passed here do not
    // affect the result.
    const auto p = parseGuideAnswer(body, false, SystemClock(), systemShortTimeFormat());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].StationName, "ZDF");
    EXPECT_EQ(p[0].PlayTitle, "heute");
    EXPECT_EQ(p[0].PlayStart, "19:00");
    EXPECT_EQ(p[0].PlayEnd, "19:20");
    EXPECT_EQ(p[0].PlayTitleMore, "Nachrichten");
    EXPECT_EQ(p[1].StationName, "Arte");
    EXPECT_EQ(p[1].PlayStart, "");
    EXPECT_EQ(p[1].PlayTitleMore, "");
}

// With true, the UTC hour and minute fields are converted into the clock's zone and formatted. In
// January New York is UTC−5, so 19:15 becomes 14:15 and 02:05 becomes 21:05, the evening before.
// If a field is out of range or absent, the StartTime and EndTime texts are kept.
TEST(GuideParsing, UtcFieldsBecomeLocalTimesOnlyOutsideEurope) {
    if (!QTimeZone("America/New_York").isValid())
        GTEST_SKIP() << "no time zone data";
    const test::ManualClock ny = zoneAt("America/New_York", utc(2026, 1, 15, 12, 0));
    struct Case {
        int sh, sm, eh, em;
        QString start, end; // expected in New York
    } cases[] = {
        {19, 15, 20, 0, "14:15", "15:00"}, {2, 5, 3, 30, "21:05", "22:30"}, // the day before in local time
        {24, 0, 1, 0, "20:15", "21:00"}, // hour out of range: the texts stay
        {19, 60, 20, 0, "20:15", "21:00"}, {-1, 15, 20, 0, "20:15", "21:00"}, // missing
    };
    for (const Case& c : cases) {
        // The fixture station and texts are the same in every case; only the four UTC fields vary.
        const QByteArray body = guideAnswer({{"ZDF", "Film", "20:15", "21:00", c.sh, c.sm, c.eh, c.em}});
        const auto p = parseGuideAnswer(body, true, ny, "HH:mm");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].PlayStart, c.start) << c.sh << ":" << c.sm;
        EXPECT_EQ(p[0].PlayEnd, c.end) << c.sh << ":" << c.sm;
        // Inside Europe the texts are shown as they come.
        EXPECT_EQ(parseGuideAnswer(body, false, ny, "HH:mm")[0].PlayStart, "20:15");
    }
    // A non-numeric hour counts as missing.
    const auto p = parseGuideAnswer("[x]\nStationDisp=A\nTitle=B\nStartTime=1\nEndTime=2\nStartTimeH=ab\n"
                                    "StartTimeM=0\nEndTimeH=1\nEndTimeM=0\n",
                                    true, ny, "HH:mm");
    // "ab" is not a number, so the text "1" is shown instead of a converted time.
    EXPECT_EQ(p[0].PlayStart, "1");
}

// Detects the answer's encoding: UTF-8, Windows-1252 (ü as the single byte 0xFC) and UTF-16 with
// an FF FE mark must all give the same title.
TEST(GuideParsing, EncodingsOfTheAnswer) {
    const QString expected = QString::fromUtf8("Tagesschau für Kinder");
    // UTF-8, Windows-1252, UTF-16 with a byte-order mark.
    const QByteArray utf8 = "[p]\r\nStationDisp=ARD\r\nTitle=" + expected.toUtf8() + "\r\n";
    QByteArray cp = utf8;
    // Swaps the two-byte UTF-8 ü for its one-byte Windows-1252 form; the rest is ASCII and stays
    // the same.
    cp.replace(expected.toUtf8(), "Tagesschau f\xfcr Kinder");
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QString::fromUtf8(utf8);
    // The text's UTF-16 code units follow the mark as raw bytes, two per code unit.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    for (const QByteArray& body : {utf8, cp, utf16}) {
        const auto p = parseGuideAnswer(body, false, SystemClock(), systemShortTimeFormat());
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].PlayTitle, expected);
    }
}

// Only entries of MediaTyp 3 that are TV streams are indexed. Keys are normalised names, so case,
// spaces, dots, hyphens and commas do not matter. find returns the list position of the first
// matching entry, or -1.
TEST(GuideMatching, CatalogueTvStationsOnlyOneRowPerProgramme) {
    StationList list = {
        guideEntry("ZDF", 1, true, 1),       // not of MediaTyp 3
        guideEntry("das-erste", 3, true, 2), // matched
        guideEntry("Das.Erste", 3, true, 3), // same name: the first entry wins
        guideEntry("Arte", 3, false, 4),     // not a TV stream
        guideEntry("Sat.1, Bayern", 3, true, 5),
    };
    const GuideStationIndex index(list);
    // Position 1 is "das-erste"; "Das.Erste" at position 2 normalises to the same key but loses to
    // the earlier entry.
    EXPECT_EQ(index.find("Das Erste"), 1);
    EXPECT_EQ(index.find("DAS ERSTE"), 1);
    EXPECT_EQ(index.find("ZDF"), -1);
    EXPECT_EQ(index.find("Arte"), -1);
    // "Sat 1 Bayern" and "Sat.1, Bayern" both normalise to "sat1bayern", so the entry at position
    // 4 is found.
    EXPECT_EQ(index.find("Sat 1 Bayern"), 4);

    // Rows are kept in answer order when the station is indexed and the title is not blank.
    // "Das.Erste" still gets its own row after "Das Erste" because each programme makes a row, not
    // each station.
    const std::vector<REPG> programmes = {
        {"Das Erste", "Tagesschau", "", "20:00", "20:15"},
        {"ZDF", "heute", "", "19:00", "19:20"},
        {"Arte", "Film", "", "20:15", "22:00"},
        {"Unbekannt", "Show", "", "20:15", "21:00"},
        {"Das Erste", "  ", "", "20:15", "21:45"}, // no title
        {"Sat.1 Bayern", "Magazin", "", "17:30", "18:00"},
        {"Das.Erste", "Tatort", "", "20:15", "21:45"},
    };
    // The full index and the one restricted to the answer's stations give the same rows.
    for (const auto& rows : {matchProgrammes(programmes, index), matchProgrammes(programmes, list)}) {
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].PlayTitle, "Tagesschau");
        EXPECT_EQ(rows[1].PlayTitle, "Magazin");
        EXPECT_EQ(rows[2].PlayTitle, "Tatort");
    }
    // Given programmes, the index holds only the stations they name: "das erste" is found here,
    // but with no programmes nothing is.
    EXPECT_EQ(GuideStationIndex(list, programmes).find("das erste"), 1);
    EXPECT_EQ(GuideStationIndex(list, programmes).find("Sat.1, Bayern"), 4);
    EXPECT_EQ(GuideStationIndex(list, {}).find("das erste"), -1);
}

// Lower-casing covers non-ASCII letters such as Ö, and a name starting with a digit is treated
// like any other.
TEST(GuideMatching, NonAsciiNamesMatchLikeAsciiOnes) {
    StationList list = {guideEntry(QString::fromUtf8("Österreich-1 TV"), 3, true, 1),
                        guideEntry("3SAT", 3, true, 2)};
    const GuideStationIndex index(list);
    EXPECT_EQ(index.find(QString::fromUtf8("österreich 1 tv")), 0);
    EXPECT_EQ(index.find("3sat"), 1);
}

// Each row's text is shortened and compared with the key; rows 2 and 3 both shorten to "daserste",
// and the lower row wins.
TEST(GuideStationRow, FirstRowWithTheShortenedName) {
    const QStringList rows = {"ARD", "Das Erste HD", "das-erste", "Das Erste"};
    // Reads a row's text by index, as findStationRow asks for it.
    auto at = [&](int r) { return rows.at(r); };
    EXPECT_EQ(findStationRow(int(rows.size()), at, Shorten("Das Erste")), 2);
    EXPECT_EQ(findStationRow(int(rows.size()), at, Shorten("ZDF")), -1);
    // A failure while reading rows ends the walk.
    EXPECT_EQ(findStationRow(
                  3, [](int) -> QString { throw 1; }, "ard"),
              -1);
}

} // namespace
