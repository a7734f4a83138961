#pragma once

#include "HttpMessage.h"
#include "RequestHead.h"

#include <functional>
#include <memory>
#include <string>

namespace lumaro::webservice {

// The service's HTTP/1.1 transport: one event thread (epoll) owns every connection and reads, parses and
// writes without blocking; a pool of workers runs the handler. A slow client therefore only holds a
// buffer, never a worker, and each request has a deadline of its own (head and body), each answer too.
class HttpServer {
public:
    struct Limits {
        HeadLimits head;
        std::size_t maxBodyBytes = 65536;
        int requestTimeoutMs = 10'000;
        int writeTimeoutMs = 60'000;
        int keepAliveTimeoutMs = 5'000;
        int maxConnections = 4096;
        int maxClientConnections = 64; // 0: no limit
        int workers = 8;
        // Requests from this peer address (a reverse proxy) name the client in X-Real-IP; it is exempt
        // from the per-client limit.
        std::string trustedProxy;
    };
    using Handler = std::function<Reply(const Request&)>;
    // Called on a worker after each answer (method, host and path only are meant to be logged).
    using Logger = std::function<void(const Request&, int status)>;

    HttpServer(Limits limits, Handler handler, Logger logger = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; port 0 picks a free port.
    bool bind(const std::string& address, int port, std::string* error);
    int port() const;
    // Starts the event thread and the workers.
    void start();
    // Closes the listening socket and every connection and joins all threads. Safe to call twice.
    void stop();

    // Open connections (for tests and statistics).
    int connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lumaro::webservice
