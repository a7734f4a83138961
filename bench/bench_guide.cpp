// The TV guide's parsing and matching of a large answer against the largest catalogue, and the import of
// a catalogue file into a large catalogue.

#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Classification.h"
#include "catalogue/DataFileImport.h"
#include "catalogue/StationCatalogue.h"
#include "guide/GuideData.h"
#include "support/Fakes.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace lumaro;

namespace {

constexpr int kProgrammes = 5000;
constexpr int kImportCatalogue = 50000;
constexpr int kImportRecords = 10000;

struct GuideFixture {
    StationList catalogue = generateCatalogue(kMaxCatalogueEntries, 1);
    QByteArray answer;
    int tvStations = 0;

    GuideFixture() {
        QStringList tv;
        for (const REntries& e : catalogue)
            if (e.MediaTyp == 3 && (classify(e) & CategoryTV))
                tv << fieldText(e.Sendername);
        tvStations = int(tv.size());
        if (tv.isEmpty())
            std::abort();
        // Four of five programmes belong to catalogued stations (written as the service spells them, in
        // other letter case and with spaces), the fifth to unknown ones.
        for (int i = 0; i < kProgrammes; ++i) {
            const QString station =
                i % 5 == 4 ? QStringLiteral("Unbekannt %1").arg(i) : tv.at(i % tv.size()).toUpper();
            answer +=
                QStringLiteral("[Programme%1]\r\nStationDisp=%2\r\nTitle=Sendung %1\r\nGenre=Show\r\n"
                               "StartTime=20:15\r\nEndTime=21:45\r\nStartTimeH=19\r\nStartTimeM=15\r\n"
                               "EndTimeH=20\r\nEndTimeM=45\r\nDescription=Beschreibung der Sendung %1\r\n"
                               "\r\n")
                    .arg(i)
                    .arg(station)
                    .toUtf8();
        }
    }
};

GuideFixture& guide() {
    static GuideFixture f;
    return f;
}

const Clock& newYork() {
    static const test::ManualClock c(QDateTime::currentDateTimeUtc(), QTimeZone("America/New_York"));
    return c;
}

// The whole work of one update after the answer arrived: lines, parsing (with the time conversion of a
// user outside Europe), the station index and the matching.
void BM_GuideParseAndMatch(benchmark::State& state) {
    GuideFixture& f = guide();
    std::size_t rows = 0;
    for (auto _ : state) {
        if (countAnswerLines(f.answer) < kMinGuideLines)
            std::abort();
        const auto programmes = parseGuideAnswer(f.answer, true, newYork(), "HH:mm");
        const auto matched = matchProgrammes(programmes, f.catalogue);
        rows = matched.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    state.counters["tvStations"] = double(f.tvStations);
}
BENCHMARK(BM_GuideParseAndMatch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GuideParseOnly(benchmark::State& state) {
    GuideFixture& f = guide();
    for (auto _ : state)
        benchmark::DoNotOptimize(parseGuideAnswer(f.answer, true, newYork(), "HH:mm"));
}
BENCHMARK(BM_GuideParseOnly)->Unit(benchmark::kMillisecond);

// The index of all catalogued TV stations, and the one restricted to the stations of the answer.
void BM_GuideStationIndexAll(benchmark::State& state) {
    GuideFixture& f = guide();
    for (auto _ : state) {
        const GuideStationIndex index(f.catalogue);
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_GuideStationIndexAll)->Unit(benchmark::kMillisecond);

void BM_GuideStationIndexOfAnswer(benchmark::State& state) {
    GuideFixture& f = guide();
    const auto programmes = parseGuideAnswer(f.answer, false, newYork(), "HH:mm");
    for (auto _ : state) {
        const GuideStationIndex index(f.catalogue, programmes);
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_GuideStationIndexOfAnswer)->Unit(benchmark::kMillisecond);

struct ImportFixture {
    QTemporaryDir dir;
    StationList catalogue = generateCatalogue(kImportCatalogue, 1);
    QString importFile;

    ImportFixture() {
        if (!dir.isValid())
            std::abort();
        // Another catalogue's entries, in stored form, with addresses of their own and without
        // identifiers, so that every record is accepted and gets a new identifier (the costly path).
        StationList records = generateCatalogue(kImportRecords, 7);
        int n = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            records.modify(i, [&n](REntries& r) {
                setFieldText(r.Adress, fieldText(r.Adress).left(200) + QStringLiteral("?import=%1").arg(++n));
                r.Ident = 0;
                if (r.IsEncrypted)
                    scrambleAddress(r);
            });
        }
        importFile = dir.filePath("big.lmrdatafile");
        if (!writeRecordFile(importFile, records))
            std::abort();
    }
};

ImportFixture& importFixture() {
    static ImportFixture f;
    return f;
}

// ImportDataFile alone: reading the file, the acceptance rules and the new identifiers.
void BM_ImportDataFile(benchmark::State& state) {
    ImportFixture& f = importFixture();
    int accepted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StationCatalogue cat(f.dir.filePath("lumaro.dat"));
        cat.stations() = f.catalogue;
        state.ResumeTiming();
        ImportReport report;
        if (!ImportDataFile(cat, f.importFile, &report))
            std::abort();
        accepted = report.accepted;
    }
    state.counters["accepted"] = accepted;
}
BENCHMARK(BM_ImportDataFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The import command without its dialogs: import, save and reload of the catalogue.
void BM_ImportCommand(benchmark::State& state) {
    ImportFixture& f = importFixture();
    test::ScriptedDialogs yes;
    yes.otherwise = true;
    std::size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StationCatalogue cat(f.dir.filePath("lumaro.dat"));
        cat.stations() = f.catalogue;
        DataFileImporter::Services s;
        s.catalogue = &cat;
        s.dialogs = &yes;
        DataFileImporter importer(s);
        importer.FDragDropFilename = f.importFile;
        state.ResumeTiming();
        importer.actImportExecute();
        entries = cat.stations().size();
    }
    if (!yes.errors().isEmpty())
        state.SkipWithError("the import reported an error");
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ImportCommand)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
