// Replaces the channels of source 1 (and its guide) again and again, each time with a complete new
// generation: every channel and programme of a generation carries its number. Prints "ready" once the first
// generation is in, so a test can kill it while later ones are written.
#include "library/Library.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    lumaro::Library library;
    library.open(QString::fromLocal8Bit(argv[1]));
    const qint64 source =
        library.addSource(lumaro::LibrarySource::at(QStringLiteral("http://127.0.0.1/list.m3u"))).value_or(1);
    for (int generation = 1;; ++generation) {
        std::vector<lumaro::LibraryChannel> channels;
        for (int i = 0; i < 2000; ++i) {
            lumaro::LibraryChannel c;
            c.name = QStringLiteral("Kanal %1 Generation %2").arg(i).arg(generation);
            c.address = QStringLiteral("http://127.0.0.1/%1/%2.m3u8").arg(generation).arg(i);
            channels.push_back(c);
        }
        if (!library.replaceChannels(source, channels))
            return 1;
        std::vector<lumaro::LibraryGuideChannel> guide(1);
        for (const lumaro::LibraryChannel& c : library.channels(source))
            guide[0].channels.push_back(c.id);
        for (int i = 0; i < 3000; ++i)
            guide[0].programmes.push_back(
                lumaro::LibraryProgramme::at(i * 60LL, i * 60LL + 60, QStringLiteral("G%1").arg(generation)));
        if (!library.replaceGuide(source, guide))
            return 1;
        if (generation == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
