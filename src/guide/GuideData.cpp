/*
 * Turns TV-guide answers into programme rows and ties them to the TV stations of a station list.
 * An answer is decoded and walked as INI text whose sections are programmes. The first value of
 * each known key in a section fills one REPG row, and when the caller passes outsideEurope the
 * start and end times are converted to the clock's zone. Station names on both sides are compared
 * in one normalised form: lower-cased, without spaces, hyphens, dots and commas. GuideStationIndex
 * uses that form as its key to map a name to a station row.
 */
#include "guide/GuideData.h"

#include "catalogue/Classification.h"
#include "common/Cp1252.h"
#include "common/Helpers.h"
#include "settings/IniFile.h"

#include <QLocale>
#include <QSet>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace lumaro {

namespace {

// The input must already be lower-cased. With commas set, "das erste-hd, x" becomes "dasersteh dx"
// minus the space, that is "daserstehdx".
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

// The view points into the string's own buffer and is valid only while that string lives
// unchanged.
std::u16string_view nameView(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())};
}

// Windows-1252 bytes as characters, and their lower-case forms (for these characters the full and the
// simple case mappings agree).
struct Cp1252Lower {
    // Indexed by byte. A byte that does not decode to exactly one character maps to U+FFFD.
    char16_t lower[256];
    Cp1252Lower() {
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            const QString text = cp1252::decode(&c, 1);
            lower[b] = text.size() == 1 ? text[0].toLower().unicode() : char16_t(0xFFFD);
        }
    }
};

// The normalised name of a record's Sendername into buf (at least 50 characters); its length.
int normalisedFieldName(const FieldBytes& f, char16_t* buf) {
    // Gives the same result as normaliseStationName on the raw record bytes, without building a
    // QString. The field is read 1-based, the four separators are skipped and every other byte is
    // lower-cased through the table. In a Turkic locale the name goes through lowerText instead
    // and is cut to 50 characters.
    static const Cp1252Lower table;
    const int len = f.length();
    if (turkicLocale()) {
        const QString name = normaliseStationName(f.text());
        std::copy(name.utf16(), name.utf16() + std::min<qsizetype>(name.size(), 50), buf);
        return int(std::min<qsizetype>(name.size(), 50));
    }
    int n = 0;
    for (int i = 1; i <= len; ++i) {
        const std::uint8_t b = f[i];
        if (b == ' ' || b == '-' || b == '.' || b == ',')
            continue;
        buf[n++] = table.lower[b];
    }
    return n;
}

// found is set at the first section header the walk reports; key-value lines are passed over.
bool hasSection(QStringView text) {
    bool found = false;
    walkIniText(
        text,
        [&](QStringView) {
            found = true;
            return false;
        },
        [](QStringView, QStringView) { return true; });
    return found;
}

