// List building and display of the category pages on a catalogue of 65,534 entries: one filter keystroke
// (rows rebuilt, then shown by the table), and opening a category page. Also the main window's start-up
// against the local web service, and the process's memory after it.
#include "app/Application.h"
#include "app/frmmMain.h"
#include "browser/StationLists.h"
#include "browser/ui/CategoryPage.h"
#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Classification.h"
#include "common/Helpers.h"
#include "platform/CurlHttpClient.h"
#include "service/HttpWorker.h"
#include "support/MainWindowRig.h"
#include "support/SystemProbes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>

using namespace lumaro;

namespace {

QString cabel(const QString& s) {
    QString r = s;
    r.remove(QStringLiteral("(Kabel)"), Qt::CaseInsensitive);
    return r.replace(QStringLiteral("TV - "), QStringLiteral("Nur "), Qt::CaseInsensitive);
}

unsigned realClassify(const RecordFields& e) {
    return unsigned(classify(e).toInt());
}
// The worst case: every entry in the one category.
unsigned everythingTV(const RecordFields&) {
    return categoryBit(Category::TV);
}

struct Fixture {
    StationList list = generateCatalogue(kMaxCatalogueEntries, 7);
    CountryTexts texts{QStringLiteral("Alle Sender"), QStringLiteral("Meine Favoriten")};
    std::shared_ptr<const CatalogueIndex> real = CatalogueIndex::build(list, realClassify, cabel);
    std::shared_ptr<const CatalogueIndex> allTv = CatalogueIndex::build(list, everythingTV, cabel);
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The filter texts of a user typing a name, one keystroke after the other.
const QStringList kTyping = {"k", "ka", "kan", "kana", "kanal", "e", "ei", "ein", "eins", "t", "tv"};

void keystrokeRows(benchmark::State& state, const CatalogueIndex& index) {
    Fixture& f = fixture();
    qsizetype i = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = buildStationRows(index, f.list, Category::TV, f.texts.all, kTyping[i++ % kTyping.size()],
                                  f.texts);
        rows = r.size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["rows_last"] = double(rows);
    state.counters["members"] = double(index.members(Category::TV).size());
}

void BM_KeystrokeRebuildsRows(benchmark::State& state) {
    keystrokeRows(state, *fixture().real);
}
void BM_KeystrokeRebuildsRows_AllEntriesInCategory(benchmark::State& state) {
    keystrokeRows(state, *fixture().allTv);
}

void BM_EmptyFilterRows_AllEntriesInCategory(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto r = buildStationRows(*f.allTv, f.list, Category::TV, f.texts.all, QString(), f.texts);
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_CatalogueIndexBuild(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto index = CatalogueIndex::build(f.list, realClassify, cabel);
        benchmark::DoNotOptimize(index.get());
    }
}

// A category page on screen (offscreen platform) over the generated catalogue.
struct PageRig {
    CatalogueBrowser browser;
    std::unique_ptr<CategoryPage> page;
    // The page's widgets, found once by their object names.
    QTableView* table = nullptr;
    QLabel* count = nullptr;
    QLineEdit* filter = nullptr;
    explicit PageRig(Classifier classify) {
        browser.stations = []() -> StationList& { return fixture().list; };
        browser.setDataFileChanged = [] {};
        browser.classify = std::move(classify);
        browser.translateCabel = cabel;
        browser.translate = [](const QString& s) { return s; };
        browser.strAll = [] { return QStringLiteral("Alle Sender"); };
        browser.strFavorit = [] { return QStringLiteral("Meine Favoriten"); };
        browser.workingLanguage = [] { return QStringLiteral("de"); };
        page = std::make_unique<CategoryPage>(Category::TV, &browser);
        page->resize(900, 560);
        page->show();
        table = page->findChild<QTableView*>(QStringLiteral("lvStations_TV"));
        count = page->findChild<QLabel*>(QStringLiteral("labStations_TV_Count"));
        filter = page->findChild<QLineEdit*>(QStringLiteral("edFilter_TV"));
        QApplication::processEvents();
    }
    void paint() {
        table->viewport()->repaint();
        count->repaint();
    }
};

// One keystroke seen by the user: the filter field's change rebuilds the rows and the table paints them.
void keystrokeShown(benchmark::State& state, Classifier classify) {
    PageRig rig(std::move(classify));
    rig.page->ShowCountries();
    qsizetype i = 0;
    for (auto _ : state) {
        rig.filter->setText(kTyping[i++ % kTyping.size()]);
        rig.paint();
    }
    state.counters["rows_last"] = double(rig.page->model()->rowCount());
}

void BM_KeystrokeShownInTable(benchmark::State& state) {
    keystrokeShown(state, realClassify);
}
void BM_KeystrokeShownInTable_AllEntriesInCategory(benchmark::State& state) {
    keystrokeShown(state, everythingTV);
}

// Only the table's part: the model takes prepared rows and the view paints them.
void BM_TableShowsRows_AllEntriesInCategory(benchmark::State& state) {
    PageRig rig(everythingTV);
    Fixture& f = fixture();
    const auto index = rig.browser.index();
    std::vector<std::vector<StationRow>> prepared;
    for (const QString& filter : kTyping)
        prepared.push_back(buildStationRows(*index, f.list, Category::TV, f.texts.all, filter, f.texts));
    qsizetype i = 0;
    for (auto _ : state) {
        rig.page->model()->setRows(index, prepared[std::size_t(i++ % kTyping.size())]);
        rig.paint();
    }
}

// Opening a category page: the country box refilled, the first item chosen, all its entries listed and
// painted. "warm": the catalogue index already built (the page was opened before or at start-up).
void openPage(benchmark::State& state, Classifier classify, bool cold) {
    PageRig rig(std::move(classify));
    for (auto _ : state) {
        if (cold)
            rig.browser.invalidateIndex();
        rig.page->clearFilterQuietly();
        rig.page->ShowCountries();
        rig.paint();
    }
    state.counters["countries"] = double(rig.page->countryCount());
    state.counters["rows"] = double(rig.page->model()->rowCount());
}

void BM_OpenCategoryPage_Warm(benchmark::State& state) {
    openPage(state, realClassify, false);
}
void BM_OpenCategoryPage_Warm_AllEntriesInCategory(benchmark::State& state) {
    openPage(state, everythingTV, false);
}
void BM_OpenCategoryPage_Cold(benchmark::State& state) {
    openPage(state, realClassify, true);
}

// Resident memory of this process in MB.
double residentMB() {
    return double(test::residentKb()) / 1024.0;
}

// The start-up sequence of the main window against the project's own service on a free port, in a
// fresh home folder (first installation: the catalogue is downloaded) and again with that catalogue
// (the service answers 304), to AppStarted. Memory is this process's resident size after the last start-up.
void BM_StartUpToAppStarted(benchmark::State& state) {
    test::ServiceProcess service;
    if (!bench::startService(service, state))
        return;

    bench::WindowEnvironment environment;
    // Requests on the worker thread (the program), or at once on the UI thread as they ran before the
    // worker existed (the comparison).
    CurlHttpClient curl;
    InlineHttpRequester inlineRequests(curl);
    HttpWorker worker(std::make_unique<CurlHttpClient>());
    HttpRequester& http = state.range(1) == 0 ? static_cast<HttpRequester&>(inlineRequests) : worker;
    const bool firstInstallation = state.range(0) == 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstInstallation)
            QDir(environment.home() + QStringLiteral("/Lumaro Mac")).removeRecursively();
        ApplicationEnvironment env = environment.make(http);
        state.ResumeTiming();
        auto program = std::make_unique<Application>(std::move(env));
        TfrmMain& window = program->mainWindow();
        // The start-up runs in the event loop; AppStarted (or the end of the program) stops it.
        ok = bench::startUp(window) && ok;
        window.show();
        QApplication::processEvents();
        state.PauseTiming();
        bench::shutDown(window);
        program.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("start-up failed");
    state.counters["rss_MB"] = residentMB();
}

} // namespace

// Args: {0 first installation | 1 catalogue present, 0 requests inline | 1 on the worker}.
BENCHMARK(BM_StartUpToAppStarted)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_KeystrokeRebuildsRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeRebuildsRows_AllEntriesInCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyFilterRows_AllEntriesInCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeShownInTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeShownInTable_AllEntriesInCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableShowsRows_AllEntriesInCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCategoryPage_Warm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCategoryPage_Warm_AllEntriesInCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCategoryPage_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueIndexBuild)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runWindowBenchmarks(argc, argv);
}
