#pragma once

#include "HttpMessage.h"
#include "Query.h"
#include "ServiceConfig.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumaro::webservice {

class DemoCatalogue;
class SessionStore;

// A route of its own: answers the requests it recognises (by host, path, ...) and returns nullopt for
// every other one. May throw BadRequest (answered with status 400). Runs on several threads at once.
using RouteHandler = std::function<std::optional<Reply>(const Request&)>;

// What the service answers, without any transport: the scripts server (link master, version query), the
// application host (welcome, wait and closing pages), the demo catalogue and the media it leads to.
//
// Adding a route: write a RouteHandler (in a file of its own for a new family of routes) and register it
// with add() before the transport starts, e.g. in WebService::start(). Handlers are tried in the order
// they were added, before the built-in routes.
class Routes {
public:
    explicit Routes(ServiceConfig config);
    ~Routes();
    Routes(const Routes&) = delete;
    Routes& operator=(const Routes&) = delete;

    // Loads the data folder and builds the catalogue for the port the service listens on.
    bool prepare(int port, QString* error = nullptr);
    void add(RouteHandler handler);

    // The answer to one request. Thread-safe.
    Reply handle(const Request& request) const;
    // Cuts the --delay wait of running requests short (the service is stopping).
    void stop();

    int port() const;
    const ServiceConfig& config() const;
    // The base URL that the server list names.
    QString publicUrl() const;
    const DemoCatalogue& catalogue() const;
    SessionStore& sessions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lumaro::webservice
