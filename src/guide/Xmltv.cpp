/*
 * Reads an XMLTV document as a stream, keeps the programmes of channels that serve the given
 * stations, and answers which programme runs at a moment in the guide's line-based text form.
 * Reader::run walks the tokens. Channel elements collect normalised display names. Programme
 * elements are filtered by channel, times, window and limit, then stored or handed to a sink.
 * Reader::finish sorts what was kept by channel and start, records each channel's range and maps
 * every station to a channel. runningAt and stopOf rely on that order and those ranges, and answer
 * builds one section per station from runningAt.
 */
#include "guide/Xmltv.h"

#include "guide/GuideData.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace lumaro {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int y, int m, int d) {
    // January and February count to the previous year, so the computed year starts in March and
    // the leap day falls at its end.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so era is a floor of y /
    // 400.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    // Day of the year counted from March; (153 * month + 2) / 5 gives the month starts 0, 31, 61
    // and so on, and January (month 10 here) gives 1532 / 5 = 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For the epoch day: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Reads count decimal digits at pos; any non-digit gives -1, which the callers' range checks
// reject. The caller must keep pos + count within the text.
int digits(QStringView text, qsizetype pos, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

int daysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: every fourth year is a leap year, except centuries that 400 does not divide.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Line breaks and other controls become spaces, so a value stays on its line of the answer.
QString oneLine(const QByteArray& utf8) {
    QString s = QString::fromUtf8(utf8);
    for (QChar& c : s) {
        if (c.unicode() < 0x20)
            c = u' ';
    }
    return s.trimmed();
}

// maxChars counts UTF-16 units; when the last kept unit is a high surrogate, the cut moves back
// one, so no half pair is encoded (a pair at units 200 and 201 with a limit of 200 keeps 199).
QByteArray capped(const QString& text, int maxChars) {
    QString t = text.trimmed();
    if (t.size() > maxChars) {
        qsizetype cut = maxChars;
        if (t.at(cut - 1).isHighSurrogate())
            --cut;
        t.truncate(cut);
    }
    return t.toUtf8();
}

QString channelKey(QStringView id) {
    // Ids that differ only in letter case name one channel.
    return id.toString().toCaseFolded();
}

} // namespace

std::optional<qint64> parseXmltvTime(QStringView text) {
    text = text.trimmed();
    // The date, hour and minute fields take 12 characters, and digits reads them without further
    // bounds checks.
    if (text.size() < 12)
        return std::nullopt;
    const int y = digits(text, 0, 4), mo = digits(text, 4, 2), d = digits(text, 6, 2);
    const int h = digits(text, 8, 2), mi = digits(text, 10, 2);
    qsizetype pos = 12;
    int s = 0;
    // Seconds are read only when a digit follows the minutes; a digit followed by a non-digit
    // gives s = -1, which is rejected below.
    if (text.size() >= 14 && text[12].isDigit()) {
        s = digits(text, 12, 2);
        pos = 14;
    }
    // Checking the day against its month's length keeps impossible dates, such as the 30th of
    // February, from reaching daysFromCivil.
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 ||
        d > daysInMonth(y, mo))
        return std::nullopt;
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    qint64 offset = 0;
    if (pos < text.size()) {
        const QChar sign = text[pos];
        // After the spaces, the rest must be exactly a sign and four digits; anything else rejects
        // the whole time.
        if ((sign != u'+' && sign != u'-') || text.size() - pos != 5)
            return std::nullopt;
        const int oh = digits(text, pos + 1, 2), om = digits(text, pos + 3, 2);
        if (oh < 0 || om < 0 || oh > 14 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (sign == u'-' ? -1 : 1);
    }
    // Subtracting the offset turns local time into UTC: 02:00 with "+0130" gives an offset of 5400
    // and yields 00:30 UTC.
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offset;
}

