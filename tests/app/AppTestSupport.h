/*
 * Supplies the doubles a main window test runs with: ScriptedDialogs records every message box and
 * answers confirm from a queue, RecordingUrlOpener collects addresses, and WindowRig owns both
 * together with a shiftable tick source and a CurlHttpClient. make() puts raw pointers to these
 * members into a new TfrmMain's environment, so the rig must outlive the window. The home and
 * application-support paths lie in the rig's temporary folder, which is removed with the rig.
 */
#pragma once

#include "app/frmmMain.h"
#include "catalogue/Classification.h"
#include "common/Dialogs.h"
#include "common/TickSource.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "settings/BuildSettings.h"
#include "support/GuiTestHelpers.h"
#include "support/ServiceProcess.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace lumaro::testing {

// Message boxes answered by the test: every text is recorded, questions take the queued answers
// (No when none is left).
class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString kind, text;
    };
    std::vector<Message> messages;
    // Consumed front first by confirm; a test fills it before the window asks.
    std::deque<bool> answers;

    void showError(const QString& text) override { messages.push_back({"error", text}); }
    void showInformation(const QString& text) override { messages.push_back({"information", text}); }
    bool confirm(const QString& text) override {
        messages.push_back({"confirm", text});
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

class RecordingUrlOpener final : public UrlOpener {
public:
    QStringList opened;
    // Records instead of opening and always reports success, so the window never sees a failed
    // open.
    bool OpenURL(const QString& address) override {
        opened << address;
        return true;
    }
};

using test::ShiftableTicks;

using test::ServiceProcess;
using test::useService;

// A main window with its own home folder, answered dialogs and a real HTTP client.
struct WindowRig {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    RecordingUrlOpener opener;
    ShiftableTicks ticks;
    CurlHttpClient http;
    // Declared after the doubles, so it is destroyed first, while the members its environment
    // points to still exist.
    std::unique_ptr<TfrmMain> window;
    int quitRequests = 0;

    FileLocations locations() const {
        FileLocations l;
        l.executablePath = QStringLiteral(LUMARO_PROGRAM_DIR) + QStringLiteral("/LumaroMac");
        l.home = dir.path() + QStringLiteral("/home");
        l.appSupport = dir.path() + QStringLiteral("/home/.local/share");
        return l;
    }

    TfrmMain& make(QStringList languages = {QStringLiteral("de-DE")}) {
        // Only the home folder is created here; the appSupport path beneath it is not.
        QDir().mkpath(dir.path() + QStringLiteral("/home"));
        MainWindowEnvironment env;
        env.locations = locations();
        // The lambda holds its own copy of the list, so it stays valid after make returns.
        env.preferredLanguages = [languages] { return languages; };
        env.dialogs = &dialogs;
        env.urlOpener = &opener;
        env.ticks = &ticks;
        env.http = &http;
        env.quitApplication = [this] { ++quitRequests; };
        window = std::make_unique<TfrmMain>(std::move(env));
        return *window;
    }
};

} // namespace lumaro::testing
