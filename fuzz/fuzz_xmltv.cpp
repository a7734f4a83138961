// XMLTV guides: the streamed reader for two stations and the guide answer built from what was kept.
#include "FuzzSupport.h"

#include "guide/Xmltv.h"

#include <QTimeZone>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    // One station has an identifier and one has an empty one.
    static const std::vector<GuideStation> stations{{QStringLiteral("Das Erste"), QStringLiteral("ard.de")},
                                                    {QStringLiteral("ZDF"), QString()}};
    XmltvOptions options;
    options.maxProgrammes = 1000;
    const XmltvGuide guide = XmltvGuide::parse(QByteArrayView(data, qsizetype(size)), stations, options);
    // A refused guide must keep nothing it read before refusing.
    FUZZ_CHECK(!guide.refused() || guide.programmeCount() == 0);
    FUZZ_CHECK(guide.programmeCount() <= options.maxProgrammes);
    const qint64 moment = 1780000000;
    // A stop of 0 is taken as open-ended, so the programme only needs to have started by the
    // moment.
    for (int station = 0; station < int(stations.size()); ++station)
        if (const XmltvProgramme* p = guide.runningAt(station, moment))
            FUZZ_CHECK(p->start <= moment &&
                       (guide.stopOf(station, *p) == 0 || guide.stopOf(station, *p) > moment));
    (void)guide.answer(QStringLiteral("all"), moment, QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    (void)guide.answer(QStringLiteral("zdf"), moment, QTimeZone::utc());
    (void)parseXmltvTime(QString::fromUtf8(fuzz::bytes(data, std::min<size_t>(size, 32))));
    return 0;
}
