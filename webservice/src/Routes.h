#pragma once

#include "HttpMessage.h"
#include "Query.h"
#include "ServiceConfig.h"
#include "SessionStore.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumaro::webservice {

class DemoCatalogue;

// A route of its own: answers the requests it recognises (by host, path, ...) and returns nullopt for
// every other one. May throw BadRequest (answered with status 400). Runs on several threads at once.
using RouteHandler = std::function<std::optional<Reply>(const Request&)>;

// The dispatch table: pages by path ("/welcome.php"), link-master actions by name ("lumaro_help") and the
// requests of the action lumaro_api by name ("keepalive"). Each entry names the parameters it requires;
// a request without one is answered "bad request: missing NAME" (400) before its handler runs.
enum class RouteTable { Page, Action, Request };
enum class SessionUse { Look, Touch, End };

// One call of a table route, its required parameters present.
struct RouteCall {
    const Request& http;
    const Query& query;
    QString sid;  // the checked session id, or empty
    QString lang; // the checked "lang" of link-master calls, or empty
    // The session's state: guest sessions from their signed id, stored ones from the store. Touch keeps a
    // stored session alive, End ends a session (and answers the state before).
    std::function<SessionStore::State(SessionUse)> session;
    // The table's own answer (an override may start from it).
    std::function<Reply()> tableAnswer;
};
// Replaces a table route's answer (fault injection for the program's tests); nullopt: the table's own.
using RouteOverride = std::function<std::optional<Reply>(const RouteCall&)>;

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
    // Puts an override in front of a table route (one per route; FaultRoutes registers them only for the
    // options that ask for faults). False when the table has no such route.
    bool override(RouteTable table, const QString& name, RouteOverride handler);
    // Runs on every answer before it goes out (FaultRoutes: the --delay of every answer).
    void addFinisher(std::function<void(Reply&)> finisher);
    // The table's routes and the parameters each requires (for tests and the documentation).
    QStringList routeNames(RouteTable table) const;
    QStringList requiredParameters(RouteTable table, const QString& name) const;

    // The answer to one request. Thread-safe.
    Reply handle(const Request& request) const;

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
