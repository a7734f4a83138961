/*
 * Converts between QDateTime and the date texts of HTTP. toHttpDate writes the RFC 1123 form in
 * UTC. fromHttpDate tries the three accepted forms in turn and builds a UTC value through make(),
 * which yields an invalid QDateTime for any impossible date or time.
 */
#include "HttpDate.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace lumaro::webservice {

namespace {

// Monday first, matching QDate::dayOfWeek(), which counts 1 for Monday up to 7 for Sunday.
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1 for "Jan" up to 12 for "Dec", compared case-sensitively; 0 for anything else, which make()
// turns into an invalid date.
int monthNumber(const QString& m) {
    for (int i = 0; i < 12; ++i)
        if (m == QLatin1String(kMonths[i]))
            return i + 1;
    return 0;
}

QDateTime make(int year, int month, int day, int h, int m, int s) {
    const QDate d(year, month, day);
    const QTime t(h, m, s);
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t, QTimeZone::utc());
}

} // namespace

QString toHttpDate(const QDateTime& value) {
    const QDateTime utc = value.toUTC();
    const QDate d = utc.date();
    // Day and year are zero-padded, e.g. day 6 is written "06".
    return QStringLiteral("%1, %2 %3 %4 %5 GMT")
        .arg(QLatin1String(kDays[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonths[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")));
}

QDateTime fromHttpDate(const QString& input) {
    const QString text = input.trimmed();
    // The weekday name is matched by its pattern only and never checked against the date it goes
    // with.
    const QRegularExpression rfc1123(
        QStringLiteral("^[A-Z][a-z]{2}, (\\d{2}) ([A-Z][a-z]{2}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    const QRegularExpression rfc850(
        QStringLiteral("^[A-Z][a-z]+, (\\d{2})-([A-Z][a-z]{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    const QRegularExpression asctime(
        QStringLiteral("^[A-Z][a-z]{2} ([A-Z][a-z]{2}) +(\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));
    QRegularExpressionMatch m = rfc1123.match(text);
    if (m.hasMatch())
        return make(m.captured(3).toInt(), monthNumber(m.captured(2)), m.captured(1).toInt(),
                    m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    m = rfc850.match(text);
    if (m.hasMatch()) {
        // Two-digit years below 70 count as 20xx and the rest as 19xx: "94" gives 1994, "05" gives
        // 2005.
        int year = m.captured(3).toInt();
        year += year < 70 ? 2000 : 1900;
        return make(year, monthNumber(m.captured(2)), m.captured(1).toInt(), m.captured(4).toInt(),
                    m.captured(5).toInt(), m.captured(6).toInt());
    }
    m = asctime.match(text);
    if (m.hasMatch())
        return make(m.captured(6).toInt(), monthNumber(m.captured(1)), m.captured(2).toInt(),
                    m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    return {};
}

} // namespace lumaro::webservice