// Section names are compared without regard to letter case.
struct FoldedHash {
    // ASCII letters are folded directly and other units by case folding. Names that FoldedEqual
    // treats as equal therefore hash alike: "News" and "NEWS" share a bucket.
    std::size_t operator()(QStringView v) const {
        std::size_t h = 1469598103934665603ull;
        for (QChar c : v) {
            const char16_t u = c.unicode();
            const char16_t f =
                u < 0x80 ? ((u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u) : c.toCaseFolded().unicode();
            h = (h ^ f) * 1099511628211ull;
        }
        return h;
    }
};
struct FoldedEqual {
    bool operator()(QStringView a, QStringView b) const { return a.compare(b, Qt::CaseInsensitive) == 0; }
};

// The keys of a programme, in slot order.
enum Slot { kStation, kTitle, kStart, kEnd, kDescription, kStartH, kStartM, kEndH, kEndM, kSlots };

// Compares lengths first. -1 marks a key that is not a programme field, and the parser ignores
// such keys.
int slotOf(QStringView key) {
    static const QLatin1String names[kSlots] = {
        QLatin1String("StationDisp"), QLatin1String("Title"),       QLatin1String("StartTime"),
        QLatin1String("EndTime"),     QLatin1String("Description"), QLatin1String("StartTimeH"),
        QLatin1String("StartTimeM"),  QLatin1String("EndTimeH"),    QLatin1String("EndTimeM")};
    for (int i = 0; i < kSlots; ++i)
        if (key.size() == names[i].size() && key.compare(names[i], Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The views point into the decoded answer text and must not outlive it.
struct RawProgramme {
    std::array<QStringView, kSlots> values;
    std::array<bool, kSlots> set{};
};

// The time of day given in UTC on the day, in the zone, as text.
QString localTime(const QDate& day, const QTime& utcTime, const QTimeZone& zone, const QString& format) {
    // The day fixes which offset applies, so daylight saving follows that day's rule: 19:00 UTC in
    // a zone at UTC+2 gives 21:00.
    return QDateTime(day, utcTime, QTimeZone::utc()).toTimeZone(zone).time().toString(format);
}

int numberOf(const RawProgramme& p, int slot) {
    // -1 for a key never given or a value that is not an integer: "07" gives 7, "7a" gives -1.
    if (!p.set[std::size_t(slot)])
        return -1;
    bool ok = false;
    const int v = p.values[std::size_t(slot)].toInt(&ok);
    return ok ? v : -1;
}

} // namespace

QString Shorten(const QString& Text) {
    return removeChars(lowerText(Text), false);
}

QString normaliseStationName(const QString& name) {
    return removeChars(lowerText(name), true);
}

QString systemShortTimeFormat() {
    return QLocale::system().timeFormat(QLocale::ShortFormat);
}

bool IsSummertime(const Clock& clock) {
    return clock.zone().isDaylightTime(clock.nowUtc());
}

int utcOffsetHours(const Clock& clock) {
    // Integer division truncates: +5:30 (19800 s) gives 5, and -3:30 gives -3.
    return clock.zone().offsetFromUtc(clock.nowUtc()) / 3600;
}

// Only UTC+1 without daylight saving and UTC+2 with it count as inside. UTC+1 during daylight
// saving counts as outside.
bool IsOutsideEurope(const Clock& clock) {
    const int hours = utcOffsetHours(clock);
    return IsSummertime(clock) ? hours != 2 : hours != 1;
}

// An empty time or station falls back to "now" or "all". Each parameter is appended with '&' after
// whatever query apiAddress already holds, and timeoffset is added only when given.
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

// CR, LF and CR LF each end one line, and text after the last line end counts as a line too:
// "a\r\nb\nc" gives 3, "a\n" gives 1 and an empty body gives 0.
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

// Strict UTF-8 is tried first, and Windows-1252 replaces it on any invalid byte. Only when that
// text has no section are UTF-16 byte-order marks checked. The last fallback decodes UTF-8 again
// and replaces invalid bytes instead of rejecting them.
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

std::vector<REPG> parseGuideAnswer(const QByteArray& body, bool outsideEurope, const Clock& clock,
                                   const QString& timeFormat) {
    const QString text = decodeGuideAnswer(body);

    // Sections in the order of their first occurrence; a repeated section name adds to the first one,
    // and of a repeated key the first value counts.
    std::vector<RawProgramme> raw;
    // The keys are views into text, which outlives the map. Both reservations assume about one
    // section per 128 characters.
    std::unordered_map<QStringView, int, FoldedHash, FoldedEqual> byName;
    byName.reserve(std::size_t(text.size() / 128 + 16));
    raw.reserve(std::size_t(text.size() / 128 + 16));
    int current = -1;
    walkIniText(
        text,
        [&](QStringView name) {
            // A name seen before gets its earlier index back, so a repeated section adds to the
            // first one.
            const auto [it, added] = byName.try_emplace(name, int(raw.size()));
            current = it->second;
            if (added)
                raw.emplace_back();
            return true;
        },
        [&](QStringView key, QStringView value) {
            // Lines before the first section header belong to no programme.
            if (current < 0)
                return true;
            const int slot = slotOf(key);
            RawProgramme& p = raw[std::size_t(current)];
            if (slot >= 0 && !p.set[std::size_t(slot)]) {
                p.set[std::size_t(slot)] = true;
                p.values[std::size_t(slot)] = value;
            }
            return true;
        });

    std::vector<REPG> out;
    out.reserve(raw.size());
    QTimeZone zone;
    QDate today;
    // Zone and day are needed only for conversion. Every time is placed on today's UTC date and so
    // converted with today's offset.
    if (outsideEurope) {
        zone = clock.zone();
        today = clock.nowUtc().toUTC().date();
    }
    // The same minute converts to the same text: convert each one once.
    std::vector<QString> converted;
    // The 1440-entry cache is allocated on first use, and a null entry has not been converted yet.
    // 20:15 uses entry 1215.
    auto local = [&](const QTime& t) -> const QString& {
        if (converted.empty())
            converted.resize(24 * 60);
        QString& c = converted[std::size_t(t.hour() * 60 + t.minute())];
        if (c.isNull())
            c = localTime(today, t, zone, timeFormat);
        return c;
    };
    for (const RawProgramme& r : raw) {
        REPG p;
        // A slot that was never set holds an empty view and gives an empty string.
        p.StationName = r.values[kStation].toString();
        p.PlayTitle = r.values[kTitle].toString();
        p.PlayStart = r.values[kStart].toString();
        p.PlayEnd = r.values[kEnd].toString();
        p.PlayTitleMore = r.values[kDescription].toString();
        if (outsideEurope) {
            const int sh = numberOf(r, kStartH), sm = numberOf(r, kStartM);
            const int eh = numberOf(r, kEndH), em = numberOf(r, kEndM);
            // The hour and minute keys replace the start and end text only when all four are
            // numbers and both times are valid. Hour 24 or minute 60 keeps the original text.
            if (sh >= 0 && sm >= 0 && eh >= 0 && em >= 0) {
                const QTime start(sh, sm), end(eh, em);
                if (start.isValid() && end.isValid()) {
                    p.PlayStart = local(start);
                    p.PlayEnd = local(end);
                }
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

GuideStationIndex::GuideStationIndex(const StationList& stations) {
    build(stations, nullptr);
}

GuideStationIndex::GuideStationIndex(const StationList& stations, const std::vector<REPG>& programmes) {
    std::vector<QString> names;
    names.reserve(programmes.size());
    for (const REPG& p : programmes)
        names.push_back(normaliseStationName(p.StationName));
    buildFor(stations, names);
}

// wanted holds views into names, which lives until build returns. Only stations named there are
// indexed.
void GuideStationIndex::buildFor(const StationList& stations, const std::vector<QString>& names) {
    NameSet wanted;
    wanted.reserve(names.size());
    for (const QString& n : names)
        wanted.insert(nameView(n));
    build(stations, &wanted);
}

int GuideStationIndex::findNormalised(const QString& normalised) const {
    const auto it = m_byName.find(nameView(normalised));
    return it == m_byName.end() ? -1 : it->second;
}

// Each step copies 8 bytes, which is four UTF-16 units, through memcpy. A tail of 1 to 3 units is
// zero-padded. A 6-unit name takes one full step and a 4-byte tail, with the length mixed in
// first.
std::size_t GuideStationIndex::NameHash::operator()(std::u16string_view v) const noexcept {
    // Four characters at a time.
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = v.size() * k;
    const char16_t* p = v.data();
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    if (i < v.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + i, (v.size() - i) * 2);
        h = (h ^ w) * k;
    }
    return std::size_t(h ^ (h >> 32));
}

// Only rows whose mediaTyp is 3 are looked at, and the first TV row with a given name wins. The
// duplicate check runs before classify, so a non-TV row does not block a later TV row of the same
// name.
void GuideStationIndex::build(const StationList& stations, const NameSet* wanted) {
    char16_t buf[64];
    const int n = int(stations.size());
    for (int i = 0; i < n; ++i) {
        if (stations.mediaTyp(std::size_t(i)) != 3)
            continue;
        const RecordFields e = stations.fields(std::size_t(i));
        const std::u16string_view name(buf, std::size_t(normalisedFieldName(e.sendername, buf)));
        if (wanted && !wanted->contains(name))
            continue;
        if (m_byName.find(name) != m_byName.end())
            continue;
        if (!(classify(e) & CategoryTV))
            continue;
        m_byName.emplace(std::u16string(name), i);
    }
}

int GuideStationIndex::find(const QString& stationName) const {
    const QString key = normaliseStationName(stationName);
    const auto it = m_byName.find(nameView(key));
    return it == m_byName.end() ? -1 : it->second;
}

// Keeps the original order. It copies each programme whose station is indexed and whose station
// and title are not blank after trimming.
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

// Gives the same rows as the index overload. Here the index holds only the stations these
// programmes name, and names[i] belongs to programmes[i].
std::vector<REPG> matchProgrammes(const std::vector<REPG>& programmes, const StationList& stations) {
    // Each programme's station name is normalised once, for the index and for the lookup.
    std::vector<QString> names;
    names.reserve(programmes.size());
    for (const REPG& p : programmes)
        names.push_back(normaliseStationName(p.StationName));
    GuideStationIndex index;
    index.buildFor(stations, names);
    std::vector<REPG> rows;
    for (std::size_t i = 0; i < programmes.size(); ++i) {
        const REPG& p = programmes[i];
        if (index.findNormalised(names[i]) < 0)
            continue;
        if (trimText(p.StationName).isEmpty() || trimText(p.PlayTitle).isEmpty())
            continue;
        rows.push_back(p);
    }
    return rows;
}

// Returns the first row whose Shorten form equals shortened, so the caller must pass it already
// shortened. Any exception from nameAt ends the scan with -1.
int findStationRow(int rowCount, const std::function<QString(int row)>& nameAt, const QString& shortened) {
    try {
        for (int r = 0; r < rowCount; ++r)
            if (Shorten(nameAt(r)) == shortened)
                return r;
    } catch (...) {
    }
    return -1;
}

// Adds rows only for stations the answer does not cover. known also grows with each own station,
// so only the first own programme of a station is used, and its epoch seconds are shown as HH:mm
// in zone.
std::vector<REPG> ownGuideRows(const std::vector<OwnProgramme>& own, const std::vector<REPG>& answered,
                               const QTimeZone& zone) {
    QSet<QString> known;
    for (const REPG& r : answered)
        known.insert(normaliseStationName(r.StationName));
    std::vector<REPG> rows;
    for (const OwnProgramme& p : own) {
        const QString key = normaliseStationName(p.station);
        if (p.station.isEmpty() || known.contains(key))
            continue;
        known.insert(key);
        REPG r;
        r.StationName = p.station;
        r.PlayTitle = p.title;
        r.PlayTitleMore = p.more;
        r.PlayStart = QDateTime::fromSecsSinceEpoch(p.start, zone).toString(QStringLiteral("HH:mm"));
        r.PlayEnd = QDateTime::fromSecsSinceEpoch(p.stop, zone).toString(QStringLiteral("HH:mm"));
        rows.push_back(std::move(r));
    }
    return rows;
}

} // namespace lumaro
