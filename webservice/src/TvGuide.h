#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace lumaro::webservice {

struct Programme {
    QString station;
    QString title;
    QString genre;
    QString description;
    QDateTime startUtc;
    QDateTime endUtc;
};

// A made-up but stable programme schedule: the same station and day always give the same programmes.
class TvGuide {
public:
    explicit TvGuide(QStringList stations);

    // The guide's home zone (Central European time), used when the client sends no time offset.
    static QTimeZone homeZone();
    // The zone of a client: its whole-hour offset, or the home zone without one.
    static QTimeZone zoneFor(std::optional<int> timeOffsetHours);

    // The programme that runs on the station at the moment.
    Programme programmeAt(const QString& station, const QDateTime& momentUtc) const;
    // The moment of "now" or of a time of day ("HH:MM" or "HH:MM:SS") today in the zone; invalid for
    // any other text.
    static QDateTime momentFor(const QString& time, const QDateTime& nowUtc, const QTimeZone& zone);

    // The INI answer: one section per programme. station is "all" or a station name (compared without
    // case, spaces, dots, commas and dashes). A short answer (for tests of the program) stops after
    // five sections.
    QString answer(const QString& station, const QDateTime& momentUtc, const QTimeZone& zone,
                   bool shortAnswer) const;

    const QStringList& stations() const { return m_stations; }

private:
    std::vector<Programme> daySchedule(const QString& station, const QDate& utcDay) const;
    QStringList m_stations;
};

} // namespace lumaro::webservice