struct XmltvGuide::Reader {
    // One entry per distinct case-folded id, in the order that channel or programme elements first
    // mention it.
    struct Channel {
        QString key;       // case-folded id
        QStringList names; // normalised display names
        int wanted = -1;   // -1 not decided yet
        int kept = 0;      // programmes kept
    };

    XmltvGuide& guide;
    const std::vector<GuideStation>& stations;
    const XmltvOptions& options;
    const ProgrammeSink* sink = nullptr;
    bool stopped = false; // the sink asked to stop

    Reader(XmltvGuide& g, const std::vector<GuideStation>& s, const XmltvOptions& o, const ProgrammeSink* k)
        : guide(g), stations(s), options(o), sink(k) {}
    QSet<QString> stationIds;   // case-folded tvg-ids
    QSet<QString> stationNames; // normalised names
    std::vector<Channel> channels;
    QHash<QString, int> channelByKey;

    // Returns the existing index or appends a new channel, so a programme naming an undeclared id
    // also gets a channel, with no names.
    int channelIndex(QStringView id) {
        const QString key = channelKey(id);
        const auto it = channelByKey.constFind(key);
        if (it != channelByKey.constEnd())
            return it.value();
        channels.push_back(Channel{key, {}, -1, 0});
        channelByKey.insert(key, int(channels.size() - 1));
        return int(channels.size() - 1);
    }

    // Decided once, at the channel's first programme, from the ids and names known then; display
    // names read later do not change it.
    bool wanted(Channel& c) {
        if (c.wanted < 0) {
            bool w = stationIds.contains(c.key);
            for (const QString& n : c.names)
                w = w || stationNames.contains(n);
            c.wanted = w ? 1 : 0;
        }
        return c.wanted == 1;
    }

    void readChannel(QXmlStreamReader& xml) {
        Channel& c = channels[std::size_t(channelIndex(xml.attributes().value(QLatin1StringView("id"))))];
        const int index = int(&c - channels.data());
        while (xml.readNextStartElement()) {
            if (xml.name() == u"display-name") {
                const QString name =
                    normaliseStationName(xml.readElementText(QXmlStreamReader::SkipChildElements));
                Channel& again = channels[std::size_t(index)];
                // Names are stored without duplicates, at most 16 per channel, and names that
                // normalise to empty are dropped.
                if (!name.isEmpty() && !again.names.contains(name) && again.names.size() < 16)
                    again.names << name;
            } else {
                xml.skipCurrentElement();
            }
        }
    }

    void readProgramme(QXmlStreamReader& xml) {
        const QXmlStreamAttributes attrs = xml.attributes();
        const int index = channelIndex(attrs.value(QLatin1StringView("channel")));
        if (!wanted(channels[std::size_t(index)])) {
            xml.skipCurrentElement();
            return;
        }
        const std::optional<qint64> start = parseXmltvTime(attrs.value(QLatin1StringView("start")));
        const QStringView stopText = attrs.value(QLatin1StringView("stop"));
        // A missing stop becomes 0 (open-ended); an unreadable stop stays empty and counts as a
        // bad time below.
        const std::optional<qint64> stop =
            stopText.isEmpty() ? std::optional<qint64>(0) : parseXmltvTime(stopText);
        if (!start || !stop || (*stop != 0 && *stop <= *start)) {
            ++guide.m_badTimes;
            xml.skipCurrentElement();
            return;
        }
        // A programme without a stop passes any windowStart; only windowEnd can drop it.
        if ((options.windowEnd != 0 && *start >= options.windowEnd) ||
            (options.windowStart != 0 && *stop != 0 && *stop < options.windowStart)) {
            xml.skipCurrentElement();
            return;
        }
        // The limit is checked before any children are read. m_kept also counts programmes handed
        // to a sink, so the limit applies there too.
        if (guide.m_kept >= options.maxProgrammes) {
            ++guide.m_droppedOverLimit;
            xml.skipCurrentElement();
            return;
        }
        XmltvProgramme p;
        p.start = *start;
        p.stop = *stop;
        p.channel = index;
        // Only the first element of each kind is kept; other children are skipped, so the reader
        // ends at this programme's end tag.
        while (xml.readNextStartElement()) {
            if (xml.name() == u"title" && p.title.isEmpty())
                p.title =
                    capped(xml.readElementText(QXmlStreamReader::SkipChildElements), options.maxTitleChars);
            else if (xml.name() == u"desc" && p.desc.isEmpty())
                p.desc =
                    capped(xml.readElementText(QXmlStreamReader::SkipChildElements), options.maxDescChars);
            else if (xml.name() == u"sub-title" && p.subTitle.isEmpty())
                p.subTitle =
                    capped(xml.readElementText(QXmlStreamReader::SkipChildElements), options.maxTitleChars);
            else if (xml.name() == u"category" && p.category.isEmpty())
                p.category =
                    capped(xml.readElementText(QXmlStreamReader::SkipChildElements), options.maxTitleChars);
            else
                xml.skipCurrentElement();
        }
        // A programme without a title is dropped without being counted as kept or as a bad time.
        if (p.title.isEmpty())
            return;
        ++guide.m_kept;
        ++channels[std::size_t(index)].kept;
        // A false answer sets stopped, which ends run's loop before the next token; the programme
        // already handed over stays counted.
        if (sink)
            stopped = !(*sink)(p);
        else
            guide.m_programmes.push_back(std::move(p));
    }

