// Guides as the program reads them into its library: the input is taken as a gzip stream (through the
// streaming inflater) and the plain text is read as XMLTV for one source's channels.
#include "FuzzSupport.h"

#include "guide/GzipDevice.h"
#include "library/LibraryImport.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    // Kept for the whole run and never destroyed: the SQL driver is gone by the time statics are.
    static Library& library = *new Library;
    static qint64 source = 0;
    if (source == 0) {
        library.open(QStringLiteral(":memory:"));
        source =
            library.addSource(LibrarySource::at(QStringLiteral("http://fuzz.example/list.m3u"))).value_or(1);
        LibraryChannel a;
        a.name = QStringLiteral("Das Erste HD");
        a.tvgId = QStringLiteral("ard.de");
        a.address = QStringLiteral("http://s.example/a");
        LibraryChannel b;
        b.name = QStringLiteral("ZDF");
        b.address = QStringLiteral("http://s.example/b");
        library.replaceChannels(source, {a, b});
    }
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    input.open(QIODevice::ReadOnly);
    GzipDevice gz(&input, 16 * 1024 * 1024);
    FUZZ_CHECK(gz.open(QIODevice::ReadOnly));
    const GuideImported r = importGuide(library, source, gz, 1780000000);
    FUZZ_CHECK(r.servedChannels <= 2);
    for (const LibraryChannel& c : library.channels(source)) {
        const NowNext nn = library.nowNext(c.id, 1780000000);
        FUZZ_CHECK(!nn.hasNow() || (nn.now.start <= 1780000000 && nn.now.stop > 1780000000));
    }
    return 0;
}
