#pragma once

#include "app/Application.h"
#include "app/frmmMain.h"
#include "catalogue/Classification.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "service/HttpWorker.h"
#include "settings/BuildSettings.h"
#include "support/Fakes.h"
#include "support/GuiTestHelpers.h"
#include "support/ServiceProcess.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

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
};

// Runs the start-up to its end: true when it completed, false when it ended the program.
inline bool startUp(TfrmMain& w, int timeoutMs = 30000) {
    w.FormCreate();
    waitFor([&] { return w.AppStarted() || w.terminateRequested(); }, timeoutMs);
    return w.AppStarted();
}

} // namespace lumaro::test
