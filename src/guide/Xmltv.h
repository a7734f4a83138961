#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace lumaro {

// "YYYYMMDDhhmm[ss] [+-hhmm]": seconds since the epoch (UTC). Without an offset the time is UTC.
std::optional<qint64> parseXmltvTime(QStringView text);

// One programme as kept: times in seconds since the epoch (stop 0 when the file gives none), title and
// description as UTF-8, cut to the options' limits.
struct XmltvProgramme {
    qint64 start = 0;
    qint64 stop = 0;
    int channel = -1;
    QByteArray title;
    QByteArray desc;
    QByteArray subTitle;
    QByteArray category; // the first category
};

// A station of the catalogue that the guide serves: its name, and its tvg-id when it came from a playlist.
struct GuideStation {
    QString name;
    QString tvgId;
};

struct XmltvOptions {
    // Programmes that end before windowStart or begin at or after windowEnd are not kept (seconds since
    // the epoch; 0: no limit).
    qint64 windowStart = 0;
    qint64 windowEnd = 0;
    // Programmes beyond this number are not kept (counted in droppedOverLimit()).
    int maxProgrammes = 2'000'000;
    int maxTitleChars = 200;
    int maxDescChars = 1000;
};

// A guide read from an XMLTV document for a list of stations. Only the programmes of channels that serve
// a station are kept: the channel whose id equals the station's tvg-id, else a channel with a display
// name equal to the station's name after the guide's normalisation. The document is read as a stream; no
// DTD is fetched and a document that declares entities is refused.
class XmltvGuide {
public:
    static XmltvGuide read(QIODevice& device, const std::vector<GuideStation>& stations,
                           const XmltvOptions& options = {});
    static XmltvGuide parse(QByteArrayView bytes, const std::vector<GuideStation>& stations,
                            const XmltvOptions& options = {});
    // Reads without keeping the programmes: each one that would be kept goes to the sink as it is read (in
    // document order, its channel the guide's channel index, stop 0 when the document gives none). The sink
    // answers false to stop the reading. The guide's matching of stations to channels is the same;
    // programmes() stays empty and channelProgrammes() gives no range.
    using ProgrammeSink = std::function<bool(const XmltvProgramme&)>;
    static XmltvGuide read(QIODevice& device, const std::vector<GuideStation>& stations,
                           const XmltvOptions& options, const ProgrammeSink& sink);

    // Empty when the whole document was read; otherwise why it stopped (what was read before stays).
    const QString& error() const { return m_error; }
    // True when the document was refused as a whole (not XMLTV, entities declared); nothing was kept.
    bool refused() const { return m_refused; }

    int channelCount() const { return m_channelCount; }
    // Programmes kept (or handed to a sink).
    int programmeCount() const { return m_kept; }
    // The kept programmes, by channel and start.
    const std::vector<XmltvProgramme>& programmes() const { return m_programmes; }
    int droppedOverLimit() const { return m_droppedOverLimit; }
    int badTimes() const { return m_badTimes; }
    // Stations that have at least one programme.
    int servedStations() const;

    // The programme that runs on the station (index into the station list) at the moment, or nullptr.
    // A programme without stop runs until the next one of its channel starts.
    const XmltvProgramme* runningAt(int station, qint64 momentUtc) const;
    qint64 stopOf(int station, const XmltvProgramme& p) const;
    // The guide channel serving a station (index into the station list), or -1; and that channel's
    // programmes as [first, last) into programmes().
    int stationChannel(int station) const;
    std::pair<int, int> channelProgrammes(int channel) const;

    // The guide answer: one section per station with a programme at the moment, in station order; the
    // station is "all" or a name (compared normalised). Times as the client's zone shows them and the UTC
    // hours and minutes. Padded with empty lines to the 200 lines the program requires of an answer.
    QString answer(const QString& station, qint64 momentUtc, const QTimeZone& zone) const;
    // The same from several guides read for one station list: each station's programme comes from the
    // first guide that has one at the moment.
    static QString answer(const std::vector<const XmltvGuide*>& guides, const QString& station,
                          qint64 momentUtc, const QTimeZone& zone);

private:
    struct Reader;
    void finish(const std::vector<GuideStation>& stations);

    std::vector<GuideStation> m_stations;
    std::vector<XmltvProgramme> m_programmes;        // sorted by channel, then start
    std::vector<std::pair<int, int>> m_channelRange; // per channel: programmes [first, last)
    std::vector<int> m_stationChannel;               // per station: the channel serving it, or -1
    int m_channelCount = 0;
    int m_kept = 0;
    int m_droppedOverLimit = 0;
    int m_badTimes = 0;
    bool m_refused = false;
    QString m_error;
};

} // namespace lumaro
