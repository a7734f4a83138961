// Catalogue file and classification on the largest catalogue the identifiers allow (65,534 entries).
// Each pair runs in the same process on the same file: the plain byte copy first, then the real thing,
// and the ratios are printed at the end.

#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Classification.h"
#include "catalogue/StationCatalogue.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace lumaro;

namespace {

constexpr int kChunkRecords = 448; // the save writes in chunks of this size, so does the baseline

// Built once: a generated catalogue of kMaxCatalogueEntries entries (seed 1) written to a
// temporary file, that file's bytes, and the list as loaded back. Every benchmark reads or writes
// against these, so the byte baselines and the real load and save work on the same file and size.
struct Fixture {
    QTemporaryDir dir;
    QString catalogue; // generated, stored form
    QByteArray bytes;  // its bytes
    StationList plain; // loaded, as the program holds it

    Fixture() {
        if (!dir.isValid())
            std::abort();
        catalogue = dir.filePath("lumaro.dat");
        // Entries flagged IsEncrypted get their address scrambled before writing, so the file
        // holds them as they are stored.
        StationList stored = generateCatalogue(kMaxCatalogueEntries, 1);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (stored[i].IsEncrypted)
                stored.modify(i, [](REntries& e) { scrambleAddress(e); });
        }
        QString error;
        if (!writeRecordFile(catalogue, stored, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::abort();
        }
        QFile f(catalogue);
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        bytes = f.readAll();
        StationCatalogue cat(catalogue);
        cat.LoadStationList();
        // The load must neither rewrite the file nor lose entries. A rewrite would change the file
        // the byte baselines use, and a short list would make the load and save figures cover less
        // work than the baseline.
        if (cat.lastLoadReport().rewritten || cat.stations().size() != std::size_t(kMaxCatalogueEntries))
            std::abort();
        plain = cat.stations();
    }
};

// The fixture is a function-local static, so it is built on the first call; main makes that call
// before any benchmark runs, keeping the setup out of every timing.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ReadFileBytes(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        QFile f(fx.catalogue);
        if (!f.open(QIODevice::ReadOnly))
            state.SkipWithError("open failed");
        QByteArray data = f.readAll();
        benchmark::DoNotOptimize(data.constData());
        if (data.size() != fx.bytes.size())
            state.SkipWithError("short read");
    }
    // Bytes processed are iterations times file size here and in the load, write and save
    // benchmarks, so their throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}

void BM_LoadStationList(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        // A fresh catalogue each time, as at program start (the baseline's buffer is fresh too).
        StationCatalogue cat(fx.catalogue);
        // Success is checked by the entry count and the absence of a rewrite, not by this return
        // value.
        const bool ok = cat.LoadStationList();
        benchmark::DoNotOptimize(ok);
        if (cat.stations().size() != fx.plain.size() || cat.lastLoadReport().rewritten)
            state.SkipWithError("unexpected load");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}

