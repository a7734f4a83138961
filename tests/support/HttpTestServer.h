#pragma once

#include <QString>

#include <httplib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace lumaro::test {

// An HTTP server on a free loopback port that serves on a thread of its own from construction until it is
// destroyed. The routes (and any other settings) are set by the function given, before the server listens
// (it takes no new routes while serving); handlers run on the server's thread. One request a connection
// unless the routes say otherwise: a connection a client keeps open would hold the server's stop for the
// whole keep-alive timeout (5 s).
class HttpTestServer {
public:
    explicit HttpTestServer(const std::function<void(httplib::Server&)>& routes) {
        m_server.set_keep_alive_max_count(1);
        routes(m_server);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (m_port > 0 && !m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpTestServer() {
        m_server.stop();
        m_thread.join();
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // The port; not above 0 when no port could be bound.
    int port() const { return m_port; }
    // The address of a path on this server, e.g. url("/list.m3u").
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace lumaro::test
