/*
 * Test helpers that connect a ServerSession to recorders and run its continuation-style operations
 * to the end before returning. RecordingHttpClient wraps a real CurlHttpClient and appends one
 * Request after each get or getToFile. Its InlineHttpRequester member is what makeServices hands
 * the session, so every request runs at once. RecordingDialogs and RecordingOpener capture what
 * the session shows or opens, and SettingsMaps backs the settings callbacks. makeServices keeps
 * references to all of these, so they must outlive the returned services; resultOf and runToEnd
 * rely on the continuation running inside the start call.
 */
#pragma once

#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "service/ServerSession.h"
#include "support/Fakes.h"

#include <optional>

#include <QMap>

#include <QStringList>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace lumaro::test {

// The real HTTP client, with a record of the requests made through it.
class RecordingHttpClient final : public HttpClient {
public:
    // One entry per finished request: the address, the If-Modified-Since value the client held
    // when it ran, and the status the client reported afterwards.
    struct Request {
        QString address;
        qint64 ifModifiedSince;
        int status;
    };

    void setUserAgent(const QString& agent) override { m_http->setUserAgent(agent); }
    QString userAgent() const override { return m_http->userAgent(); }
    // The values are also kept here because reconnect builds a new client and must give it the
    // same timeouts.
    void setTimeouts(int connectMs, int readMs) override {
        m_connectMs = connectMs;
        m_readMs = readMs;
        m_http->setTimeouts(connectMs, readMs);
    }
    void setIfModifiedSince(qint64 s) override { m_http->setIfModifiedSince(s); }
    qint64 ifModifiedSince() const override { return m_http->ifModifiedSince(); }
    QByteArray get(const QString& address) override {
        QByteArray body = m_http->get(address);
        // Recorded after the call returns, so lastStatus is the status of this request and not of
        // the one before.
        requests.push_back({address, m_http->ifModifiedSince(), m_http->lastStatus()});
        return body;
    }
    bool getToFile(const QString& address, const QString& path) override {
        const bool ok = m_http->getToFile(address, path);
        requests.push_back({address, m_http->ifModifiedSince(), m_http->lastStatus()});
        return ok;
    }
    int lastStatus() const override { return m_http->lastStatus(); }

    // Closes the open connections (a service that still has one open takes a second to stop).
    void reconnect() {
        // Replacing the unique_ptr destroys the old client. User agent, timeouts and
        // If-Modified-Since are copied over so later requests behave as before, and the recorded
        // requests are kept.
        auto fresh = std::make_unique<CurlHttpClient>();
        fresh->setUserAgent(m_http->userAgent());
        fresh->setTimeouts(m_connectMs, m_readMs);
        fresh->setIfModifiedSince(m_http->ifModifiedSince());
        m_http = std::move(fresh);
    }

    int connectMs() const { return m_connectMs; }
    int readMs() const { return m_readMs; }
    // Appended to by get and getToFile in call order; a failed getToFile is recorded too, with its
    // status.
    std::vector<Request> requests;
    // The session's requester: every request runs at once on this client.
    InlineHttpRequester requester{*this};

private:
    std::unique_ptr<CurlHttpClient> m_http = std::make_unique<CurlHttpClient>();
    // Only used by reconnect: if setTimeouts was never called, the fresh client gets 10000/10000
    // and not its own defaults.
    int m_connectMs = 10000;
    int m_readMs = 10000;
};

// Dialogs that record what they showed and answer questions from a list.
class RecordingDialogs final : public Dialogs {
public:
    void showError(const QString& text) override { shown << QStringLiteral("error: ") + text; }
    void showInformation(const QString& text) override { shown << QStringLiteral("information: ") + text; }
    bool confirm(const QString& text) override {
        shown << QStringLiteral("question: ") + text;
        // Answers are used front to back, one per question. Once the list is empty, every further
        // question gets false.
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QStringList shown;
    QList<bool> answers;
};

class RecordingOpener final : public UrlOpener {
public:
    // Always reports success, so the session sees every open as working; the addresses are kept in
    // call order.
    bool OpenURL(const QString& address) override {
        opened << address;
        return true;
    }
    QStringList opened;
};

// Settings files as maps "section/name" -> value.
struct SettingsMaps {
    // Keys join section and name with a slash, e.g. section "Settings" and name "Home" give
    // "Settings/Home". makeServices sets no reader for local, so tests inspect it directly.
    QMap<QString, QString> global;
    QMap<QString, QString> local;
};

// Session services over the recorders above; texts are "translated" to "<form>text" so tests see that
// they passed through the translation.
inline SessionServices makeServices(RecordingHttpClient& http, RecordingDialogs& dialogs,
                                    RecordingOpener& opener, ManualClock& clock, SettingsMaps& settings,
                                    QString language = QStringLiteral("de")) {
    SessionServices s;
    s.http = &http.requester;
    s.dialogs = &dialogs;
    s.urlOpener = &opener;
    s.clock = &clock;
    // language is captured by value so the lambda stays valid after makeServices returns; settings
    // is captured by reference and must outlive the services.
    s.workingLanguage = [language] { return language; };
    // For example, form "frmMain" and text "Hallo" give "<frmMain>Hallo".
    s.translate = [](const QString& form, const QString& text) { return u'<' + form + u'>' + text; };
    s.readGlobal = [&settings](const QString& section, const QString& name) {
        // A key never written reads as an empty QString, since QMap::value returns a
        // default-constructed value.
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

// The session's operations with their continuation's result (the inline requester answers at once).
template <typename T, typename Start>
T resultOf(Start start) {
    // The optional tells "continuation never ran" apart from a result that happens to equal T{}.
    std::optional<T> result;
    start([&](T value) { result = value; });
    EXPECT_TRUE(result.has_value()) << "the continuation did not run";
    // After a recorded failure the caller gets T{} (false, an empty QString, the first enum value)
    // and the test can go on.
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
    // splash is passed through unchanged and is an empty function unless given.
    return resultOf<ServerSession::UpdateCheck>([&](auto done) { s.CheckUpdates(silent, done, splash); });
}
inline QString sendToAPIServer(ServerSession& s, const QString& command, const QString& data,
                               bool encrypted) {
    return resultOf<QString>([&](auto done) { s.SendToAPIServer(command, data, encrypted, done); });
}
// The counterpart of resultOf for operations whose continuation carries no value.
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
    // Starting from the build settings keeps every other field at its default; only the two hosts
    // are redirected.
    SessionConfig c = SessionConfig::fromBuildSettings();
    c.scriptsServer = base;
    c.appHostBase = base;
    return c;
}

// A port on which nothing listens.
inline int closedPort() {
    // Binding to port 0 on loopback lets the kernel choose a free port, and getsockname reads
    // which one. Closing the socket leaves the port with no listener. The result is 0 if socket,
    // bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace lumaro::test
