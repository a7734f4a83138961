#pragma once

#include "catalogue/StationList.h"
#include "common/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lumaro {

// One programme of a guide answer.
struct REPG {
    QString StationName;
    QString PlayTitle;
    QString PlayTitleMore;
    QString PlayStart;
    QString PlayEnd;
};

// Lower-cases the text and removes every space, "-" and "." (commas stay).
QString Shorten(const QString& Text);
// The station name key of the guide: Shorten, and commas removed as well.
QString normaliseStationName(const QString& name);

// The user's short time format (the system locale's, e.g. "HH:mm").
QString systemShortTimeFormat();

// Daylight saving time is in force in the clock's zone at its current moment.
bool IsSummertime(const Clock& clock);
// The whole hours of the zone's current offset from UTC (truncated towards zero: +5:30 gives 5).
int utcOffsetHours(const Clock& clock);
// Only zones at UTC+1 in winter and UTC+2 in summer count as inside the guide's home zone.
bool IsOutsideEurope(const Clock& clock);

// The guide request: the API address of the link master followed by the guide's parameters; an empty
// rTime means "now", an empty rStation "all". The time offset is appended only when given.
QString guideRequestURL(const QString& apiAddress, QString rTime, QString rStation,
                        std::optional<int> timeOffsetHours);

// The number of lines of a body: line ends are CR LF, LF or CR; a last line end adds no empty line.
int countAnswerLines(const QByteArray& body);
inline constexpr int kMinGuideLines = 200;

// The answer's text: UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252; when that gives no
// section, the byte-order mark decides (UTF-16 LE/BE, UTF-8), else UTF-8.
QString decodeGuideAnswer(const QByteArray& body);

// The programmes of an answer in answer order. With outsideEurope, the UTC hour and minute fields become
// local times of the clock's zone in timeFormat (the clock's current UTC day; invalid hours or minutes
// keep the answer's texts).
std::vector<REPG> parseGuideAnswer(const QByteArray& body, bool outsideEurope, const Clock& clock,
                                   const QString& timeFormat);

// The catalogued TV stations by normalised name: an entry counts when its MediaTyp is 3 and it is a TV
// stream; of several entries with one name the first in catalogue order is kept.
class GuideStationIndex {
public:
    explicit GuideStationIndex(const StationList& stations);
    // Only the stations of these programmes (the same answers for them, built faster).
    GuideStationIndex(const StationList& stations, const std::vector<REPG>& programmes);
    // The catalogue position of the station's entry, or -1.
    int find(const QString& stationName) const;
    int size() const { return int(m_byName.size()); }

private:
    friend std::vector<REPG> matchProgrammes(const std::vector<REPG>&, const StationList&);
    GuideStationIndex() = default;
    void buildFor(const StationList& stations, const std::vector<QString>& normalisedNames);
    int findNormalised(const QString& normalised) const;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view v) const noexcept;
    };
    using NameSet = std::unordered_set<std::u16string_view, NameHash>;
    void build(const StationList& stations, const NameSet* wanted);
    std::unordered_map<std::u16string, int, NameHash, std::equal_to<>> m_byName;
};

// The rows of the guide table: the programmes of catalogued stations with a station name and a title,
// in answer order (one row per programme).
std::vector<REPG> matchProgrammes(const std::vector<REPG>& programmes, const GuideStationIndex& index);
std::vector<REPG> matchProgrammes(const std::vector<REPG>& programmes, const StationList& stations);

// A programme of a guide the program read itself (the user's lists), seconds since the epoch.
struct OwnProgramme {
    QString station; // the name the station list shows
    QString title;
    QString more; // sub-title and description
    qint64 start = 0;
    qint64 stop = 0;
};
// The rows of own programmes beside the service's: one per station the answer does not have already (by
// normalised name), times as "HH:mm" in the zone.
std::vector<REPG> ownGuideRows(const std::vector<OwnProgramme>& own, const std::vector<REPG>& answered,
                               const QTimeZone& zone);

// The first row whose name, shortened, equals shortened; -1 when there is none or reading a row fails.
int findStationRow(int rowCount, const std::function<QString(int row)>& nameAt, const QString& shortened);

} // namespace lumaro
