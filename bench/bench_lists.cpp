// Playlists and guides: a 10,000-entry playlist imported into a catalogue of 50,000 (parse and append, no
// dialogs), a 50 MB XMLTV guide read as the web service reads it (time, resident memory it keeps and its
// peak), the guide answer for "now" from it, and the same through lumaro-webservice started with
// --m3u and --xmltv (start-up time and memory against a start without the guide, epgext over HTTP).

#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Playlist.h"
#include "guide/Xmltv.h"
#include "platform/CurlHttpClient.h"
#include "support/SystemProbes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace lumaro;

namespace {

// Converts the kilobyte figure that procStatusKb gives for a status key such as "VmRSS:" or
// "VmHWM:" into megabytes, e.g. 51200 gives 50.0.
double statusMB(const char* key) {
    return double(lumaro::test::procStatusKb(key)) / 1024.0;
}

// Builds an M3U playlist in memory: the header line, then per entry an #EXTINF line with a unique
// tvg-id, a logo, one of 40 groups and the name "Sender Nummer N", followed by its stream URL on
// one of 97 hosts.
QByteArray makePlaylist(int entries) {
    QByteArray out = "#EXTM3U\n";
    // An up-front size estimate per entry; the buffer still grows on its own when entries run
    // longer.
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

// Times parsing the 10,000-entry playlist and appending it to a catalogue that already holds
// 50,000 generated stations. base and playlist are static, so both are generated once for all
// iterations. Each iteration builds a fresh catalogue from base with timing paused, so every
// append starts from the same 50,000 stations and never sees entries added in an earlier round.
void BM_PlaylistImport10kInto50k(benchmark::State& state) {
    static const StationList base = generateCatalogue(50000, 1);
    static const QByteArray playlist = makePlaylist(10000);
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Constructing the catalogue and copying the 50,000 stations happen while timing is
        // paused, so only parsing and appending are measured.
        StationCatalogue catalogue(QStringLiteral("/nonexistent/lumaro.dat"));
        catalogue.stations() = base;
        state.ResumeTiming();
        const ParsedPlaylist parsed = parsePlaylist(playlist, false);
        PlaylistImportOptions options;
        options.fallbackGroup = QStringLiteral("liste");
        // Every iteration starts from the same catalogue, so the count from the last one stands
        // for all of them.
        added = appendPlaylist(catalogue, parsed.entries, options).added;
        // Keeps the compiler from treating the append as unused work and dropping it.
        benchmark::DoNotOptimize(catalogue.stations().size());
    }
    // All 10,000 entries are expected to be added; a lower count marks the run as an error instead
    // of reporting its time.
    if (added != 10000)
        state.SkipWithError("not every entry was added");
    state.counters["entries_added"] = added;
}
// The framework repeats the iteration until at least two seconds have been measured.
BENCHMARK(BM_PlaylistImport10kInto50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 400 channels are written into the guide and only the first 300 get a station, so 100 channels in
// the file have no match.
constexpr int kChannels = 400;
constexpr int kMatchedChannels = 300;

// A generated XMLTV file in its own temporary directory, together with the stations it is matched
// against. It is built once through guideFile and shared by three benchmarks, so the file lives as
// long as the static instance.
struct GuideFile {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
    qint64 now = 0;
    std::vector<GuideStation> stations;

    GuideFile() {
        // Without a temporary directory no guide benchmark can run, so the process stops.
        if (!dir.isValid())
            std::abort();
        path = dir.filePath("guide.xml");
        // now is fixed when the file is built; every benchmark passes this same value to
        // windowAround and answer, so all of them look at the same moment in the file.
        now = QDateTime::currentSecsSinceEpoch();
        // The first programme starts on the full hour two days before now. Example: now =
        // 1,000,000,000 has 2,800 s past the hour, giving 999,997,200, and subtracting 172,800
        // gives 999,824,400.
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
            // The size is checked only after each hour's 400 programmes, so the file ends a little
            // above 50 MB with every channel covering the same hours.
            for (int c = 0; c < kChannels; ++c) {
                // Times are written at a fixed +01:00 offset to match the " +0100" suffix below;
                // 3600LL keeps the hour offset in 64 bits.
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
        // The size is taken after the closing tag, so file_MB covers the whole file.
        size = f.size();
        // Stations for channels 0 to 299: odd ones carry their tvg-id, even ones only the display
        // name "Sender N". BM_XmltvRead50MB expects all 300 to be served, so both kinds have to
        // find their channel.
        for (int c = 0; c < kMatchedChannels; ++c)
            stations.push_back({QStringLiteral("Sender %1").arg(c),
                                c % 2 ? QStringLiteral("ch%1.example").arg(c) : QString()});
    }
};

// A function-local static, so the 50 MB file is written on first use only and the same instance is
// returned afterwards.
GuideFile& guideFile() {
    static GuideFile g;
    return g;
}

// A window from one day before now to fifteen days after. The file begins two days before now, so
// its first day of programmes lies before windowStart.
XmltvOptions windowAround(qint64 now) {
    XmltvOptions o;
    o.windowStart = now - 86400;
    o.windowEnd = now + 15 * 86400;
    return o;
}

// Times full reads of the guide file. The checks and the release of the guide run with timing
// paused. before is sampled after the file exists, so rss_kept_MB is what one guide still holds
// right after reading. rss_peak_MB is the process's peak since it started, less before.
void BM_XmltvRead50MB(benchmark::State& state) {
    GuideFile& g = guideFile();
    const double before = statusMB("VmRSS:");
    double kept = 0;
    int programmes = 0;
    for (auto _ : state) {
        QFile f(g.path);
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        // The guide sits on the heap so that reset can free it before the next read.
        auto guide = std::make_unique<XmltvGuide>(XmltvGuide::read(f, g.stations, windowAround(g.now)));
        state.PauseTiming();
        kept = statusMB("VmRSS:") - before;
        programmes = guide->programmeCount();
        // All 300 matched stations must be served and no error reported; otherwise the figures
        // would describe a partial read.
        if (!guide->error().isEmpty() || guide->servedStations() != kMatchedChannels)
            state.SkipWithError("the guide was not read whole");
        // Freeing the guide before the next read keeps two guides from being in memory at once, so
        // kept and the peak reflect a single guide.
        guide.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(g.size) / (1024 * 1024);
    state.counters["programmes_kept"] = programmes;
    state.counters["rss_kept_MB"] = kept;
    state.counters["rss_peak_MB"] = statusMB("VmHWM:") - before;
}
BENCHMARK(BM_XmltvRead50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reads the guide once, outside the timed loop, then times only the answer for all stations at
// now, with times given in the Europe/Berlin zone.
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
    // The length of the last answer is reported so that a run producing nothing shows up.
    state.counters["answer_chars"] = double(size);
}
BENCHMARK(BM_XmltvAnswerNow)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A guide of a million programmes (1,000 channels of 1,000 half hours, all matched): what the service's
// limits keep and the memory it takes.
void BM_XmltvMillionProgrammes(benchmark::State& state) {
    // The file lives in its own temporary directory, which is removed when dir goes out of scope
    // at the end of the function.
    QTemporaryDir dir;
    const QString path = dir.filePath("million.xml");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Slots start on the full half hour two days back. 1,000 half hours span about 20.8 days, so
    // with windowAround some slots fall before the window and some after it.
    const qint64 first = now - now % 1800 - 2 * 86400;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write("<tv>\n");
        for (int c = 0; c < 1000; ++c)
            f.write("<channel id=\"c" + QByteArray::number(c) + "\"><display-name>S" + QByteArray::number(c) +
                    "</display-name></channel>\n");
        // Slot-major order: one half hour for all 1,000 channels, then the next half hour.
        for (int slot = 0; slot < 1000; ++slot) {
            const QDateTime s = QDateTime::fromSecsSinceEpoch(first + slot * 1800LL, QTimeZone::utc());
            const QByteArray start = s.toString("yyyyMMddHHmmss").toLatin1() + " +0000";
            const QByteArray stop = s.addSecs(1800).toString("yyyyMMddHHmmss").toLatin1() + " +0000";
            for (int c = 0; c < 1000; ++c)
                f.write("<programme start=\"" + start + "\" stop=\"" + stop + "\" channel=\"c" +
                        QByteArray::number(c) + "\"><title>Sendung " + QByteArray::number(slot) +
                        "</title><desc>Kurz.</desc></programme>\n");
        }
        f.write("</tv>\n");
    }
    std::vector<GuideStation> stations;
    // These stations have names only and no tvg-id, so every channel has to be matched by its
    // display name "SN".
    for (int c = 0; c < 1000; ++c)
        stations.push_back({QStringLiteral("S%1").arg(c), QString()});
    XmltvOptions options = windowAround(now);
    options.maxProgrammes = 1'000'000; // the service's limit
    const double before = statusMB("VmRSS:");
    double kept = 0;
    int programmes = 0;
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        const XmltvGuide guide = XmltvGuide::read(f, stations, options);
        programmes = guide.programmeCount();
        // Sampled while the guide still exists; it is destroyed at the end of the loop body.
        kept = statusMB("VmRSS:") - before;
    }
    // The size comes from QFileInfo because the QFile that wrote the file is already closed.
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024 * 1024);
    state.counters["programmes_kept"] = programmes;
    state.counters["rss_kept_MB"] = kept;
    state.counters["rss_peak_MB"] = statusMB("VmHWM:") - before;
}
BENCHMARK(BM_XmltvMillionProgrammes)->Unit(benchmark::kMillisecond)->Iterations(1);

// What startService measures for one start of the service: milliseconds to its first output line,
// CPU seconds and peak resident megabytes at that moment, and the port it reported.
struct ServiceRun {
    double readyMs = 0;
    double cpuSec = 0;
    double rssMB = 0;
    int port = 0;
};

// Starts the service and waits for its first line; memory and CPU time of the process at that moment.
bool startService(QProcess& p, const QStringList& args, ServiceRun& run) {
    QElapsedTimer t;
    t.start();
    // With --port 0 the service picks its own port, which is then read back from its first line.
    p.start(QStringLiteral(LUMARO_BINARY_DIR "/bin/lumaro-webservice"), QStringList{"--port", "0"} + args);
    if (!p.waitForStarted(10000))
        return false;
    // Waits in 60-second slices until a whole line has arrived; any wait that times out counts as
    // a failed start.
    while (!p.canReadLine()) {
        if (!p.waitForReadyRead(60000))
            return false;
    }
    run.readyMs = double(t.nsecsElapsed()) / 1e6;
    const QByteArray line = p.readLine().trimmed(); // listening on http://127.0.0.1:PORT/
    run.port = line.mid(line.lastIndexOf(':') + 1).chopped(1).toInt();
    QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
    // VmHWM is the peak resident size in kB, so rssMB is the peak up to the ready line, not the
    // size at that moment.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("VmHWM:"))
                run.rssMB = l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(p.processId()));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The command name in /proc/PID/stat is in parentheses and may contain spaces, so
        // splitting starts after the last ')'. Skipping ") " makes fields[0] the state (field 3),
        // so fields[11] and fields[12] are utime and stime (fields 14 and 15).
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // The tick count is divided by 100, that is, taken at 100 ticks per second.
        if (fields.size() > 13)
            run.cpuSec = (fields[11].toDouble() + fields[12].toDouble()) / 100.0;
    }
    // A port of 0 means the first line carried no number, so the start counts as failed.
    return run.port > 0;
}

