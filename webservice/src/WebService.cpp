#include "WebService.h"

#include "MediaStreams.h"
#include "Routes.h"

#include <httplib.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace lumaro::webservice {

namespace {

Request toRequest(const httplib::Request& in) {
    Request r;
    r.method = in.method;
    r.target = in.target;
    r.path = decodePath(in.target);
    r.version = in.version;
    r.body = in.body;
    r.clientAddress = in.remote_addr;
    for (const auto& [name, value] : in.headers)
        r.headers.emplace_back(name, value);
    return r;
}

void toResponse(Reply&& reply, httplib::Response& out) {
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        out.set_header(name.c_str(), value);
    if (!reply.filePath.empty()) {
        auto file = std::make_shared<QFile>(QString::fromStdString(reply.filePath));
        if (!file->open(QIODevice::ReadOnly)) {
            out.status = 404;
            out.set_content("not found\n", "text/plain; charset=utf-8");
            return;
        }
        const auto size = std::size_t(file->size());
        out.set_content_provider(
            size, reply.contentType, [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (!file->seek(qint64(offset)))
                    return false;
                const QByteArray piece = file->read(qint64(std::min<std::size_t>(length, 64 * 1024)));
                if (piece.isEmpty())
                    return false;
                sink.write(piece.constData(), std::size_t(piece.size()));
                return true;
            });
    } else if (reply.stream) {
        auto stream = std::move(reply.stream);
        out.set_chunked_content_provider(reply.contentType, [stream](std::size_t, httplib::DataSink& sink) {
            std::string piece;
            const bool more = stream(piece);
            if (!piece.empty())
                sink.write(piece.data(), piece.size());
            if (!more)
                sink.done();
            return true;
        });
    } else if (!reply.contentType.empty()) {
        out.set_content(std::move(reply.body), reply.contentType.c_str());
    }
}

} // namespace

struct WebService::Impl {
    explicit Impl(ServiceConfig c) : routes(std::move(c)) {}
    Routes routes;
    httplib::Server server;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> listenReturned{false};
    std::mutex logMutex;
};

WebService::WebService(ServiceConfig config) : d(std::make_unique<Impl>(std::move(config))) {}

WebService::~WebService() {
    stop();
}

bool WebService::start(QString* error) {
    if (d->running)
        return true;
    auto fail = [&](const QString& m) {
        if (error)
            *error = m;
        return false;
    };
    const ServiceConfig& config = d->routes.config();
    httplib::Server& s = d->server;
    s.set_tcp_nodelay(true);
    s.set_keep_alive_timeout(1);
    s.set_payload_max_length(64 * 1024);
    const std::string host = config.bindAddress.toStdString();
    int port = config.port;
    if (port == 0) {
        port = s.bind_to_any_port(host);
        if (port <= 0)
            return fail(QStringLiteral("cannot bind %1").arg(config.bindAddress));
    } else if (!s.bind_to_port(host, port)) {
        return fail(QStringLiteral("cannot bind %1:%2").arg(config.bindAddress).arg(port));
    }
    d->routes.add(MediaStreams::route(config.mediaDir.isEmpty() ? defaultMediaDir() : config.mediaDir));
    if (!d->routes.prepare(port, error)) {
        // The socket is bound; let the server take it over and close it again.
        std::atomic<bool> returned{false};
        std::thread t([&s, &returned] {
            s.listen_after_bind();
            returned = true;
        });
        while (!s.is_running() && !returned)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.stop();
        t.join();
        return false;
    }

    Impl* impl = d.get();
    s.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        toResponse(impl->routes.handle(toRequest(req)), res);
    });
    if (config.verbose) {
        s.set_logger([impl](const httplib::Request& req, const httplib::Response& res) {
            std::lock_guard lock(impl->logMutex);
            std::fprintf(stderr, "%s %s %s -> %d\n", req.method.c_str(), req.get_header_value("Host").c_str(),
                         req.path.c_str(), res.status);
            std::fflush(stderr);
        });
    }
    d->running = true;
    d->listenReturned = false;
    d->thread = std::thread([impl] {
        impl->server.listen_after_bind();
        impl->listenReturned = true;
    });
    // stop() has no effect before the server runs, so wait for it.
    while (!s.is_running() && !d->listenReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (d->listenReturned) {
        d->thread.join();
        d->running = false;
        return fail(QStringLiteral("the server stopped at once"));
    }
    return true;
}

void WebService::stop() {
    if (!d->running)
        return;
    d->routes.stop();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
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

} // namespace lumaro::webservice