    void run(QXmlStreamReader& xml) {
        // The lookup sets are built once, so wanted() needs only set lookups per channel.
        for (const GuideStation& s : stations) {
            if (!s.tvgId.isEmpty())
                stationIds.insert(channelKey(s.tvgId));
            stationNames.insert(normaliseStationName(s.name));
        }
        bool root = false;
        while (!xml.atEnd() && !stopped) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                // The refusal comes before any element is read, so nothing is kept from such a
                // document.
                if (!xml.entityDeclarations().isEmpty()) {
                    guide.m_refused = true;
                    guide.m_error = QStringLiteral("the document declares entities; it is not read");
                    return;
                }
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            // The first start element must be tv; later start elements reached here are read as
            // channel or programme, and any other element is skipped whole.
            if (!root) {
                if (xml.name() != u"tv") {
                    guide.m_refused = true;
                    guide.m_error = QStringLiteral("not an XMLTV document (the root element is not <tv>)");
                    return;
                }
                root = true;
                continue;
            }
            if (xml.name() == u"channel")
                readChannel(xml);
            else if (xml.name() == u"programme")
                readProgramme(xml);
            else
                xml.skipCurrentElement();
        }
        // An error after the root element keeps what was read, with only m_error set; an error
        // before it refuses the document.
        if (xml.hasError()) {
            guide.m_error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
            if (!root)
                guide.m_refused = true;
        } else if (!root) {
            guide.m_refused = true;
            guide.m_error = QStringLiteral("not an XMLTV document (no <tv> element)");
        }
    }

    void finish() {
        guide.m_channelCount = int(channels.size());
        // A refused document keeps nothing, so the counts and station matches all come out empty.
        if (guide.m_refused) {
            guide.m_programmes.clear();
            guide.m_programmes.shrink_to_fit();
            guide.m_kept = 0;
            for (Channel& c : channels)
                c.kept = 0;
        }
        auto& ps = guide.m_programmes;
        // The stable sort keeps document order among programmes of one channel with equal starts.
        std::stable_sort(ps.begin(), ps.end(), [](const XmltvProgramme& a, const XmltvProgramme& b) {
            return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
        });
        guide.m_channelRange.assign(channels.size(), {0, 0});
        // One pass over the sorted list yields each channel's [first, last); with channels 0, 0, 2
        // the ranges are {0,2}, {0,0} and {2,3}.
        for (std::size_t i = 0; i < ps.size();) {
            std::size_t j = i;
            while (j < ps.size() && ps[j].channel == ps[i].channel)
                ++j;
            guide.m_channelRange[std::size_t(ps[i].channel)] = {int(i), int(j)};
            i = j;
        }
        // Uses the kept counts, which a sink run also increments, so stations still map to
        // channels when programmes() is empty.
        const auto hasProgrammes = [&](int c) { return channels[std::size_t(c)].kept > 0; };
        guide.m_stationChannel.assign(stations.size(), -1);
        for (std::size_t s = 0; s < stations.size(); ++s) {
            const GuideStation& st = stations[s];
            // A tvg-id match wins only when that channel kept programmes; otherwise the first
            // channel in document order with an equal name and programmes is used.
            if (!st.tvgId.isEmpty()) {
                const auto it = channelByKey.constFind(channelKey(st.tvgId));
                if (it != channelByKey.constEnd() && hasProgrammes(it.value())) {
                    guide.m_stationChannel[s] = it.value();
                    continue;
                }
            }
            const QString name = normaliseStationName(st.name);
            for (std::size_t c = 0; c < channels.size(); ++c) {
                if (hasProgrammes(int(c)) && channels[c].names.contains(name)) {
                    guide.m_stationChannel[s] = int(c);
                    break;
                }
            }
        }
    }
};

