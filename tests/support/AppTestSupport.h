#pragma once

#include "app/Application.h"
#include "app/frmmMain.h"
#include "catalogue/Classification.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "playback/PlaybackSequence.h"
#include "service/HttpWorker.h"
#include "settings/BuildSettings.h"
#include "support/Fakes.h"
#include "support/GuiTestHelpers.h"
#include "support/ServiceProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace lumaro::test {

// A main window with its own home folder, answered dialogs and a real HTTP client.
struct WindowRig {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    RecordingUrlOpener opener;
    ManualClock clock{ManualClock::Mode::Running};
    HttpWorker http{std::make_unique<CurlHttpClient>()};
    std::unique_ptr<Application> app;
    TfrmMain* window = nullptr;
    int quitRequests = 0;

    FileLocations locations() const {
        FileLocations l;
        l.executablePath = QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/LumaroMac");
        l.home = dir.path() + QStringLiteral("/home");
        l.appSupport = dir.path() + QStringLiteral("/home/.local/share");
        return l;
    }

    TfrmMain& make(QStringList languages = {QStringLiteral("de-DE")}) {
        QDir().mkpath(dir.path() + QStringLiteral("/home"));
        ApplicationEnvironment env;
        env.locations = locations();
        env.preferredLanguages = [languages] { return languages; };
        env.dialogs = &dialogs;
        env.urlOpener = &opener;
        env.clock = &clock;
        env.http = &http;
        env.quitApplication = [this] { ++quitRequests; };
        app = std::make_unique<Application>(std::move(env));
        window = &app->mainWindow();
        return *window;
    }

    // Right after a play (double-click, Enter, a menu): its wait page's pause is over on the window's clock,
    // so the entry follows as soon as the wait page has loaded. Tests of the pause itself leave it.
    void passWaitPagePause() { clock.advance(PlaybackSequence::kWaitPageMs); }
};

// A web service of its own, the program's requests pointed at it, and a main window made against it. The
// window goes before the service.
struct ServiceWindow {
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<WindowRig> rig;

    // Starts the service and makes the window (not started up), each in place of one made before; false when
    // the service did not start.
    bool makeWithService(QStringList languages = {QStringLiteral("de-DE")},
                         const QStringList& serviceOptions = {}) {
        rig.reset();
        service = std::make_unique<ServiceProcess>(serviceOptions);
        if (!service->started())
            return false;
        useService(*service);
        rig = std::make_unique<WindowRig>();
        rig->make(std::move(languages));
        return true;
    }
};

// Runs the start-up to its end: true when it completed, false when it ended the program (or did neither
// within timeoutMs). The window's signals tell either end.
inline bool startUp(TfrmMain& w, int timeoutMs = 30000) {
    QEventLoop loop;
    QObject::connect(&w, &TfrmMain::started, &loop, &QEventLoop::quit);
    QObject::connect(&w, &TfrmMain::terminating, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    w.FormCreate();
    if (!w.AppStarted() && !w.terminateRequested())
        loop.exec();
    return w.AppStarted();
}

} // namespace lumaro::test
