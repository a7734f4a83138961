#pragma once

#include "platform/CurlHttpClient.h"
#include "service/ServerSession.h"
#include "support/Fakes.h"
#include "support/ServiceProcess.h"
#include "support/SystemProbes.h"

#include <optional>

#include <QMap>

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumaro::test {

// The real HTTP client with its record, and the session's requester over it: every request runs at once.
class SessionHttp final : public RecordingHttpClient {
public:
    SessionHttp() : RecordingHttpClient([] { return std::make_unique<CurlHttpClient>(); }) {}
    InlineHttpRequester requester{*this};
};

// Settings files as maps "section/name" -> value.
struct SettingsMaps {
    QMap<QString, QString> global;
    QMap<QString, QString> local;
};

// Session services over the shared fakes; texts are "translated" to "<form>text" so tests see that
// they passed through the translation.
inline SessionServices makeServices(SessionHttp& http, ScriptedDialogs& dialogs, RecordingUrlOpener& opener,
                                    ManualClock& clock, SettingsMaps& settings,
                                    QString language = QStringLiteral("de")) {
    SessionServices s;
    s.http = &http.requester;
    s.dialogs = &dialogs;
    s.urlOpener = &opener;
    s.clock = &clock;
    s.workingLanguage = [language] { return language; };
    s.translate = [](const QString& form, const QString& text) { return u'<' + form + u'>' + text; };
    s.readGlobal = [&settings](const QString& section, const QString& name) {
        return settings.global.value(section + u'/' + name);
    };
    s.writeGlobal = [&settings](const QString& section, const QString& name, const QString& value) {
        settings.global[section + u'/' + name] = value;
    };
    s.writeLocal = [&settings](const QString& section, const QString& name, const QString& value) {
        settings.local[section + u'/' + name] = value;
    };
    return s;
}

// What a session runs over in a test: the real HTTP client with its record, message boxes, the system
// browser, the clock and both settings files.
struct SessionFakes {
    SessionServices services(const QString& language = QStringLiteral("de")) {
        return makeServices(http, dialogs, opener, clock, settings, language);
    }

    SessionHttp http;
    ScriptedDialogs dialogs;
    RecordingUrlOpener opener;
    ManualClock clock;
    SettingsMaps settings;
};

// A session's operations with their continuation's result (the inline requester answers at once).
template <typename T, typename Start>
T resultOf(Start start) {
    std::optional<T> result;
    start([&](T value) { result = value; });
    EXPECT_TRUE(result.has_value()) << "the continuation did not run";
    return result.value_or(T{});
}
inline ServerSession::LoginResult loginResult(ServerSession& s) {
    return resultOf<ServerSession::LoginResult>([&](auto done) { s.Login(done); });
}
inline bool isSIDAlive(ServerSession& s, bool silent) {
    return resultOf<bool>([&](auto done) { s.IsSIDAlive(silent, done); });
}
inline bool keepAliveTick(ServerSession& s) {
    return resultOf<bool>([&](auto done) { s.KeepAliveTimerTick(done); });
}
inline ServerSession::UpdateCheck checkUpdates(ServerSession& s, bool silent,
                                               std::function<void(bool)> splash = {}) {
    return resultOf<ServerSession::UpdateCheck>([&](auto done) { s.CheckUpdates(silent, done, splash); });
}
inline QString sendToAPIServer(ServerSession& s, const QString& command, const QString& data,
                               bool encrypted) {
    return resultOf<QString>([&](auto done) { s.SendToAPIServer(command, data, encrypted, done); });
}
inline void runToEnd(const std::function<void(std::function<void()>)>& start) {
    bool done = false;
    start([&] { done = true; });
    EXPECT_TRUE(done) << "the continuation did not run";
}
inline void requestServerList(ServerSession& s) {
    runToEnd([&](auto done) { s.RequestServerList(done); });
}
inline void startSession(ServerSession& s) {
    runToEnd([&](auto done) { s.StartSession(done); });
}
inline void logout(ServerSession& s) {
    runToEnd([&](auto done) { s.Logout(done); });
}

// A session configuration pointing at base for both the scripts server and the application host.
inline SessionConfig configFor(const QString& base) {
    SessionConfig c = SessionConfig::fromBuildSettings();
    c.scriptsServer = base;
    c.appHostBase = base;
    return c;
}

// A test of a session against the project's web service, which the test starts with the options it needs.
class ServiceSessionTest : public ::testing::Test, protected SessionFakes {
protected:
    ~ServiceSessionTest() override {
        // The client closes its connections before the service stops, so that it stops at once.
        session.reset();
        http.reconnect();
        service.reset();
    }
    // Starts the service and `session`, pointed at config or, when config names no server, at the service.
    void startService(const QStringList& options = {}, SessionConfig config = {}) {
        http.reconnect();
        service = std::make_unique<ServiceProcess>(options);
        ASSERT_TRUE(service->started()) << service->error().toStdString();
        if (config.scriptsServer.isEmpty())
            config = configFor(service->baseUrl());
        session = std::make_unique<ServerSession>(services(), config);
    }

    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ServerSession> session;
};

} // namespace lumaro::test
