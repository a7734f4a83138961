// The catalogue file: records read, checked and cleaned as at start-up (a rewrite goes to scratch).
#include "FuzzSupport.h"

#include "catalogue/StationCatalogue.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    QByteArray input = fuzz::bytes(data, size);
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    StationCatalogue catalogue(fuzz::scratch().filePath(QStringLiteral("lumaro.dat")));
    catalogue.seedRandom(1);
    catalogue.LoadStationList(buffer);
    // A rewrite gives every savable entry an identifier (entries without a name are never saved).
    if (catalogue.lastLoadReport().rewritten)
        for (const REntries& e : catalogue.stations())
            FUZZ_CHECK(e.Sendername[0] == 0 || e.Ident != 0);
    return 0;
}