XmltvGuide XmltvGuide::read(QIODevice& device, const std::vector<GuideStation>& stations,
                            const XmltvOptions& options) {
    XmltvGuide guide;
    // The Reader works on this copy, and answer later reads station names from it.
    guide.m_stations = stations;
    QXmlStreamReader xml(&device);
    Reader reader(guide, guide.m_stations, options, nullptr);
    reader.run(xml);
    reader.finish();
    return guide;
}

XmltvGuide XmltvGuide::read(QIODevice& device, const std::vector<GuideStation>& stations,
                            const XmltvOptions& options, const ProgrammeSink& sink) {
    XmltvGuide guide;
    guide.m_stations = stations;
    QXmlStreamReader xml(&device);
    Reader reader(guide, guide.m_stations, options, &sink);
    reader.run(xml);
    reader.finish();
    return guide;
}

int XmltvGuide::stationChannel(int station) const {
    return station >= 0 && std::size_t(station) < m_stationChannel.size()
               ? m_stationChannel[std::size_t(station)]
               : -1;
}

std::pair<int, int> XmltvGuide::channelProgrammes(int channel) const {
    return channel >= 0 && std::size_t(channel) < m_channelRange.size() ? m_channelRange[std::size_t(channel)]
                                                                        : std::pair<int, int>{0, 0};
}

XmltvGuide XmltvGuide::parse(QByteArrayView bytes, const std::vector<GuideStation>& stations,
                             const XmltvOptions& options) {
    // fromRawData wraps the bytes without copying; they stay valid because the whole read finishes
    // inside this call.
    QByteArray copy = QByteArray::fromRawData(bytes.data(), bytes.size());
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer, stations, options);
}

int XmltvGuide::servedStations() const {
    return int(std::count_if(m_stationChannel.begin(), m_stationChannel.end(), [](int c) { return c >= 0; }));
}

// The station must map to a channel and p must lie in programmes(). Programmes with the same start
// are passed over, and the channel's last programme keeps 0.
qint64 XmltvGuide::stopOf(int station, const XmltvProgramme& p) const {
    if (p.stop != 0)
        return p.stop;
    const int channel = m_stationChannel[std::size_t(station)];
    const auto [first, last] = m_channelRange[std::size_t(channel)];
    const auto index = &p - m_programmes.data();
    for (auto i = index + 1; i < last; ++i) {
        if (m_programmes[std::size_t(i)].start > p.start)
            return m_programmes[std::size_t(i)].start;
    }
    (void)first;
    return 0;
}

