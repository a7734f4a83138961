/*
 * Wraps the request routes in an HTTP server built from the service configuration. start() binds
 * first, then adds the broadcast, media and optional fault routes using the port that was actually
 * bound, prepares the routes and only then lets the server answer; a failure at any of these steps
 * drops the server and leaves the service stopped. The server's handler and optional logger reach
 * the shared state through a raw pointer to Impl, which lives as long as the WebService.
 */
#include "WebService.h"

#include "BroadcastStreams.h"
#include "FaultRoutes.h"
#include "HttpServer.h"
#include "MediaStreams.h"
#include "Routes.h"

#include <cstdio>
#include <mutex>

namespace lumaro::webservice {

namespace {

// Copies the configured limits into the transport's form and turns seconds into milliseconds: a
// requestTimeoutSec of 30 becomes 30000.
HttpServer::Limits serverLimits(const ServiceConfig& c) {
    HttpServer::Limits l;
    l.head.maxRequestLine = std::size_t(c.maxRequestLine);
    l.head.maxHeaderCount = std::size_t(c.maxHeaderCount);
    l.head.maxHeaderBytes = std::size_t(c.maxHeaderBytes);
    l.maxBodyBytes = std::size_t(c.maxBodyBytes);
    l.requestTimeoutMs = c.requestTimeoutSec * 1000;
    l.writeTimeoutMs = c.writeTimeoutSec * 1000;
    l.keepAliveTimeoutMs = c.keepAliveTimeoutSec * 1000;
    l.maxConnections = c.maxConnections;
    l.maxClientConnections = c.maxClientConnections;
    l.workers = c.workers;
    l.trustedProxy = c.trustedProxy.toStdString();
    return l;
}

} // namespace

// server is declared after routes, so it is destroyed first and its handler never outlives the
// routes it calls.
struct WebService::Impl {
    explicit Impl(ServiceConfig c) : routes(std::move(c)) {}
    Routes routes;
    std::unique_ptr<HttpServer> server;
    bool running = false;
    std::mutex logMutex;
};

WebService::WebService(ServiceConfig config) : d(std::make_unique<Impl>(std::move(config))) {}

WebService::~WebService() {
    stop();
}

bool WebService::start(QString* error) {
    if (d->running)
        return true;
    const ServiceConfig& config = d->routes.config();
    Impl* impl = d.get();
    HttpServer::Logger logger;
    if (config.verbose) {
        // The logger is only built when verbose is set; the lock keeps the lines written by
        // concurrent requests from mixing.
        logger = [impl](const Request& req, int status) {
            std::lock_guard lock(impl->logMutex);
            std::fprintf(stderr, "%s %s %s -> %d\n", req.method.c_str(), req.header("Host").c_str(),
                         req.path.c_str(), status);
            std::fflush(stderr);
        };
    }
    d->server = std::make_unique<HttpServer>(
        serverLimits(config), [impl](const Request& req) { return impl->routes.handle(req); }, logger);
    std::string message;
    if (!d->server->bind(config.bindAddress.toStdString(), config.port, &message)) {
        if (error)
            *error = QStringLiteral("cannot bind %1:%2 (%3)")
                         .arg(config.bindAddress)
                         .arg(config.port)
                         .arg(QString::fromStdString(message));
        d->server.reset();
        return false;
    }
    // Routes are added only after a successful bind, so the broadcast route is given the port that
    // was really bound.
    if (wantsFaults(config))
        addFaultRoutes(d->routes, config);
    d->routes.add(BroadcastStreams::route(config.mediaDir.isEmpty() ? defaultMediaDir() : config.mediaDir,
                                          d->server->port(), config.udpDemoPort));
    d->routes.add(MediaStreams::route(config.mediaDir.isEmpty() ? defaultMediaDir() : config.mediaDir));
    if (!d->routes.prepare(d->server->port(), error)) {
        d->server.reset();
        return false;
    }
    d->server->start();
    d->running = true;
    return true;
}

void WebService::stop() {
    if (!d->running)
        return;
    d->server->stop();
    d->running = false;
}

bool WebService::isRunning() const {
    return d->running;
}

int WebService::port() const {
    return d->routes.port();
}

QString WebService::baseUrl() const {
    QString host = d->routes.config().bindAddress;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return QStringLiteral("http://%1:%2/").arg(host).arg(port());
}

QString WebService::publicUrl() const {
    return d->routes.publicUrl();
}

const DemoCatalogue& WebService::catalogue() const {
    return d->routes.catalogue();
}

Routes& WebService::routes() {
    return d->routes;
}

int WebService::connectionCount() const {
    return d->server ? d->server->connectionCount() : 0;
}

} // namespace lumaro::webservice
