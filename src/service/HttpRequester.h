#pragma once

#include "service/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace lumaro {

// One GET with everything the client needs for it.
struct HttpRequest {
    QString address;
    // Not empty: the body goes into a new file here (created even when nothing arrives).
    QString filePath;
    qint64 ifModifiedSince = 0; // seconds since the epoch; 0 sends none
    HttpHeaders headers;        // further fields, e.g. If-None-Match
    qint64 maxBodyBytes = 0;    // above 0: a longer body fails the request (ok false, empty body)
    int connectMs = 10000;
    int readMs = 10000;
};

struct HttpReply {
    QByteArray body;     // empty for file requests, on an error status or a failed transfer
    int status = 0;      // 0 when no answer arrived
    bool ok = false;     // the transfer completed (and for file requests, the file was written)
    HttpHeaders headers; // the answer's fields
};

// Requests that answer later. Requests run one after the other in the order they were made; each answer
// is handed to its callback on the thread that made the request. Callbacks of cancelled requests never
// run.
class HttpRequester {
public:
    using Done = std::function<void(const HttpReply&)>;
    virtual ~HttpRequester() = default;

    virtual void setUserAgent(const QString& agent) = 0;
    virtual QString userAgent() const = 0;
    virtual void request(const HttpRequest& request, Done done) = 0;
    // Drops queued requests and ends the running one as soon as the client allows.
    virtual void cancelAll() = 0;
};

// Runs a request on a synchronous client.
HttpReply performRequest(HttpClient& client, const HttpRequest& request);

// Runs every request at once on the caller's thread (tools and tests that need no responsiveness).
class InlineHttpRequester final : public HttpRequester {
public:
    explicit InlineHttpRequester(HttpClient& client) : m_client(client) {}
    void setUserAgent(const QString& agent) override { m_client.setUserAgent(agent); }
    QString userAgent() const override { return m_client.userAgent(); }
    void request(const HttpRequest& request, Done done) override {
        const HttpReply reply = performRequest(m_client, request);
        if (done)
            done(reply);
    }
    void cancelAll() override {}

private:
    HttpClient& m_client;
};

// Callbacks that do nothing once their owner is gone: an owner keeps a guard as its last member and wraps
// every callback it hands to a requester.
class CallbackGuard {
public:
    template <typename F>
    auto wrap(F f) const {
        return [token = std::weak_ptr<const char>(m_token), f = std::move(f)](auto&&... args) {
            if (!token.expired())
                f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const char> m_token = std::make_shared<const char>('\0');
};

} // namespace lumaro
