// The library of the user's lists: a 10,000-channel playlist added from a local address until its list can
// be shown (fetch, parse, store, catalogue file, index and rows), its refresh when nothing changed (304), a
// large gzip XMLTV guide read on the guide worker (time, and the longest gap of the UI thread meanwhile),
// now/next for 65,534 listed channels (the in-memory table moved on at a programme change, and its reading),
// and the library file's size per channel and per programme (with 100-character descriptions).

#include "browser/StationLists.h"
#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Classification.h"
#include "guide/GzipDevice.h"
#include "guide/Xmltv.h"
#include "library/Library.h"
#include "library/NowNextTable.h"
#include "library/PlaylistSources.h"
#include "platform/CurlHttpClient.h"
#include "service/HttpWorker.h"
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

using namespace lumaro;

namespace {

constexpr int kPlaylistChannels = 10000;
constexpr int kCatalogueEntries = 300; // the demo catalogue's size
constexpr int kGuideChannels = 300;
constexpr int kGuideProgrammes = 90000;
constexpr int kListedChannels = 65534;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

qint64 fileBytes(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

QByteArray makePlaylist(int channels) {
    QByteArray out = "#EXTM3U\n";
    out.reserve(channels * 220);
    for (int i = 0; i < channels; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:-1 tvg-id=\"ch" + n + ".example\" tvg-logo=\"https://logo.example/" + n +
               ".png\" group-title=\"Gruppe " + QByteArray::number(i % 40) +
               "\",Sender mit langem Namen Nummer " + n + " HD\n#EXTVLCOPT:http-user-agent=Box/" +
               QByteArray::number(i % 7) + "\nhttps://stream" + QByteArray::number(i % 97) +
               ".example/live/" + n + "/index.m3u8\n";
    }
    return out;
}

// A local web server answering the playlist with a validator, and 304 when the client has it.
class ListServer {
public:
    QString address() const { return m_server.url(QStringLiteral("/list.m3u")); }

private:
    QByteArray m_body = makePlaylist(kPlaylistChannels);
    test::HttpTestServer m_server{[this](httplib::Server& s) {
        // Connections kept alive as a web server's are: the refresh measures the request, not a connect.
        s.set_keep_alive_max_count(CPPHTTPLIB_KEEPALIVE_MAX_COUNT);
        s.Get("/list.m3u", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("If-None-Match") == "\"v1\"") {
                res.status = 304;
                return;
            }
            res.set_header("ETag", "\"v1\"");
            res.set_header("Last-Modified", "Mon, 14 Dec 2026 06:00:00 GMT");
            res.set_content(m_body.constData(), size_t(m_body.size()), "audio/x-mpegurl");
        });
    }};
};

// The program's own pieces around a library: the catalogue (a file of its own), the requester on its worker
// thread, the sources.
struct Rig {
    QTemporaryDir dir;
    Library library;
    StationCatalogue catalogue{dir.filePath(QStringLiteral("lumaro.dat"))};
    HttpWorker http{std::make_unique<CurlHttpClient>()};
    std::unique_ptr<PlaylistSources> sources;
    QString libraryPath = dir.filePath(QStringLiteral("lumaro-library.sqlite"));

    Rig() {
        library.open(libraryPath);
        catalogue.stations() = generateCatalogue(kCatalogueEntries, 1);
        PlaylistSources::Services s;
        s.library = &library;
        s.catalogue = &catalogue;
        s.http = &http;
        s.downloadFolder = dir.path();
        sources = std::make_unique<PlaylistSources>(s);
    }
    ~Rig() {
        if (sources)
            sources->waitForGuides();
    }

