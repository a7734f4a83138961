// A program start's round trips with the web service (server list, login, home country, catalogue update
// check answered 304), against the project's own service on the loopback interface. Target: under 50 ms
// in total.

#include "catalogue/CatalogueUpdate.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "platform/ZipArchiveReader.h"
#include "service/ServerSession.h"
#include "support/Fakes.h"
#include "support/ServiceProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace lumaro;

namespace {

// The service, started once for the whole run on a free port.
test::ServiceProcess* service = nullptr;

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_StartUpRoundTrips(benchmark::State& state) {
    if (!service->started()) {
        state.SkipWithError(qPrintable(service->error()));
        return;
    }
    QTemporaryDir home;
    const QString dataFile = home.filePath(QStringLiteral("lumaro.dat"));
    {
        QFile f(dataFile);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(2 * 576, '\0')); // a catalogue newer than the service's: the check answers 304
    }
    QMap<QString, QString> global, local;
    test::ScriptedDialogs dialogs;
    test::RecordingUrlOpener opener;
    SystemClock clock;
    ZipArchiveReader archive;
    SessionConfig config = SessionConfig::fromBuildSettings();
    config.scriptsServer = service->baseUrl();
    config.appHostBase = service->baseUrl();

    double serverList = 0, login = 0, homeCountry = 0, update = 0;
    for (auto _ : state) {
        // A fresh client per start: the first request opens the connection, as at a real start.
        CurlHttpClient http;
        InlineHttpRequester requester(http);
        SessionServices s;
        s.http = &requester;
        s.dialogs = &dialogs;
        s.urlOpener = &opener;
        s.clock = &clock;
        s.workingLanguage = [] { return QStringLiteral("de"); };
        s.readGlobal = [&](const QString& a, const QString& b) { return global.value(a + u'/' + b); };
        s.writeGlobal = [&](const QString& a, const QString& b, const QString& v) {
            global[a + u'/' + b] = v;
        };
        s.writeLocal = [&](const QString& a, const QString& b, const QString& v) { local[a + u'/' + b] = v; };
        ServerSession session(std::move(s), config);
        session.SetHTTPAgent();

        auto t = std::chrono::steady_clock::now();
        session.RequestServerList({});
        serverList += msSince(t);
        t = std::chrono::steady_clock::now();
        bool loggedIn = false;
        session.Login(
            [&](ServerSession::LoginResult r) { loggedIn = r == ServerSession::LoginResult::LoggedIn; });
        login += msSince(t);
        t = std::chrono::steady_clock::now();
        session.StartSession({});
        homeCountry += msSince(t);
        t = std::chrono::steady_clock::now();
        StationCatalogue catalogue(dataFile);
        const bool delivered = CheckDataUpdates(
            catalogue, http, archive, session.BuildScriptURL(QStringLiteral("lumaro_updatedatafile2")));
        update += msSince(t);

        if (!loggedIn || delivered || http.lastStatus() != 304) {
            state.SkipWithError("unexpected answer of the service");
            break;
        }
        state.PauseTiming();
        session.Logout({});
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["serverlist_ms"] = serverList / n;
        state.counters["login_ms"] = login / n;
        state.counters["homecountry_ms"] = homeCountry / n;
        state.counters["update304_ms"] = update / n;
        state.counters["total_ms"] = (serverList + login + homeCountry + update) / n;
    }
}
BENCHMARK(BM_StartUpRoundTrips)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The run logs in far more often than the service allows one client by default.
    test::ServiceProcess s({QStringLiteral("--login-rate"), QStringLiteral("0")});
    service = &s;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("start-up round trips: target under 50 ms in total\n");
    return 0;
}
