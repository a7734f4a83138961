#pragma once

// The set-up shared by the benchmarks of the main window: the project's own service, a temporary home, the
// shared test doubles, the system clock and requests on the worker thread.
#include "app/Application.h"
#include "app/frmmMain.h"
#include "common/Clock.h"
#include "service/HttpWorker.h"
#include "support/Fakes.h"
#include "support/ServiceProcess.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace lumaro::bench {

// Runs the benchmarks named on the command line in a widget application on the offscreen platform (unless
// QT_QPA_PLATFORM chooses another), with the web engine's sandbox off when running as root.
int runWindowBenchmarks(int argc, char** argv);

// Starts the service and points the program's build settings at it; false (and the benchmark skipped) when
// it did not start.
bool startService(test::ServiceProcess& service, benchmark::State& state);

// What a main window takes from outside in a benchmark: a temporary home, the shared fakes and the system
// clock. Environments are made after startService: they read the build settings.
class WindowEnvironment {
public:
    WindowEnvironment() = default;
    WindowEnvironment(const WindowEnvironment&) = delete;
    WindowEnvironment& operator=(const WindowEnvironment&) = delete;

    QString home() const { return m_home.path(); }
    test::ScriptedDialogs& dialogs() { return m_dialogs; }
    ApplicationEnvironment make(HttpRequester& http);

private:
    QTemporaryDir m_home;
    test::ScriptedDialogs m_dialogs;
    test::RecordingUrlOpener m_opener;
    SystemClock m_clock;
};

// Runs the window's start-up in the event loop until it completes or the program ends; true when it started.
bool startUp(TfrmMain& window);
// The shutdown, returning when it is over.
void shutDown(TfrmMain& window);

// The main window started against the service, shown, with the TV page open. Shut down on destruction.
class MainWindowRig {
public:
    MainWindowRig() = default;
    ~MainWindowRig();
    MainWindowRig(const MainWindowRig&) = delete;
    MainWindowRig& operator=(const MainWindowRig&) = delete;

    // False (and the benchmark skipped with the reason) when the service or the start-up failed.
    bool start(benchmark::State& state);
    TfrmMain& window() { return m_app->mainWindow(); }
    const test::ServiceProcess& service() const { return m_service; }
    test::ScriptedDialogs& dialogs() { return m_environment.dialogs(); }

private:
    test::ServiceProcess m_service;
    WindowEnvironment m_environment;
    std::unique_ptr<HttpWorker> m_http;
    std::unique_ptr<Application> m_app;
};

} // namespace lumaro::bench
