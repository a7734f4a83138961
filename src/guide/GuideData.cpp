#include "guide/GuideData.h"

#include "catalogue/Classification.h"
#include "common/Cp1252.h"
#include "common/Helpers.h"
#include "settings/IniFile.h"

#include <QLocale>
#include <QStringDecoder>
#include <QTime>

namespace lumaro {

namespace {

QString removeChars(const QString& lowered, bool commas) {
    QString out;
    out.reserve(lowered.size());
    for (QChar c : lowered) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'-' || u == u'.' || (commas && u == u','))
            continue;
        out.append(c);
    }
    return out;
}

bool turkicLocale() {
    static const bool turkic = [] {
        const QLocale::Language l = QLocale::system().language();
        return l == QLocale::Turkish || l == QLocale::Azerbaijani;
    }();
    return turkic;
}

// The normalised name of a record's Sendername; plain ASCII names are done on the bytes.
QString normalisedFieldName(const REntries& e) {
    const std::uint8_t* f = e.Sendername;
    const int len = f[0] < 50 ? f[0] : 50;
    if (!turkicLocale()) {
        char16_t buf[50];
        int n = 0;
        bool ascii = true;
        for (int i = 1; i <= len; ++i) {
            const std::uint8_t b = f[i];
            if (b >= 0x80) {
                ascii = false;
                break;
            }
            if (b == ' ' || b == '-' || b == '.' || b == ',')
                continue;
            buf[n++] = (b >= 'A' && b <= 'Z') ? char16_t(b + 32) : char16_t(b);
        }
        if (ascii)
            return QString(reinterpret_cast<const QChar*>(buf), n);
    }
    return normaliseStationName(fieldText(e.Sendername));
}

int fieldInt(const IniFile::Section& s, const QString& key) {
    for (const IniFile::Entry& e : s.entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int v = e.value.trimmed().toInt(&ok);
            return ok ? v : -1;
        }
    return -1;
}

QString fieldText(const IniFile::Section& s, const QString& key) {
    for (const IniFile::Entry& e : s.entries)
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value.trimmed();
    return {};
}

bool hasSection(const QString& text) {
    return !IniFile::parse(text).isEmpty();
}

} // namespace

QString Shorten(const QString& Text) {
    return removeChars(lowerText(Text), false);
}

QString normaliseStationName(const QString& name) {
    return removeChars(lowerText(name), true);
}

GuideClock GuideClock::system() {
    GuideClock c;
    c.zone = [] { return QTimeZone::systemTimeZone(); };
    c.nowUtc = [] { return QDateTime::currentDateTimeUtc(); };
    c.shortTimeFormat = QLocale::system().timeFormat(QLocale::ShortFormat);
    return c;
}

GuideClock GuideClock::fixed(const QTimeZone& zone, const QDateTime& nowUtc) {
    GuideClock c;
    c.zone = [zone] { return zone; };
    c.nowUtc = [nowUtc] { return nowUtc; };
    c.shortTimeFormat = QStringLiteral("HH:mm");
    return c;
}

bool IsSummertime(const GuideClock& clock) {
    return clock.zone().isDaylightTime(clock.nowUtc());
}

int utcOffsetHours(const GuideClock& clock) {
    return clock.zone().offsetFromUtc(clock.nowUtc()) / 3600;
}

bool IsOutsideEurope(const GuideClock& clock) {
    const int hours = utcOffsetHours(clock);
    return IsSummertime(clock) ? hours != 2 : hours != 1;
}

QString guideRequestURL(const QString& apiAddress, QString rTime, QString rStation,
                        std::optional<int> timeOffsetHours) {
    if (rTime.isEmpty())
        rTime = QStringLiteral("now");
    if (rStation.isEmpty())
        rStation = QStringLiteral("all");
    QString url = apiAddress + QStringLiteral("&request=epgext&station=") + rStation +
                  QStringLiteral("&time=") + rTime + QStringLiteral("&country=all&details=1");
    if (timeOffsetHours)
        url += QStringLiteral("&timeoffset=") + QString::number(*timeOffsetHours);
    return url;
}

