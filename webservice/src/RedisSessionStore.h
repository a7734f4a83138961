#pragma once

#include "SessionStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct redisContext;

namespace lumaro::webservice {

// Sessions kept in Redis, so that several service instances share them: one hash per session
// ("lumaro:s:ID", expiring with the session) and a sorted set of ids by last use ("lumaro:recent") for
// expiry and eviction. Ended guest sessions are a sorted set by expiry ("lumaro:ended"), what guest
// sessions opened last a sorted set by time ("lumaro:gmt") beside a hash ("lumaro:gm"). Each operation is one
// Lua script, so instances never see half an update.
class RedisSessionStore : public SessionStore {
public:
    // "redis://HOST:PORT"; nullptr with a message when Redis does not answer.
    static std::unique_ptr<RedisSessionStore> connect(const QString& url, Limits limits, QString* error);
    ~RedisSessionStore() override;

    std::optional<QString> create(qint64 nowMs, const QString& language, const QString& swid) override;
    State touch(const QString& id, qint64 nowMs) override;
    State end(const QString& id, qint64 nowMs) override;
    std::optional<Session> get(const QString& id, qint64 nowMs) override;
    void setLastMedium(const QString& id, const QString& name, qint64 nowMs) override;
    int size() const override;
    bool endGuest(const QString& id, qint64 expiresMs, qint64 nowMs) override;
    bool isGuestEnded(const QString& id, qint64 nowMs) override;
    void setGuestMedium(const QString& id, const QString& name, qint64 nowMs) override;
    QString guestMedium(const QString& id, qint64 nowMs) override;
    // "lumaro:guestkey": the first instance's candidate, hexadecimal.
    std::optional<QByteArray> sharedKey(const QByteArray& candidate) override;

private:
    RedisSessionStore(std::string host, int port, Limits limits);
    struct Reply;
    // Runs a command on a pooled connection; reconnects once when the connection has failed.
    std::shared_ptr<Reply> command(const std::vector<std::string>& args) const;
    redisContext* acquire() const;
    void release(redisContext* c) const;

    std::string m_host;
    int m_port;
    Limits m_limits;
    mutable std::mutex m_mutex;
    mutable std::vector<redisContext*> m_idle;
};

} // namespace lumaro::webservice