// The same bytes written the way the save writes: a new file beside the old one, the same chunks, flushed
// and synced by the commit, the old modification time set, renamed over the old file.
void BM_WriteFileBytes(benchmark::State& state) {
    Fixture& fx = fixture();
    const QString path = fx.dir.filePath("write.dat");
    const qint64 chunk = qint64(kChunkRecords) * kRecordSize;
    for (auto _ : state) {
        // On the first iteration the file does not exist yet, so `before` is invalid and no
        // modification time is set. Later iterations copy the previous time, truncated to whole
        // seconds by the round trip through seconds since the epoch.
        const QDateTime before = QFileInfo::exists(path) ? QFileInfo(path).lastModified() : QDateTime();
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("open failed");
        // The last chunk takes whatever is left: min(chunk, size - pos) is shorter whenever the
        // file size is not a multiple of the chunk.
        for (qint64 pos = 0; pos < fx.bytes.size(); pos += chunk)
            f.write(fx.bytes.constData() + pos, std::min(chunk, fx.bytes.size() - pos));
        f.flush();
        if (before.isValid())
            f.setFileTime(QDateTime::fromSecsSinceEpoch(before.toSecsSinceEpoch()),
                          QFileDevice::FileModificationTime);
        if (!f.commit())
            state.SkipWithError("commit failed");
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}

// One catalogue saves the same list again and again to save.dat. The first save creates the file
// and later saves replace it. The size check after the loop ties the save's output to the
// generated file's byte count.
void BM_SaveSenderList(benchmark::State& state) {
    Fixture& fx = fixture();
    StationCatalogue cat(fx.dir.filePath("save.dat"));
    cat.stations() = fx.plain;
    for (auto _ : state) {
        if (!cat.SaveSenderList())
            state.SkipWithError("save failed");
    }
    if (QFileInfo(cat.dataFile()).size() != fx.bytes.size())
        state.SkipWithError("saved size differs");
    state.SetBytesProcessed(state.iterations() * fx.bytes.size());
}

void BM_ClassifyAll(benchmark::State& state) {
    Fixture& fx = fixture();
    classify(fx.plain.front()); // markers read before timing
    // The counts add up over all iterations and are divided by the iteration count at the end to
    // give one pass's figure. For example, 3 iterations that each find 100 TV entries give 300 / 3
    // = 100.
    int counts[4] = {};
    for (auto _ : state) {
        for (std::size_t i = 0; i < fx.plain.size(); ++i) {
            const Categories c = classify(fx.plain.fields(i));
            counts[0] += c.testFlag(CategoryTV);
            counts[1] += c.testFlag(CategoryZeitung);
            counts[2] += c.testFlag(CategoryWebcam);
            counts[3] += c.testFlag(CategoryMusicVideo);
        }
        benchmark::DoNotOptimize(counts);
    }
    const double n = double(state.iterations());
    state.counters["tv"] = counts[0] / n;
    state.counters["papers"] = counts[1] / n;
    state.counters["webcams"] = counts[2] / n;
    state.counters["music"] = counts[3] / n;
    state.SetItemsProcessed(state.iterations() * int64_t(fx.plain.size()));
}

// The four string predicates on decoded fields, as a list would call them without classify().
void BM_PredicatesOnStrings(benchmark::State& state) {
    Fixture& fx = fixture();
    int hits = 0;
    for (auto _ : state) {
        // Each entry's three text fields are decoded on every pass, and each predicate's bool adds
        // 0 or 1 to hits.
        for (const REntries& e : fx.plain) {
            const QString klasse = fieldText(e.Klasse);
            const QString kategorie = fieldText(e.Kategorie);
            const QString url = fieldText(e.Adress);
            hits += UrlIsSecret(klasse, kategorie, url) + UrlIsZeitung(e.MediaTyp, klasse, url) +
                    UrlIsWebcam(e.MediaTyp, klasse, url) + UrlIsMusicVideo(klasse, url);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fx.plain.size()));
}

// Every benchmark runs 5 repetitions in real time and reports only aggregates, so the reporter
// below receives median rows for each.
BENCHMARK(BM_ReadFileBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadStationList)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteFileBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveSenderList)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ClassifyAll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PredicatesOnStrings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Remembers the median real and CPU time per iteration of every benchmark, in milliseconds (the machine
// may be shared: the median of several repetitions is steadier than one mean).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0;
        double cpu = 0;
    };
    // Keyed by the benchmark's function name, which is unique here because none of these
    // benchmarks take arguments.
    std::map<std::string, Times> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Only the median aggregate of a run that had iterations and no error is kept. A
            // skipped benchmark is therefore absent from the map, and its ratio line is left out.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && r.iterations > 0 &&
                !r.error_occurred) {
                // The adjusted times are in each benchmark's own unit, milliseconds for all of
                // them here.
                ms[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            }
        }
        // The runs still go to the console, so the normal table prints unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A ratio line is printed only when both medians exist and the baseline is positive, which
    // avoids a division by zero. For example, 12 ms against 5 ms gives 2.40x, within the 3x
    // target, so the line says ok.
    auto ratio = [&](const char* what, const char* real, const char* base) {
        const auto r = reporter.ms.find(real);
        const auto b = reporter.ms.find(base);
        if (r == reporter.ms.end() || b == reporter.ms.end() || b->second.real <= 0)
            return;
        const double x = r->second.real / b->second.real;
        std::printf("%-38s %8.2f ms vs %8.2f ms: %.2fx (target within 3x) %s\n", what, r->second.real,
                    b->second.real, x, x <= 3 ? "ok" : "MISSED");
    };
    std::printf("\n%d entries, %lld bytes; medians of 5 repetitions, real time\n", kMaxCatalogueEntries,
                static_cast<long long>(fixture().bytes.size()));
    // The loaded list's heap size is printed next to the file size, both in decimal megabytes.
    std::printf("%-38s %8.2f MB (the file %.2f MB)\n", "records held in memory after the load",
                double(fixture().plain.heapBytes()) / 1e6, double(fixture().bytes.size()) / 1e6);
    ratio("LoadStationList / reading the bytes", "BM_LoadStationList", "BM_ReadFileBytes");
    ratio("SaveSenderList / writing the bytes", "BM_SaveSenderList", "BM_WriteFileBytes");
    // The classification line compares the real median with 10 ms and shows the CPU median beside
    // it.
    const auto c = reporter.ms.find("BM_ClassifyAll");
    if (c != reporter.ms.end())
        std::printf("%-38s %8.2f ms (CPU %.2f ms; target under 10 ms) %s\n",
                    "classifying every entry, 4 predicates", c->second.real, c->second.cpu,
                    c->second.real < 10 ? "ok" : "MISSED");
    return 0;
}