// Starts the service with the same playlist twice, first without the guide and then with it, to
// compare start-up CPU time and peak memory. It then times epgext requests for all stations at now
// against the instance that has the guide.
void BM_ServiceXmltv50MB(benchmark::State& state) {
    GuideFile& g = guideFile();
    // The playlist holds the 300 guide stations, with a tvg-id only where the station has one, and
    // sits in the guide's temporary directory; stream URLs come from the hash of the name.
    const QString playlist = g.dir.filePath("stations.m3u");
    {
        QFile f(playlist);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write("#EXTM3U\n");
        for (const GuideStation& s : g.stations)
            f.write("#EXTINF:-1 tvg-id=\"" + s.tvgId.toUtf8() + "\" group-title=\"Gruppe\"," +
                    s.name.toUtf8() + "\nhttps://streams.example/" + QByteArray::number(qHash(s.name)) +
                    "/index.m3u8\n");
    }
    QProcess without;
    ServiceRun base;
    // This run only supplies the baseline figures.
    if (!startService(without, {"--m3u", playlist}, base)) {
        state.SkipWithError("the service did not start");
        return;
    }
    // The baseline instance is stopped before the second start, so the two never run side by side.
    without.terminate();
    without.waitForFinished(10000);

    QProcess service;
    ServiceRun run;
    if (!startService(service, {"--m3u", playlist, "--xmltv", g.path}, run)) {
        state.SkipWithError("the service did not start with the guide");
        return;
    }
    CurlHttpClient http;
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/linkmaster.php?prg=lumaro11&plattform=mac&version="
                       "11.16.11.26&lang=de&action=lumaro_api&request=epgext&station=all&"
                       "time=now&country=all&details=1")
            .arg(run.port);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray body = http.get(address);
        size = body.size();
    }
    service.terminate();
    service.waitForFinished(10000);
    // An answer under 1,000 bytes is taken as no guide answer.
    if (size < 1000)
        state.SkipWithError("no guide answer");
    state.counters["start_ms"] = run.readyMs;
    state.counters["start_cpu_s"] = run.cpuSec;
    state.counters["start_cpu_s_without_guide"] = base.cpuSec;
    // The difference of the two peaks is what the guide adds to start-up memory.
    state.counters["extra_rss_peak_MB"] = run.rssMB - base.rssMB;
    state.counters["answer_bytes"] = double(size);
}
BENCHMARK(BM_ServiceXmltv50MB)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
