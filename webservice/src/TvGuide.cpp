/*
 * Produces a made-up TV guide without storing any schedule. Each station's UTC day is filled by a
 * small pseudo-random generator seeded from a crc32 of the station name and the ISO date, so the
 * same station and day always give the same programmes. programmeAt finds the programme covering a
 * moment, momentFor turns a client's "now" or "HH:mm[:ss]" into a UTC moment in a chosen zone, and
 * answer writes one "[ProgrammeN]" section per matching station. The station list is the one
 * passed in, followed by a few stations that only the guide knows.
 */
#include "TvGuide.h"

#include "PngImage.h"

#include <QRegularExpression>

namespace lumaro::webservice {

namespace {

// Stations the guide knows although the catalogue has no stream for them.
const char* const kGuideOnlyStations[] = {"Regionalfenster Nord", "Bildschirmtext Classic", "Testbild HD"};

// count must equal the length of titles, because titles are picked modulo count.
struct Genre {
    const char* name;
    const char* const* titles;
    int count;
    const char* description;
};

const char* const kNews[] = {"Nachrichten", "Tagesthemen am Abend", "Wetter und Verkehr",
                             "Wirtschaft kompakt", "Weltspiegel Spezial"};
const char* const kFilm[] = {"Der lange Weg nach Süden", "Nebel über dem Hafen", "Die letzte Fähre",
                             "Ein Sommer am See",        "Spuren im Schnee",     "Das Haus am Fluss"};
const char* const kSeries[] = {"Hafenkante",       "Die Bergretter vom Tal", "Praxis am Markt",
                               "Kommissarin Lenz", "Familie Sommer",         "Großstadtrevier Nord"};
const char* const kDocs[] = {"Die Alpen von oben", "Wildes Skandinavien", "Geheimnisse der Tiefsee",
                             "Städte am Wasser", "Abenteuer Wissenschaft"};
const char* const kSport[] = {"Sport aktuell", "Fußball: Die Highlights", "Ski alpin: Abfahrt",
                              "Radsport live", "Tennis: Das Finale"};
const char* const kShow[] = {"Kochen mit Freunden", "Quiz am Abend", "Musik für Sie", "Talk im Turm",
                             "Reisen und Entdecken"};

const Genre kGenres[] = {
    {"Nachrichten", kNews, 5, "Aktuelle Meldungen aus aller Welt, mit Sport und Wetter."},
    {"Spielfilm", kFilm, 6, "Ein Film über Aufbruch, Freundschaft und den Mut, neu anzufangen."},
    {"Serie", kSeries, 6, "Neue Folge: Ein unerwarteter Besuch stellt alles auf den Kopf."},
    {"Dokumentation", kDocs, 5, "Eindrucksvolle Bilder und überraschende Einblicke."},
    {"Sport", kSport, 5, "Berichte, Ergebnisse und Stimmen zu den Wettbewerben des Tages."},
    {"Unterhaltung", kShow, 5, "Gute Laune mit Gästen und Überraschungen."},
};

// Repeated values weight the draw: 30, 60 and 90 minutes each come up twice in ten draws, the
// others once.
const int kDurations[] = {15, 30, 30, 45, 60, 60, 90, 90, 105, 120};

// Lower-cases and removes spaces, dots, commas and hyphens, so "Testbild HD" and "testbild-hd"
// both become "testbildhd".
QString normalised(const QString& name) {
    QString s = name.toLower();
    s.remove(u' ').remove(u'.').remove(u',').remove(u'-');
    return s;
}

// Deterministic generator: each next() advances the 32-bit state and returns its upper 24 bits.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

} // namespace

// The guide-only stations come after the given ones, so they are last in an "all" answer.
TvGuide::TvGuide(QStringList stations) : m_stations(std::move(stations)) {
    for (const char* s : kGuideOnlyStations)
        m_stations << QString::fromUtf8(s);
}

QTimeZone TvGuide::homeZone() {
    // Resolved once; when the zone database lacks "Europe/Berlin", a fixed one-hour offset is
    // used, which then has no daylight saving.
    static const QTimeZone zone = [] {
        QTimeZone z("Europe/Berlin");
        return z.isValid() ? z : QTimeZone(3600);
    }();
    return zone;
}

QTimeZone TvGuide::zoneFor(std::optional<int> timeOffsetHours) {
    // An offset gives a fixed zone, e.g. 2 gives UTC+2; without one the home zone applies.
    return timeOffsetHours ? QTimeZone(*timeOffsetHours * 3600) : homeZone();
}

std::vector<Programme> TvGuide::daySchedule(const QString& station, const QDate& utcDay) const {
    std::vector<Programme> out;
    // Seeding from station and date makes every station and day differ, while repeated calls and
    // restarts give the same schedule.
    Random rnd{crc32((station + utcDay.toString(Qt::ISODate)).toUtf8())};
    const QDateTime dayStart(utcDay, QTime(0, 0), QTimeZone::utc());
    const QDateTime dayEnd = dayStart.addDays(1);
    QDateTime start = dayStart;
    while (start < dayEnd) {
        // Each programme takes three draws in this order (genre, duration, title); changing the
        // order or count of draws changes every schedule.
        const Genre& g = kGenres[rnd.next() % std::size(kGenres)];
        const int minutes = kDurations[rnd.next() % std::size(kDurations)];
        Programme p;
        p.station = station;
        p.genre = QString::fromUtf8(g.name);
        p.title = QString::fromUtf8(g.titles[rnd.next() % std::uint32_t(g.count)]);
        p.description = QString::fromUtf8(g.description);
        p.startUtc = start;
        // The last programme is cut at midnight UTC, so the day's programmes tile the whole UTC
        // day: one starting 23:30 with 60 minutes ends at 24:00.
        p.endUtc = std::min(start.addSecs(minutes * 60), dayEnd);
        out.push_back(p);
        start = p.endUtc;
    }
    return out;
}

// Builds the whole day's schedule for the moment's UTC date on every call and scans it.
Programme TvGuide::programmeAt(const QString& station, const QDateTime& momentUtc) const {
    const QDateTime utc = momentUtc.toUTC();
    const auto day = daySchedule(station, utc.date());
    for (const Programme& p : day)
        if (p.startUtc <= utc && utc < p.endUtc)
            return p;
    // The programmes cover the whole UTC day, so the loop finds one; the vector is never empty
    // because the schedule loop runs at least once.
    return day.back();
}

QDateTime TvGuide::momentFor(const QString& time, const QDateTime& nowUtc, const QTimeZone& zone) {
    if (time == u"now")
        return nowUtc.toUTC();
    // Two-digit hours and minutes, optional two-digit seconds; QTime rejects values such as 25:00.
    const QRegularExpression re(QStringLiteral("^(\\d{2}):(\\d{2})(?::(\\d{2}))?$"));
    const QRegularExpressionMatch m = re.match(time);
    if (!m.hasMatch())
        return {};
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt(),
                  m.captured(3).isEmpty() ? 0 : m.captured(3).toInt());
    if (!t.isValid())
        return {};
    // "Today" is the date in the given zone, not in UTC: at 23:30 UTC with UTC+2 it is already the
    // next day, so "08:00" means 06:00 UTC of that next day.
    const QDate today = nowUtc.toTimeZone(zone).date();
    return QDateTime(today, t, zone).toUTC();
}

