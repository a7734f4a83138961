// The whole program's start-up as a person sees it: process start until the TV list is painted after a
// click on "Fernsehen", against the project's own service, on synthetic catalogues of 65,534 and 1,000
// entries, with the time split by stage and the process tree's memory at the list. Each run is a new
// LumaroMac process (LUMARO_STARTUP_PROFILE makes it mark its stages and click the button); runs of the
// sizes are interleaved. The display is the environment's: DISPLAY (e.g. under xvfb-run), else offscreen.
//
//   bench_startup [--runs N] [--entries A,B,...] [--all] [--program PATH]...
//
// --all opens the other three categories after the list too and adds the memory after all four.
// --program (repeatable) compares builds: their runs are interleaved too; default: this build's LumaroMac.
// --hold MS keeps each program running that long after its last mark (to look at the screen).
// --stream adds the service's live HLS demo channel to the catalogue, plays it a second after the list and
// adds the memory while it plays (in the native stream engine).
#include "catalogue/CatalogueGenerator.h"
#include "catalogue/StationCatalogue.h"
#include "support/ServiceProcess.h"
#include "support/TreeMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace lumaro;
using namespace lumaro::bench;

namespace {

// Microseconds on the monotonic clock; the third field of each profile mark is subtracted from a
// value taken here, so the marks are read as microseconds on this same clock.
qint64 monotonicUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345,678,901 ns give 12,000,000 + 345,678 = 12,345,678 µs; the
    // sub-microsecond rest is dropped.
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Takes the values by copy so sorting leaves the caller's order alone; an empty list gives 0.
// Three values 3, 1, 2 give 2; four values 4, 1, 3, 2 give the mean of the middle pair, (2 + 3) /
// 2 = 2.5.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A home folder with a generated catalogue of `entries` entries, newer than the service's.
struct Home {
    QTemporaryDir dir;
    int entries = 0;
    // Returns false if the temporary folder or either subfolder cannot be made, or if saving the
    // catalogue fails; main then stops with an error before any run.
    bool prepare(int count, const QString& streamAddress) {
        entries = count;
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Lumaro Mac")) ||
            !QDir(dir.path()).mkpath(QStringLiteral("run")))
            return false;
        // The runtime folder is handed to the program as XDG_RUNTIME_DIR, which the XDG base
        // directory rules expect to be accessible to its owner only.
        QFile::setPermissions(dir.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString file = dir.path() + QStringLiteral("/Lumaro Mac/lumaro.dat");
        StationCatalogue catalogue(file);
        catalogue.seedRandom(7);
        catalogue.stations() = generateCatalogue(count, 7);
        // Only with --stream: main passes an empty address otherwise, and the catalogue is saved
        // as generated.
        if (!streamAddress.isEmpty()) {
            REntries e = emptyEntry();
            setFieldText(e.Klasse, u"TV");
            setFieldText(e.Kategorie, u"TV - Streams");
            setFieldText(e.Sendername, u"Demo Live HLS");
            setFieldText(e.Adress, streamAddress);
            e.MediaTyp = 3;
            e.SystemFlag = 1;
            // A full catalogue gets its last entry replaced instead of growing, so at the default
            // maximum size the count stays at the maximum, while the 1,000-entry home grows to
            // 1,001.
            if (int(catalogue.stations().size()) >= kMaxCatalogueEntries)
                catalogue.stations().set(catalogue.stations().size() - 1, e);
            else
                catalogue.stations().push_back(e);
        }
        return catalogue.saveTo(file);
    }
};

// One start of one program: the stage marks, the tree's unique memory in KiB at the moments named
// below, and whether the last expected mark arrived.
struct Run {
    std::map<QString, double> ms; // stage -> ms after the process was started
    qint64 atListKb = 0;
    // Taken 1.5 s after the list-shown mark, together with processes and softwareGl.
    qint64 settledKb = 0;
    // Filled only with --all, 3 s after the all-opened mark; it stays 0 otherwise, as do the
    // stream fields without --stream.
    qint64 allOpenedKb = 0;
    int processes = 0;
    int allOpenedProcesses = 0;
    qint64 streamKb = 0;
    int streamProcesses = 0;
    bool softwareGl = false;  // Mesa's software OpenGL (LLVM) loaded by some process of the tree
    bool mediaAtList = false; // the stream engine's library (libmpv) mapped when the list is shown
    // Set only when the last expected mark was seen; otherwise error says which mark was missing.
    bool ok = false;
    QString error;
};

// Set from --hold and --stream in main and read by every runOnce call.
int g_holdMs = 0;
bool g_stream = false;

// Starts the program once in the given home, collects its marks from standard error until the last
// expected mark, 60 s or the program's exit, samples memory, then stops it.
Run runOnce(const QString& executable, const Home& home, bool all) {
    Run run;
    QProcess program;
    program.setProgram(executable);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString h = home.dir.path();
    // HOME and all XDG folders point into the temporary home, so the program finds the prepared
    // catalogue and keeps its settings and caches there rather than in the real user's folders.
    env.insert(QStringLiteral("HOME"), h);
    env.insert(QStringLiteral("XDG_DATA_HOME"), h + QStringLiteral("/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), h + QStringLiteral("/run"));
    // Offscreen only when neither a platform nor an X display is given, so a DISPLAY set by
    // xvfb-run is used as is.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    // --all takes precedence over --stream, and the plain case asks for the TV list only.
    env.insert(QStringLiteral("LUMARO_STARTUP_PROFILE"), all        ? QStringLiteral("all")
                                                         : g_stream ? QStringLiteral("stream")
                                                                    : QStringLiteral("tv"));
    program.setProcessEnvironment(env);
    // Standard output goes to the null device; the marks are read from standard error only.
    program.setStandardOutputFile(QProcess::nullDevice());

    // The mark that ends the wait, matching the profile chosen above.
    const QString last = all        ? QStringLiteral("all-opened")
                         : g_stream ? QStringLiteral("stream-playing")
                                    : QStringLiteral("list-shown");
    // Taken just before start, so every stage time includes creating the process.
    const qint64 started = monotonicUs();
    program.start();
    QElapsedTimer timer;
    timer.start();
    QByteArray pending;
    bool done = false;
    // waitForReadyRead waits at most 50 ms, so the timeout and the process state are checked even
    // while the program prints nothing.
    while (!done && timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(50);
        pending += program.readAllStandardError();
        // Partial lines stay in pending until their newline arrives, so a mark split across two
        // reads is parsed whole.
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            const QList<QByteArray> f = line.split(' ');
            if (qEnvironmentVariableIsSet("BENCH_STARTUP_VERBOSE"))
                std::fprintf(stderr, "%s\n", line.constData());
            // A mark is exactly three space-separated fields, "lumaro-profile <stage> <µs>"; any
            // other output is skipped.
            if (f.size() != 3 || f[0] != "lumaro-profile")
                continue;
            const QString stage = QString::fromLatin1(f[1]);
            // Example: started at 10,000,000 µs and a mark at 10,850,000 give 850.0 ms; a stage
            // marked twice keeps the later time.
            run.ms[stage] = double(f[2].toLongLong() - started) / 1000.0;
            if (stage == QStringLiteral("list-shown")) {
                // What the tree holds when the list is shown, and once the page's own start (its web
                // view) has settled.
                run.atListKb = treeMemory(program.processId()).uniqueKb;
                run.mediaAtList = treeMaps(program.processId(), "libmpv");
                // Reading stops during this pause; marks printed meanwhile wait in the pipe and
                // keep the times the program wrote into them.
                QThread::msleep(1500);
                const TreeMemory m = treeMemory(program.processId());
                run.settledKb = m.uniqueKb;
                run.processes = m.processes;
                run.softwareGl = treeMaps(program.processId(), "libLLVM");
            }
            if (stage == last)
                done = true;
        }
    }
    // These samples and the hold happen only after a complete run; a failed one is stopped at
    // once.
    if (done && g_stream) {
        QThread::msleep(5000);
        const TreeMemory m = treeMemory(program.processId());
        run.streamKb = m.uniqueKb;
        run.streamProcesses = m.processes;
    }
    if (done && all) {
        QThread::msleep(3000);
        const TreeMemory m = treeMemory(program.processId());
        run.allOpenedKb = m.uniqueKb;
        run.allOpenedProcesses = m.processes;
    }
    if (done && g_holdMs > 0)
        QThread::msleep(unsigned(g_holdMs));
    run.ok = done;
    // The state number shows whether the program had exited (0, NotRunning) or was still running,
    // and the last 400 bytes of unparsed output show what it printed last.
    if (!done)
        run.error = QStringLiteral("no \"%1\" mark (state %2): %3")
                        .arg(last)
                        .arg(int(program.state()))
                        .arg(QString::fromLocal8Bit(pending.right(400)));
    // Asks the program to quit first and kills it only if it is still running after 15 s.
    program.terminate();
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Defaults: seven runs of each program on a full-size and a 1,000-entry catalogue.
    int runs = 7;
    bool all = false;
    std::vector<int> sizes{kMaxCatalogueEntries, 1000};
    QStringList programs;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option missing its value, and any unknown argument, is ignored; a --runs value below
        // 1 or not a number becomes 1.
        if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == u"--entries" && i + 1 < args.size()) {
            sizes.clear();
            for (const QString& s : args[++i].split(u','))
                sizes.push_back(std::clamp(s.toInt(), 2, kMaxCatalogueEntries));
        } else if (args[i] == u"--all")
            all = true;
        else if (args[i] == u"--stream")
            g_stream = true;
        else if (args[i] == u"--hold" && i + 1 < args.size())
            g_holdMs = args[++i].toInt();
        else if (args[i] == u"--program" && i + 1 < args.size())
            programs << args[++i];
    }
    if (programs.isEmpty())
        programs << QStringLiteral(LUMARO_BINARY_DIR "/bin/LumaroMac");

