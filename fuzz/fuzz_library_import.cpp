// Playlists as the program reads them into a source of its library: parsed, their records appended to a
// catalogue and their channels kept with names, groups and request headers; a second read of the same
// bytes changes nothing.
#include "FuzzSupport.h"

#include "library/LibraryImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    Library library;
    library.open(QStringLiteral(":memory:"));
    const qint64 source = library.addSource(LibrarySource::at(QStringLiteral("/fuzz/list.m3u"))).value_or(1);
    StationCatalogue catalogue(QStringLiteral("/nonexistent/lumaro.dat"));
    catalogue.seedRandom(1);
    const ParsedPlaylist parsed = parsePlaylist(QByteArrayView(data, qsizetype(size)), true);
    const PlaylistApplied first = applyPlaylist(library, catalogue, source, parsed, QStringLiteral("Liste"));
    FUZZ_CHECK(first.ok);
    FUZZ_CHECK(int(library.channels(source).size()) == first.channels);
    const std::size_t records = catalogue.stations().size();
    const PlaylistApplied again = applyPlaylist(library, catalogue, source, parsed, QStringLiteral("Liste"));
    FUZZ_CHECK(again.ok && again.replaced.added == 0 && again.replaced.removed.empty());
    FUZZ_CHECK(catalogue.stations().size() == records);
    for (const LibraryChannel& c : library.channels(source))
        (void)library.requestHeaders(c.address);
    return 0;
}