    // Runs the event loop until a source's refresh has ended; its success.
    bool waitForSource() {
        bool ok = false;
        QEventLoop loop;
        const auto c = QObject::connect(sources.get(), &PlaylistSources::sourceDone, &loop,
                                        [&](qint64, bool done, const QString&) {
                                            ok = done;
                                            loop.quit();
                                        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        return ok;
    }

    // What the program does before the TV list shows the new channels: the catalogue file written, the
    // library's full names and the extras read, the index built, the TV rows of every country.
    std::size_t showList() {
        if (catalogue.dataFileChanged())
            catalogue.SaveSenderList();
        const QHash<int, QString> names = library.fullNames();
        std::size_t extras = 0;
        for (const LibraryChannel& c : library.channels())
            extras += c.ownRecord ? 1 : 0;
        const auto index = CatalogueIndex::build(
            catalogue.stations(), [](const RecordFields& e) { return unsigned(classify(e)); },
            [](const QString& t) { return t; }, &names);
        CountryTexts texts;
        texts.all = QStringLiteral("Alle Sender");
        texts.favorit = QStringLiteral("Favoriten");
        const std::vector<StationRow> rows =
            buildStationRows(*index, catalogue.stations(), Category::TV, texts.all, QString(), texts);
        benchmark::DoNotOptimize(extras);
        return rows.size();
    }
};

ListServer& server() {
    static ListServer s;
    return s;
}

void BM_AddPlaylist10kUntilListShown(benchmark::State& state) {
    std::size_t rows = 0;
    double cpu = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        state.ResumeTiming();
        const double cpuBefore = cpuSeconds();
        QString error;
        if (!rig->sources->add(server().address(), {}, {}, &error) || !rig->waitForSource()) {
            state.SkipWithError("the playlist was not added");
            return;
        }
        rows = rig->showList();
        cpu += cpuSeconds() - cpuBefore;
        state.PauseTiming();
        rig->sources->waitForGuides();
        rig->sources.reset();
        rig->library.close(); // the last connection folds the write-ahead log into the file
        bytes = fileBytes(rig->libraryPath);
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["tv_rows"] = double(rows);
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["library_bytes_per_channel"] = double(bytes) / kPlaylistChannels;
}
BENCHMARK(BM_AddPlaylist10kUntilListShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefreshUnchanged304(benchmark::State& state) {
    Rig rig;
    if (!rig.sources->add(server().address()) || !rig.waitForSource()) {
        state.SkipWithError("the playlist was not added");
        return;
    }
    const qint64 id = rig.library.sources().front().id;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        rig.sources->refresh(id, false);
        if (!rig.waitForSource()) {
            state.SkipWithError("the refresh failed");
            return;
        }
        cpu += cpuSeconds() - cpuBefore;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshUnchanged304)->Unit(benchmark::kMillisecond)->Iterations(20);

// A gzip XMLTV file: kGuideChannels channels, kGuideProgrammes programmes of 30 minutes from a day ago,
// each with a description of descriptionBytes of varied words.
struct GuideFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("guide.xml.gz"));
    qint64 xmlBytes = 0;
    qint64 gzipBytes = 0;
    qint64 now = QDateTime::currentSecsSinceEpoch();

    explicit GuideFile(int descriptionBytes) {
        static const char* words[] = {"Reportage", "über",   "die",         "Stadt",      "am",    "Fluss",
                                      "mit",       "Gästen", "aus",         "Kultur",     "Sport", "Politik",
                                      "Natur",     "Wetter", "Nachrichten", "Film",       "Serie", "Folge",
                                      "Staffel",   "Abend",  "Morgen",      "Geschichte", "Reise", "Musik",
                                      "Konzert",   "live",   "Studio",      "Gespräch"};
        std::mt19937 random(7);
        gzFile out = gzopen(path.toLocal8Bit().constData(), "wb6");
        const auto put = [&](const QByteArray& b) {
            gzwrite(out, b.constData(), unsigned(b.size()));
            xmlBytes += b.size();
        };
        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n");
        for (int c = 0; c < kGuideChannels; ++c)
            put("<channel id=\"ch" + QByteArray::number(c) +
                ".example\"><display-name>Sender mit langem Namen Nummer " + QByteArray::number(c) +
                "</display-name></channel>\n");
        const int perChannel = kGuideProgrammes / kGuideChannels;
        const qint64 first = now - 86400 + 600;
        for (int c = 0; c < kGuideChannels; ++c) {
            for (int p = 0; p < perChannel; ++p) {
                const auto stamp = [](qint64 secs) {
                    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC)
                               .toString(QStringLiteral("yyyyMMddhhmmss"))
                               .toLatin1() +
                           " +0000";
                };
                QByteArray desc;
                while (desc.size() < descriptionBytes) {
                    desc += words[random() % (sizeof(words) / sizeof(words[0]))];
                    desc += ' ';
                    desc += QByteArray::number(int(random() % 1000));
                    desc += ' ';
                }
                const qint64 start = first + qint64(p) * 1800;
                put("<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800) +
                    "\" channel=\"ch" + QByteArray::number(c) + ".example\"><title lang=\"de\">Sendung " +
                    QByteArray::number(p) + "</title><sub-title lang=\"de\">Folge " +
                    QByteArray::number(p % 26) + "</sub-title><desc lang=\"de\">" + desc +
                    "</desc><category lang=\"de\">Magazin</category>"
                    "</programme>\n");
            }
        }
        put("</tv>\n");
        gzclose(out);
        gzipBytes = QFileInfo(path).size();
    }
};