    // The service's catalogue is dated 2020-01-01, older than the prepared ones, so the update
    // check at start has nothing newer to deliver.
    test::ServiceProcess service({QStringLiteral("--catalogue-date"), QStringLiteral("2020-01-01")});
    if (!service.started()) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(service.error()));
        return 1;
    }
    test::useService(service);

    // One home per size, made before any run and shared by all programs and runs of that size; the
    // folders are removed when main returns.
    std::vector<std::unique_ptr<Home>> homes;
    for (int n : sizes) {
        homes.push_back(std::make_unique<Home>());
        const QString streamAddress =
            g_stream ? QStringLiteral("http://stream2.lumaro.localhost:%1/streams/live/index.m3u8")
                           .arg(service.port())
                     : QString();
        if (!homes.back()->prepare(n, streamAddress)) {
            std::fprintf(stderr, "bench_startup: cannot prepare a home with %d entries\n", n);
            return 1;
        }
    }
    // The first three fields of /proc/loadavg, or empty where that file cannot be read; printed
    // before and after to show how busy the machine was.
    const auto loadAverage = [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2) : QString();
    };
    const QString loadBefore = loadAverage();
    // results[program * sizes + size]
    std::vector<std::vector<Run>> results(sizes.size() * std::size_t(programs.size()));
    // Sizes and programs vary fastest, so a slow spell of the machine spreads over all of them
    // instead of hitting one.
    for (int r = 0; r < runs; ++r)
        for (std::size_t s = 0; s < sizes.size(); ++s)
            for (qsizetype p = 0; p < programs.size(); ++p) {
                Run run = runOnce(programs[p], *homes[s], all);
                if (!run.ok)
                    std::fprintf(stderr, "bench_startup: %s, %d entries, run %d: %s\n",
                                 qPrintable(programs[p]), sizes[s], r + 1, qPrintable(run.error));
                // Failed runs are kept too and filtered out when reporting, so the count of
                // complete runs can be printed.
                results[std::size_t(p) * sizes.size() + s].push_back(std::move(run));
            }

    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("platform: %s\n", qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                                      ? qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM"))
                                      : (qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen"));
    for (std::size_t k = 0; k < results.size(); ++k) {
        // k / sizes gives the program and k % sizes the size, reversing the index above.
        const std::size_t s = k % sizes.size();
        std::vector<Run> ok;
        for (const Run& run : results[k])
            if (run.ok)
                ok.push_back(run);
        std::printf("\n== %s, %d entries: %zu of %d runs complete\n",
                    qPrintable(programs[qsizetype(k / sizes.size())]), sizes[s], ok.size(), runs);
        if (ok.empty())
            continue;
        // Stages in the order of their median time.
        std::map<QString, std::vector<double>> byStage;
        // A stage's median comes from the complete runs that marked it, so a stage missing from
        // some runs still gets a line.
        for (const Run& run : ok)
            for (const auto& [stage, ms] : run.ms)
                byStage[stage].push_back(ms);
        std::vector<std::pair<double, QString>> order;
        for (const auto& [stage, times] : byStage)
            order.push_back({median(times), stage});
        // Sorting the (median, name) pairs orders stages by median time, ties by name.
        std::sort(order.begin(), order.end());
        std::printf("%-20s %10s %10s\n", "stage", "median ms", "step ms");
        // Step ms is the gap to the line above; the first stage's step is its time since process
        // start.
        double previous = 0;
        for (const auto& [ms, stage] : order) {
            std::printf("%-20s %10.1f %10.1f\n", qPrintable(stage), ms, ms - previous);
            previous = ms;
        }
        std::vector<double> list, atList, settled, allOpened, streaming;
        for (const Run& run : ok) {
            list.push_back(run.ms.at(QStringLiteral("list-shown")));
            atList.push_back(double(run.atListKb) / 1024.0);
            settled.push_back(double(run.settledKb) / 1024.0);
            allOpened.push_back(double(run.allOpenedKb) / 1024.0);
            streaming.push_back(double(run.streamKb) / 1024.0);
        }
        // ok has at least one run here, so the minimum and maximum dereferences always have an
        // element.
        std::printf("list shown: median %.1f ms, min %.1f, max %.1f\n", median(list),
                    *std::min_element(list.begin(), list.end()), *std::max_element(list.begin(), list.end()));
        // The library and process counts are not medians: they come from the last complete run.
        std::printf("tree unique memory when the list is shown: median %.1f MB (libmpv %s)\n", median(atList),
                    ok.back().mediaAtList ? "mapped" : "not mapped");
        std::printf("tree unique memory 1.5 s later: median %.1f MB (%d processes, LLVM %s)\n",
                    median(settled), ok.back().processes, ok.back().softwareGl ? "loaded" : "not loaded");
        if (g_stream)
            std::printf("tree unique memory while a stream plays (5 s after it started): median %.1f MB (%d "
                        "processes)\n",
                        median(streaming), ok.back().streamProcesses);
        if (all)
            std::printf("tree unique memory after all four categories: median %.1f MB (%d processes)\n",
                        median(allOpened), ok.back().allOpenedProcesses);
    }
    return 0;
}
