// M3U playlists: parsing (extended and plain) and the import of the entries into a small catalogue.
#include "FuzzSupport.h"

#include "catalogue/Playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    const QByteArray bytes = fuzz::bytes(data, size);
    for (bool plain : {false, true}) {
        const ParsedPlaylist list = parsePlaylist(bytes, plain);
        if (!list.isPlaylist)
            continue;
        StationCatalogue catalogue(fuzz::scratch().filePath(QStringLiteral("lumaro.dat")));
        catalogue.seedRandom(1);
        const PlaylistImportReport report =
            appendPlaylist(catalogue, list.entries, PlaylistImportOptions{QStringLiteral("Liste"), false});
        FUZZ_CHECK(report.added + report.skippedTotal() == report.entries);
        FUZZ_CHECK(catalogue.stations().size() == std::size_t(report.added));
        // Only http and https addresses reach the catalogue (the scheme in any letter case).
        for (const REntries& e : catalogue.stations()) {
            const QByteArray address =
                QByteArray(reinterpret_cast<const char*>(e.Adress + 1), e.Adress[0]).toLower();
            FUZZ_CHECK(address.startsWith("http://") || address.startsWith("https://"));
        }
    }
    return 0;
}
