#pragma once

#include "SessionStore.h"

#include <QHash>
#include <QMutex>

#include <list>
#include <map>

namespace lumaro::webservice {

// The embedded session store: a hash of sessions and a recency list (most recently used first), so that
// expiry and eviction take the oldest sessions from the list's end. Sessions that made no request since
// their login (a login flood) sit in a second list and make room before any session that was used.
class MemorySessionStore : public SessionStore {
public:
    explicit MemorySessionStore(Limits limits);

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

private:
    struct Entry {
        Session session;
        std::list<QString>::iterator recency;
        std::list<QString>::iterator fresh; // valid while the session has made no request since login
        bool isFresh = true;
    };
    void expire(qint64 nowMs);
    void markUsed(Entry& e, qint64 nowMs);
    void remove(const QString& id);
    bool makeRoom(qint64 nowMs);

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_sessions;
    std::list<QString> m_recency; // front: most recently used
    std::list<QString> m_fresh;   // sessions without a request since login; front: newest
    int m_ended = 0;
    Limits m_limits;

    // Entries that leave at a time of their own, at most `capacity` of them (the soonest to leave goes
    // first when full).
    struct Expiring {
        struct Item {
            qint64 untilMs;
            QString value;
            std::multimap<qint64, QString>::iterator order;
        };
        QHash<QString, Item> items;
        std::multimap<qint64, QString> byTime;
        void prune(qint64 nowMs);
        void put(const QString& id, qint64 untilMs, const QString& value, int capacity);
        const Item* find(const QString& id, qint64 nowMs);
    };
    Expiring m_endedGuests;
    Expiring m_guestMedia;
};

} // namespace lumaro::webservice
