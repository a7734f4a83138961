#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace lumaro::webservice {

// The guest sessions: random lower-case ids, expiry after a time without requests, and the state each
// session carries.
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

    SessionStore(qint64 timeoutMs, int maxSessions);

    // A new session; nullopt when the store is full of live sessions.
    std::optional<QString> create(qint64 nowMs, const QString& language, const QString& swid);
    // The session's state; a live one counts the request and is kept alive.
    State touch(const QString& id, qint64 nowMs);
    // Ends a live session; returns its state before.
    State end(const QString& id, qint64 nowMs);
    std::optional<Session> get(const QString& id, qint64 nowMs);
    void setLastMedium(const QString& id, const QString& name, qint64 nowMs);
    int size() const;

    static bool isWellFormedId(const QString& id);

private:
    void expire(qint64 nowMs);

    mutable QMutex m_mutex;
    QHash<QString, Session> m_sessions;
    qint64 m_timeoutMs;
    int m_maxSessions;
};

} // namespace lumaro::webservice