// shortAnswer yields at most five sections.
QString TvGuide::answer(const QString& station, const QDateTime& momentUtc, const QTimeZone& zone,
                        bool shortAnswer) const {
    QString out;
    // "all" selects every station; otherwise stations are compared after normalising, and every
    // one that matches gets a section.
    const QString wanted = station == u"all" ? QString() : normalised(station);
    int sections = 0;
    for (const QString& name : m_stations) {
        if (!wanted.isEmpty() && normalised(name) != wanted)
            continue;
        // The check comes before the section is written, so a short answer stops after five
        // sections.
        if (shortAnswer && sections >= 5)
            break;
        const Programme p = programmeAt(name, momentUtc);
        const QDateTime startLocal = p.startUtc.toTimeZone(zone);
        const QDateTime endLocal = p.endUtc.toTimeZone(zone);
        ++sections;
        out += QStringLiteral("[Programme%1]\r\n").arg(sections);
        out += QStringLiteral("StationDisp=%1\r\n").arg(p.station);
        out += QStringLiteral("Title=%1\r\n").arg(p.title);
        out += QStringLiteral("Genre=%1\r\n").arg(p.genre);
        // StartTime and EndTime are in the requested zone, while StartTimeH/M and EndTimeH/M are
        // taken from the UTC times.
        out += QStringLiteral("StartTime=%1\r\n").arg(startLocal.toString(QStringLiteral("HH:mm")));
        out += QStringLiteral("EndTime=%1\r\n").arg(endLocal.toString(QStringLiteral("HH:mm")));
        out += QStringLiteral("StartTimeH=%1\r\n").arg(p.startUtc.time().hour());
        out += QStringLiteral("StartTimeM=%1\r\n").arg(p.startUtc.time().minute());
        // A programme ending at midnight UTC gives EndTimeH 0.
        out += QStringLiteral("EndTimeH=%1\r\n").arg(p.endUtc.toUTC().time().hour());
        out += QStringLiteral("EndTimeM=%1\r\n").arg(p.endUtc.toUTC().time().minute());
        out += QStringLiteral("Description=%1\r\n").arg(p.description);
        out += QStringLiteral("\r\n");
    }
    return out;
}

} // namespace lumaro::webservice
