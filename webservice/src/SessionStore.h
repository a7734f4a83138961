#pragma once

#include <QString>

#include <optional>

namespace lumaro::webservice {

// The sessions: random lower-case ids, expiry after a time without requests, and the state each
// session carries. Implementations are thread-safe.
class SessionStore {
public:
    struct Session {
        qint64 createdMs = 0;
        qint64 lastSeenMs = 0;
        bool ended = false; // logged out: keep-alive answers "goodbye" until it expires
        QString language;
        QString swid;
        QString lastMediumName; // the last medium the session opened through the link master
        int requests = 0;
    };

    enum class State { Unknown, Ended, Alive };

    struct Limits {
        qint64 timeoutMs = 1800 * 1000; // without a request for this long, a session expires
        int maxSessions = 10000;
        // A live session that made a request since its login, the last one within this time, is in active
        // use and never makes room for a new one.
        qint64 activeMs = 15 * 60 * 1000;
    };

    virtual ~SessionStore() = default;

    // A new session. When the store is full, an ended session, else the oldest session never used since
    // its login, else the least recently used session not in active use makes room; nullopt when every
    // session is in active use (or the store cannot be reached).
    virtual std::optional<QString> create(qint64 nowMs, const QString& language, const QString& swid) = 0;
    // The session's state; a live one counts the request and is kept alive.
    virtual State touch(const QString& id, qint64 nowMs) = 0;
    // Ends a live session; returns its state before.
    virtual State end(const QString& id, qint64 nowMs) = 0;
    virtual std::optional<Session> get(const QString& id, qint64 nowMs) = 0;
    virtual void setLastMedium(const QString& id, const QString& name, qint64 nowMs) = 0;
    virtual int size() const = 0;

    // Guest sessions (GuestTokens) need no entry here; only one ended before it expires is remembered,
    // in a set bounded by maxSessions. When the set is full, the entry that expires soonest leaves; that
    // session then counts as alive again, which grants no more than a new guest login would.
    // Returns whether it had been ended before.
    virtual bool endGuest(const QString& id, qint64 expiresMs, qint64 nowMs) = 0;
    virtual bool isGuestEnded(const QString& id, qint64 nowMs) = 0;
    // What a guest session opened last (the account page shows it); kept until timeoutMs after it was
    // set, at most maxSessions of them (the oldest leave first).
    virtual void setGuestMedium(const QString& id, const QString& name, qint64 nowMs) = 0;
    virtual QString guestMedium(const QString& id, qint64 nowMs) = 0;
    // The key that signs guest sessions, shared by every instance using this store; nullopt when the store
    // keeps none (the embedded store: the key file does) or cannot be reached.
    virtual std::optional<QByteArray> sharedKey(const QByteArray& candidate) {
        Q_UNUSED(candidate);
        return std::nullopt;
    }

    static bool isWellFormedId(const QString& id);
    // 32 random lower-case hexadecimal digits.
    static QString newId();
};

} // namespace lumaro::webservice
