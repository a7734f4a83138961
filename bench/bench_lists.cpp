// Playlists and guides: a 10,000-entry playlist imported into a catalogue of 50,000 (parse and append, no
// dialogs), a 50 MB XMLTV guide read as the web service reads it (time, resident memory it keeps and its
// peak), and the guide answer for "now" from it.

#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Playlist.h"
#include "guide/Xmltv.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

using namespace lumaro;

namespace {

double statusMB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    }
    return 0;
}

QByteArray makePlaylist(int entries) {
    QByteArray out = "#EXTM3U\n";
    out.reserve(entries * 140);
    for (int i = 0; i < entries; ++i) {
        out += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) +
               ".example\" tvg-logo=\"https://logo.example/" + QByteArray::number(i) +
               ".png\" group-title=\"Gruppe " + QByteArray::number(i % 40) + "\",Sender Nummer " +
               QByteArray::number(i) + "\nhttps://stream" + QByteArray::number(i % 97) + ".example/live/" +
               QByteArray::number(i) + "/index.m3u8\n";
    }
    return out;
}

void BM_PlaylistImport10kInto50k(benchmark::State& state) {
    static const StationList base = generateCatalogue(50000, 1);
    static const QByteArray playlist = makePlaylist(10000);
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StationCatalogue catalogue(QStringLiteral("/nonexistent/lumaro.dat"));
        catalogue.stations() = base;
        state.ResumeTiming();
        const ParsedPlaylist parsed = parsePlaylist(playlist, false);
        PlaylistImportOptions options;
        options.fallbackGroup = QStringLiteral("liste");
        added = appendPlaylist(catalogue, parsed.entries, options).added;
        benchmark::DoNotOptimize(catalogue.stations().data());
    }
    if (added != 10000)
        state.SkipWithError("not every entry was added");
    state.counters["entries_added"] = added;
}
BENCHMARK(BM_PlaylistImport10kInto50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr int kChannels = 400;
constexpr int kMatchedChannels = 300;

struct GuideFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
    qint64 now = 0;
    std::vector<GuideStation> stations;

    GuideFile() {
        if (!dir.isValid())
            std::abort();
        path = dir.filePath("guide.xml");
        now = QDateTime::currentSecsSinceEpoch();
        const qint64 first = now - now % 3600 - 2 * 86400;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n");
        for (int c = 0; c < kChannels; ++c)
            f.write("  <channel id=\"ch" + QByteArray::number(c) + ".example\"><display-name>Sender " +
                    QByteArray::number(c) + "</display-name></channel>\n");
        const QByteArray desc =
            "Eine ausführliche Beschreibung der Sendung mit Gästen, Hintergründen und allem, was man vorher "
            "wissen möchte; dazu Wiederholungen, Untertitel und Hinweise zum Jugendschutz. Folge";
        // Programmes of 60 minutes, channel after channel, until the file has 50 MB.
        for (int hour = 0; f.size() < 50LL * 1024 * 1024; ++hour) {
            for (int c = 0; c < kChannels; ++c) {
                const QDateTime start = QDateTime::fromSecsSinceEpoch(first + hour * 3600LL, QTimeZone(3600));
                const QByteArray s = start.toString("yyyyMMddHHmmss").toLatin1() + " +0100";
                const QByteArray e = start.addSecs(3600).toString("yyyyMMddHHmmss").toLatin1() + " +0100";
                f.write("  <programme start=\"" + s + "\" stop=\"" + e + "\" channel=\"ch" +
                        QByteArray::number(c) + ".example\">\n    <title lang=\"de\">Sendung " +
                        QByteArray::number(hour) + "</title>\n    <desc lang=\"de\">" + desc + ' ' +
                        QByteArray::number(hour) +
                        "</desc>\n    <category lang=\"de\">Unterhaltung</category>\n  </programme>\n");
            }
        }
        f.write("</tv>\n");
        size = f.size();
        for (int c = 0; c < kMatchedChannels; ++c)
            stations.push_back({QStringLiteral("Sender %1").arg(c),
                                c % 2 ? QStringLiteral("ch%1.example").arg(c) : QString()});
    }
};

GuideFile& guideFile() {
    static GuideFile g;
    return g;
}

XmltvOptions windowAround(qint64 now) {
    XmltvOptions o;
    o.windowStart = now - 86400;
    o.windowEnd = now + 15 * 86400;
    return o;
}

void BM_XmltvRead50MB(benchmark::State& state) {
    GuideFile& g = guideFile();
    const double before = statusMB("VmRSS:");
    double kept = 0;
    int programmes = 0;
    for (auto _ : state) {
        QFile f(g.path);
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        auto guide = std::make_unique<XmltvGuide>(XmltvGuide::read(f, g.stations, windowAround(g.now)));
        state.PauseTiming();
        kept = statusMB("VmRSS:") - before;
        programmes = guide->programmeCount();
        if (!guide->error().isEmpty() || guide->servedStations() != kMatchedChannels)
            state.SkipWithError("the guide was not read whole");
        guide.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(g.size) / (1024 * 1024);
    state.counters["programmes_kept"] = programmes;
    state.counters["rss_kept_MB"] = kept;
    state.counters["rss_peak_MB"] = statusMB("VmHWM:") - before;
}
BENCHMARK(BM_XmltvRead50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmltvAnswerNow(benchmark::State& state) {
    GuideFile& g = guideFile();
    QFile f(g.path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const XmltvGuide guide = XmltvGuide::read(f, g.stations, windowAround(g.now));
    const QTimeZone berlin("Europe/Berlin");
    qsizetype size = 0;
    for (auto _ : state) {
        const QString answer = guide.answer(QStringLiteral("all"), g.now, berlin);
        size = answer.size();
        benchmark::DoNotOptimize(answer.constData());
    }
    state.counters["answer_chars"] = double(size);
}
BENCHMARK(BM_XmltvAnswerNow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