int countAnswerLines(const QByteArray& body) {
    int lines = 0;
    const qsizetype n = body.size();
    qsizetype i = 0;
    while (i < n) {
        // One line: up to and including its line end.
        while (i < n && body[i] != '\r' && body[i] != '\n')
            ++i;
        ++lines;
        if (i < n && body[i] == '\r') {
            ++i;
            if (i < n && body[i] == '\n')
                ++i;
        } else if (i < n) {
            ++i;
        }
    }
    return lines;
}

QString decodeGuideAnswer(const QByteArray& body) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        text = cp1252::decode(body);
    if (hasSection(text))
        return text;
    if (body.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(body);
    if (body.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(body);
    return QStringDecoder(QStringDecoder::Utf8).decode(body);
}

std::vector<REPG> parseGuideAnswer(const QByteArray& body, bool outsideEurope, const GuideClock& clock) {
    const IniFile ini = IniFile::parse(decodeGuideAnswer(body));
    std::vector<REPG> out;
    out.reserve(std::size_t(ini.sections().size()));
    QTimeZone zone;
    QDate today;
    if (outsideEurope) {
        zone = clock.zone();
        today = clock.nowUtc().toUTC().date();
    }
    static const QString kStation = QStringLiteral("StationDisp"), kTitle = QStringLiteral("Title"),
                         kStart = QStringLiteral("StartTime"), kEnd = QStringLiteral("EndTime"),
                         kDescription = QStringLiteral("Description"), kStartH = QStringLiteral("StartTimeH"),
                         kStartM = QStringLiteral("StartTimeM"), kEndH = QStringLiteral("EndTimeH"),
                         kEndM = QStringLiteral("EndTimeM");
    for (const IniFile::Section& s : ini.sections()) {
        REPG p;
        p.StationName = fieldText(s, kStation);
        p.PlayTitle = fieldText(s, kTitle);
        p.PlayStart = fieldText(s, kStart);
        p.PlayEnd = fieldText(s, kEnd);
        p.PlayTitleMore = fieldText(s, kDescription);
        if (outsideEurope) {
            const int sh = fieldInt(s, kStartH), sm = fieldInt(s, kStartM);
            const int eh = fieldInt(s, kEndH), em = fieldInt(s, kEndM);
            if (sh >= 0 && sm >= 0 && eh >= 0 && em >= 0) {
                const QTime start(sh, sm), end(eh, em);
                if (start.isValid() && end.isValid()) {
                    p.PlayStart = QDateTime(today, start, QTimeZone::utc())
                                      .toTimeZone(zone)
                                      .time()
                                      .toString(clock.shortTimeFormat);
                    p.PlayEnd = QDateTime(today, end, QTimeZone::utc())
                                    .toTimeZone(zone)
                                    .time()
                                    .toString(clock.shortTimeFormat);
                }
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

GuideStationIndex::GuideStationIndex(const StationList& stations) {
    const int n = int(stations.size());
    for (int i = 0; i < n; ++i) {
        const REntries& e = stations[std::size_t(i)];
        if (e.MediaTyp != 3)
            continue;
        if (!(classify(e) & CategoryTV))
            continue;
        const QString key = normalisedFieldName(e);
        if (!m_byName.contains(key))
            m_byName.insert(key, i);
    }
}

int GuideStationIndex::find(const QString& stationName) const {
    return m_byName.value(normaliseStationName(stationName), -1);
}

std::vector<REPG> matchProgrammes(const std::vector<REPG>& programmes, const GuideStationIndex& index) {
    std::vector<REPG> rows;
    for (const REPG& p : programmes) {
        if (index.find(p.StationName) < 0)
            continue;
        if (trimText(p.StationName).isEmpty() || trimText(p.PlayTitle).isEmpty())
            continue;
        rows.push_back(p);
    }
    return rows;
}

int findStationRow(int rowCount, const std::function<QString(int row)>& nameAt, const QString& shortened) {
    try {
        for (int r = 0; r < rowCount; ++r)
            if (Shorten(nameAt(r)) == shortened)
                return r;
    } catch (...) {
    }
    return -1;
}

} // namespace lumaro