void BM_GuideReadOnTheWorker(benchmark::State& state) {
    GuideFile guide(int(state.range(0)));
    qint64 longestGap = 0;
    qint64 idleGap = 0;
    double cpu = 0;
    int programmes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        if (!rig->sources->add(server().address()) || !rig->waitForSource()) {
            state.SkipWithError("the playlist was not added");
            return;
        }
        const qint64 id = rig->library.sources().front().id;
        LibrarySource s = *rig->library.source(id);
        s.guideAddress = guide.path;
        rig->library.updateSource(s);

        bool ok = false;
        QString problem;
        QEventLoop loop;
        QObject::connect(rig->sources.get(), &PlaylistSources::guideDone, &loop,
                         [&](qint64, bool done, const QString& text) {
                             ok = done;
                             problem = text;
                             loop.quit();
                         });
        // The UI thread's pulse: the longest time between two ticks while the worker reads.
        QElapsedTimer pulse;
        qint64 last = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 t = pulse.elapsed();
            longestGap = std::max(longestGap, t - last);
            last = t;
        });
        // The same pulse first without the reading: what the machine's load alone costs the UI thread.
        {
            QEventLoop idle;
            pulse.start();
            tick.start(5);
            QTimer::singleShot(2000, &idle, &QEventLoop::quit);
            idle.exec();
            tick.stop();
            idleGap = std::max(idleGap, longestGap);
            longestGap = 0;
            last = 0;
        }
        state.ResumeTiming();
        const double cpuBefore = cpuSeconds();
        pulse.start();
        tick.start(5);
        rig->sources->refreshGuide(id);
        loop.exec();
        tick.stop();
        cpu += cpuSeconds() - cpuBefore;

        state.PauseTiming();
        if (!ok) {
            state.SkipWithError(("the guide was not read: " + problem).toStdString().c_str());
            return;
        }
        programmes = rig->library.programmeCount();
        rig.reset();
        state.ResumeTiming();
    }
    state.counters["xml_MB"] = double(guide.xmlBytes) / 1e6;
    state.counters["gzip_MB"] = double(guide.gzipBytes) / 1e6;
    state.counters["programmes"] = programmes;
    state.counters["ui_longest_gap_ms"] = double(longestGap);
    state.counters["ui_longest_gap_idle_ms"] = double(idleGap);
    state.counters["process_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GuideReadOnTheWorker)->Arg(450)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(2);

// The part of the guide's reading that is not the library's: inflating and parsing the same file for the
// same 300 channels (what BM_GuideReadOnTheWorker adds beyond it is building the rows and storing them).
void BM_GuideParseOnly(benchmark::State& state) {
    GuideFile guide(int(state.range(0)));
    std::vector<GuideStation> stations;
    for (int c = 0; c < kGuideChannels; ++c)
        stations.push_back({QStringLiteral("Sender mit langem Namen Nummer %1").arg(c),
                            QStringLiteral("ch%1.example").arg(c)});
    XmltvOptions options;
    options.windowStart = guide.now - 24 * 3600;
    options.windowEnd = guide.now + 7 * 24 * 3600;
    options.maxDescChars = 2000;
    std::size_t programmes = 0;
    for (auto _ : state) {
        QString error;
        std::unique_ptr<QIODevice> device = openMaybeGzip(guide.path, &error);
        // As the library reads it: each programme handed on as it is read, none kept.
        std::size_t seen = 0;
        XmltvGuide::read(*device, stations, options, [&](const XmltvProgramme& p) {
            seen += p.desc.isEmpty() ? 0 : 1;
            return true;
        });
        programmes = seen;
    }
    state.counters["programmes"] = double(programmes);
}
BENCHMARK(BM_GuideParseOnly)->Arg(450)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(2);

// Only inflating the same file: the part of the parse that is zlib's.
void BM_GuideInflateOnly(benchmark::State& state) {
    GuideFile guide(int(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        QString error;
        std::unique_ptr<QIODevice> device = openMaybeGzip(guide.path, &error);
        char buffer[1 << 16];
        bytes = 0;
        for (qint64 n; (n = device->read(buffer, sizeof buffer)) > 0;)
            bytes += n;
    }
    state.counters["xml_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_GuideInflateOnly)->Arg(1800)->Unit(benchmark::kMillisecond)->Iterations(2);

// A library listing 65,534 channels of one source. everyChannel: each has its own guide of four programmes
// around now; else the guide of kGuideChannels channels with kGuideProgrammes programmes of 30 minutes from
// a day ago serves the first kGuideChannels channels.
struct ListedLibrary {
    QTemporaryDir dir;
    Library library;
    std::vector<qint64> channels;
    qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 channelBytes = 0;
    qint64 programmeBytes = 0;
    int programmes = 0;
    int served = 0;

    explicit ListedLibrary(bool everyChannel) {
        const QString path = dir.filePath(QStringLiteral("lumaro-library.sqlite"));
        library.open(path);
        const qint64 source =
            *library.addSource(LibrarySource::at(QStringLiteral("https://lists.example/all.m3u")));
        std::vector<LibraryChannel> list(kListedChannels);
        for (int i = 0; i < kListedChannels; ++i) {
            LibraryChannel& c = list[std::size_t(i)];
            c.source = source;
            c.position = i;
            c.ident = i + 1;
            c.name = QStringLiteral("Sender mit langem Namen Nummer %1 HD").arg(i);
            c.groups = {QStringLiteral("Gruppe %1").arg(i % 40)};
            c.logo = QStringLiteral("https://logo.example/%1.png").arg(i);
            c.tvgId = QStringLiteral("ch%1.example").arg(i);
            c.address = QStringLiteral("https://stream%1.example/live/%2/index.m3u8").arg(i % 97).arg(i);
        }
        // Sizes are taken with the library closed, its write-ahead log folded into the file.
        const auto closedSize = [&] {
            library.close();
            const qint64 size = fileBytes(path);
            library.open(path);
            return size;
        };
        const qint64 empty = closedSize();
        library.replaceChannels(source, list);
        for (const LibraryChannel& c : library.channels(source))
            channels.push_back(c.id);
        channelBytes = closedSize() - empty;
        const QString description = QStringLiteral("Eine Beschreibung der Sendung von etwa hundert Zeichen, "
                                                   "wie Programmführer sie oft haben.");
        std::vector<LibraryGuideChannel> guide;
        if (everyChannel) {
            guide.resize(channels.size());
            for (std::size_t i = 0; i < channels.size(); ++i) {
                guide[i].channels = {channels[i]};
                for (int p = -1; p < 3; ++p) {
                    LibraryProgramme programme =
                        LibraryProgramme::at(now + p * 3600 - 600, now + (p + 1) * 3600 - 600,
                                             QStringLiteral("Sendung %1").arg(p + 1));
                    programme.description = description;
                    guide[i].programmes.push_back(programme);
                }
            }
        } else {
            guide.resize(kGuideChannels);
            const qint64 first = now - 86400 + 600;
            for (int i = 0; i < kGuideChannels; ++i) {
                guide[std::size_t(i)].channels = {channels[std::size_t(i)]};
                for (int p = 0; p < kGuideProgrammes / kGuideChannels; ++p) {
                    LibraryProgramme programme = LibraryProgramme::at(
                        first + p * 1800, first + (p + 1) * 1800, QStringLiteral("Sendung %1").arg(p));
                    programme.description = description;
                    guide[std::size_t(i)].programmes.push_back(programme);
                }
            }
        }
        for (const LibraryGuideChannel& g : guide)
            programmes += int(g.programmes.size());
        served = int(guide.size());
        const qint64 withChannels = closedSize();
        library.replaceGuide(source, guide);
        programmeBytes = closedSize() - withChannels;
    }
};

ListedLibrary& listedLibrary(bool everyChannel) {
    static ListedLibrary channelGuide300(false);
    static ListedLibrary all(true);
    return everyChannel ? all : channelGuide300;
}

// What the rows do on the UI thread when a programme ends: the in-memory table moved to the moment of the
// change (every served channel changes at once), then each of the 65,534 rows' now/next looked up.
void BM_NowNextFor65534ListedChannels(benchmark::State& state) {
    ListedLibrary& listed = listedLibrary(state.range(0) != 0);
    const NowNextTable base = NowNextTable::read(listed.library, listed.now);
    const qint64 change = base.nextChange();
    int withNow = 0;
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<NowNextTable>(base);
        state.ResumeTiming();
        changed = table->advance(change) ? 1 : 0;
        withNow = 0;
        for (qint64 c : listed.channels) {
            const NowNextTable::Entry n = table->of(c);
            withNow += n.now && n.next ? 1 : 0;
        }
        benchmark::DoNotOptimize(withNow);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    if (withNow != listed.served || !changed)
        state.SkipWithError("not every served channel had now and next after the change");
    state.counters["channels_with_now_next"] = withNow;
    state.counters["programmes"] = listed.programmes;
    state.counters["library_bytes_per_channel"] = double(listed.channelBytes) / kListedChannels;
    state.counters["library_bytes_per_programme"] = double(listed.programmeBytes) / listed.programmes;
}
// 0: a guide for 300 channels (90,000 programmes); 1: every listed channel with a guide.
BENCHMARK(BM_NowNextFor65534ListedChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Reading the table from the library: off the UI thread, at start, after a guide import and when the
// programmes it keeps run short.
void BM_NowNextTableRead(benchmark::State& state) {
    ListedLibrary& listed = listedLibrary(state.range(0) != 0);
    std::size_t served = 0;
    for (auto _ : state) {
        const NowNextTable table = NowNextTable::read(listed.library, listed.now);
        served = table.channels().size();
    }
    state.counters["channels_with_guide"] = double(served);
}
BENCHMARK(BM_NowNextTableRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// For comparison: the same now/next asked of the library in one pass (what the rows did before the table).
void BM_NowNextAllFromTheLibrary(benchmark::State& state) {
    ListedLibrary& listed = listedLibrary(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(listed.library.nowNextAll(listed.now).size());
}
BENCHMARK(BM_NowNextAllFromTheLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
