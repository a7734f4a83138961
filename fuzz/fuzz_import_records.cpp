// Import files: records appended to a small catalogue.
#include "FuzzSupport.h"

#include "catalogue/DataFileImport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    const QString file = fuzz::inputFile("import.lmrdatafile", data, size);
    StationCatalogue catalogue(fuzz::scratch().filePath(QStringLiteral("catalogue.dat")));
    catalogue.seedRandom(1);
    // One entry is already present, with Ident 7 and a length-prefixed address, so the import
    // meets a catalogue that is not empty.
    REntries known{};
    known.Ident = 7;
    const char address[] = "http://known.localhost/";
    known.Adress[0] = char(sizeof address - 1);
    std::memcpy(known.Adress + 1, address, sizeof address - 1);
    catalogue.stations().push_back(known);
    ImportReport report;
    ImportDataFile(catalogue, file, &report);
    FUZZ_CHECK(report.accepted <= report.read);
    // The known entry stays and each accepted record appends exactly one entry, which gives one
    // plus the accepted count.
    FUZZ_CHECK(catalogue.stations().size() == std::size_t(1 + report.accepted));
    return 0;
}
