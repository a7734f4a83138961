// The TV guide answer: decoding, parsing (both time modes) and matching against a few stations.
#include "FuzzSupport.h"

#include "guide/GuideData.h"
#include "support/Fakes.h"

#include <QTimeZone>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    // The clock is static, so it is built once. 06:59 UTC on 8 March 2026 is 01:59 in New York, a
    // minute before its clocks go forward.
    static const test::ManualClock clock(QDateTime(QDate(2026, 3, 8), QTime(6, 59), QTimeZone::utc()),
                                         QTimeZone(QByteArrayLiteral("America/New_York")));
    static const StationList stations = [] {
        StationList list;
        for (const char* name : {"Das Erste", "ZDF", "arte"}) {
            REntries e{};
            e.MediaTyp = 3;
            // Station names are length-prefixed: "ZDF" is stored as byte 3 followed by its three
            // letters.
            e.Sendername[0] = char(std::strlen(name));
            std::memcpy(e.Sendername + 1, name, std::strlen(name));
            list.push_back(e);
        }
        return list;
    }();
    const QByteArray body = fuzz::bytes(data, size);
    (void)countAnswerLines(body);
    (void)decodeGuideAnswer(body);
    // Both values of the outside flag are used, so each input is parsed in either time mode.
    for (bool outside : {false, true}) {
        const std::vector<REPG> programmes = parseGuideAnswer(body, outside, clock, QStringLiteral("HH:mm"));
        const std::vector<REPG> matched = matchProgrammes(programmes, stations);
        FUZZ_CHECK(matched.size() <= programmes.size());
    }
    return 0;
}