const XmltvProgramme* XmltvGuide::runningAt(int station, qint64 momentUtc) const {
    if (station < 0 || std::size_t(station) >= m_stationChannel.size())
        return nullptr;
    const int channel = m_stationChannel[std::size_t(station)];
    if (channel < 0)
        return nullptr;
    const auto [first, last] = m_channelRange[std::size_t(channel)];
    const auto begin = m_programmes.begin() + first;
    const auto end = m_programmes.begin() + last;
    // The last programme that began at or before the moment; an earlier long one may still run when the
    // later one ended already, so look back a little.
    auto it = std::upper_bound(begin, end, momentUtc,
                               [](qint64 t, const XmltvProgramme& p) { return t < p.start; });
    // At most 8 programmes are checked, the latest first.
    for (int back = 0; it != begin && back < 8; ++back) {
        --it;
        const qint64 stop = stopOf(station, *it);
        if (stop != 0 && momentUtc < stop)
            return &*it;
    }
    return nullptr;
}

QString XmltvGuide::answer(const QString& station, qint64 momentUtc, const QTimeZone& zone) const {
    return answer(std::vector<const XmltvGuide*>{this}, station, momentUtc, zone);
}

QString XmltvGuide::answer(const std::vector<const XmltvGuide*>& guides, const QString& station,
                           qint64 momentUtc, const QTimeZone& zone) {
    // An empty name or "all" selects every station; otherwise names are compared after
    // normalisation.
    const QString wanted = station.isEmpty() || station == u"all" ? QString() : normaliseStationName(station);
    QString out;
    int sections = 0;
    int lines = 0;
    // Stations come from the first guide's list; a guide whose list is shorter is passed over for
    // the stations beyond its end.
    const std::size_t stations = guides.empty() ? 0 : guides.front()->m_stations.size();
    for (std::size_t s = 0; s < stations; ++s) {
        const QString& name = guides.front()->m_stations[s].name;
        if (!wanted.isEmpty() && normaliseStationName(name) != wanted)
            continue;
        const XmltvGuide* from = nullptr;
        const XmltvProgramme* p = nullptr;
        for (const XmltvGuide* g : guides) {
            if (s < g->m_stations.size() && (p = g->runningAt(int(s), momentUtc))) {
                from = g;
                break;
            }
        }
        if (!p)
            continue;
        // StartTimeH and StartTimeM below use these UTC values, while StartTime and EndTime are
        // converted to the client's zone.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(p->start, QTimeZone::utc());
        // The end comes from the guide that supplied the programme; when no end is known, stopOf
        // gives 0, the epoch.
        const QDateTime stop = QDateTime::fromSecsSinceEpoch(from->stopOf(int(s), *p), QTimeZone::utc());
        ++sections;
        out += QStringLiteral("[Programme%1]\r\n").arg(sections);
        out += QStringLiteral("StationDisp=%1\r\n").arg(oneLine(name.toUtf8()));
        out += QStringLiteral("Title=%1\r\n").arg(oneLine(p->title));
        out +=
            QStringLiteral("StartTime=%1\r\n").arg(start.toTimeZone(zone).toString(QStringLiteral("HH:mm")));
        out += QStringLiteral("EndTime=%1\r\n").arg(stop.toTimeZone(zone).toString(QStringLiteral("HH:mm")));
        out += QStringLiteral("StartTimeH=%1\r\n").arg(start.time().hour());
        out += QStringLiteral("StartTimeM=%1\r\n").arg(start.time().minute());
        out += QStringLiteral("EndTimeH=%1\r\n").arg(stop.time().hour());
        out += QStringLiteral("EndTimeM=%1\r\n").arg(stop.time().minute());
        out += QStringLiteral("Description=%1\r\n").arg(oneLine(p->desc));
        out += QStringLiteral("\r\n");
        // Each section is 11 lines: the header, nine fields and an empty line. With 3 sections, 33
        // lines, and 167 empty lines are added below; with 20 sections, none are added.
        lines += 11;
    }
    // The program takes an answer of fewer than 200 lines for a failed request.
    for (; lines < kMinGuideLines; ++lines)
        out += QStringLiteral("\r\n");
    return out;
}

} // namespace lumaro
