#pragma once

#include "ServiceConfig.h"

#include <QString>

#include <memory>

namespace lumaro::webservice {

class DemoCatalogue;
class Routes;

// The service: the routes (see Routes.h) behind the HTTP transport (HttpServer.h) on one port.
class WebService {
public:
    explicit WebService(ServiceConfig config);
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // Binds the port, builds the catalogue for it and starts answering in a thread of its own.
    bool start(QString* error = nullptr);
    // Stops answering and waits for the server thread. Safe to call more than once.
    void stop();
    bool isRunning() const;

    int port() const;
    // "http://<bind address>:<port>/"
    QString baseUrl() const;
    // The base URL that the server list names.
    QString publicUrl() const;
    const DemoCatalogue& catalogue() const;
    // What the service answers; routes of their own are added here before start().
    Routes& routes();
    int connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lumaro::webservice
