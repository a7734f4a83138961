#pragma once

#include "app/frmmMain.h"
#include "catalogue/Classification.h"
#include "common/Dialogs.h"
#include "common/TickSource.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "settings/BuildSettings.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

#include <unistd.h>

namespace lumaro::testing {

// Message boxes answered by the test: every text is recorded, questions take the queued answers
// (No when none is left).
class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString kind, text;
    };
    std::vector<Message> messages;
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
    void OpenURL(const QString& address) override { opened << address; }
};

// The system clock plus an offset the test can move forward (to make a session check due).
class ShiftableTicks final : public TickSource {
public:
    quint32 offset = 0;
    quint32 ticks() const override { return real.ticks() + offset; }

private:
    SystemTickSource real;
};

// lumaro-webservice on a free port, for the lifetime of the object.
class ServiceProcess {
public:
    explicit ServiceProcess(const QStringList& options = {}) {
        process.setProgram(QStringLiteral(LUMARO_WEBSERVICE));
        process.setArguments(QStringList{"--port", "0"} + options);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        if (!process.waitForStarted(10000))
            return;
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const QString first = QString::fromUtf8(process.readLine()).trimmed();
        if (first.startsWith(QLatin1String("listening on ")))
            url = first.mid(13);
    }
    ~ServiceProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(2000);
        }
    }
    bool ok() const { return url.startsWith(QLatin1String("http://")) && url.endsWith(QLatin1Char('/')); }
    QString hostPort() const {
        QString h = url.mid(7);
        h.chop(1);
        return h;
    }

    QProcess process;
    QString url;
};

// Points the program's build settings at a running service.
inline void useService(const ServiceProcess& service) {
    qputenv("LUMARO_SCRIPTS_URL", service.url.toUtf8());
    qputenv("LUMARO_APP_HOST", service.hostPort().toUtf8());
    BuildSettings::reload();
    resetClassificationMarkers();
}

// A main window with its own home folder, answered dialogs and a real HTTP client.
struct WindowRig {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    RecordingUrlOpener opener;
    ShiftableTicks ticks;
    CurlHttpClient http;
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
        QDir().mkpath(dir.path() + QStringLiteral("/home"));
        MainWindowEnvironment env;
        env.locations = locations();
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
