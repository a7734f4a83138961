#pragma once

#include "common/Dialogs.h"
#include "common/TickSource.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "service/ServerSession.h"

#include <QMap>
#include <QStringList>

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
    struct Request {
        QString address;
        qint64 ifModifiedSince;
        int status;
    };

    void setUserAgent(const QString& agent) override { m_http->setUserAgent(agent); }
    QString userAgent() const override { return m_http->userAgent(); }
    void setTimeouts(int connectMs, int readMs) override {
        m_connectMs = connectMs;
        m_readMs = readMs;
        m_http->setTimeouts(connectMs, readMs);
    }
    void setIfModifiedSince(qint64 s) override { m_http->setIfModifiedSince(s); }
    qint64 ifModifiedSince() const override { return m_http->ifModifiedSince(); }
    QByteArray get(const QString& address) override {
        QByteArray body = m_http->get(address);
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
        auto fresh = std::make_unique<CurlHttpClient>();
        fresh->setUserAgent(m_http->userAgent());
        fresh->setTimeouts(m_connectMs, m_readMs);
        fresh->setIfModifiedSince(m_http->ifModifiedSince());
        m_http = std::move(fresh);
    }

    int connectMs() const { return m_connectMs; }
    int readMs() const { return m_readMs; }
    std::vector<Request> requests;

private:
    std::unique_ptr<CurlHttpClient> m_http = std::make_unique<CurlHttpClient>();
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
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QStringList shown;
    QList<bool> answers;
};

class RecordingOpener final : public UrlOpener {
public:
    bool OpenURL(const QString& address) override {
        opened << address;
        return true;
    }
    QStringList opened;
};

class ManualTicks final : public TickSource {
public:
    quint32 ticks() const override { return now; }
    quint32 now = 0;
};

// Settings files as maps "section/name" -> value.
struct SettingsMaps {
    QMap<QString, QString> global;
    QMap<QString, QString> local;
};

// Session services over the recorders above; texts are "translated" to "<form>text" so tests see that
// they passed through the translation.
inline SessionServices makeServices(RecordingHttpClient& http, RecordingDialogs& dialogs,
                                    RecordingOpener& opener, ManualTicks& ticks, SettingsMaps& settings,
                                    QString language = QStringLiteral("de")) {
    SessionServices s;
    s.http = &http;
    s.dialogs = &dialogs;
    s.urlOpener = &opener;
    s.ticks = &ticks;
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

// A session configuration pointing at base for both the scripts server and the application host.
inline SessionConfig configFor(const QString& base) {
    SessionConfig c = SessionConfig::fromBuildSettings();
    c.scriptsServer = base;
    c.appHostBase = base;
    return c;
}

// A port on which nothing listens.
inline int closedPort() {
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
