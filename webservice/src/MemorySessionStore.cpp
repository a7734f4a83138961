/*
 * Keeps sessions in memory under one mutex. A hash maps each id to an Entry holding iterators into
 * the recency list and, until the session's first use, into the fresh list, so removing or
 * reordering a session takes constant time. The session calls (create, touch, end, get,
 * setLastMedium) first run expire, which drops stale sessions from the recency list's back, and
 * then work on the hash; create also calls makeRoom. markUsed and remove keep both lists, the hash
 * and m_ended in step. Ended guest ids and guest media live in two Expiring tables, each with its
 * own deadlines and a capacity of maxSessions.
 */
#include "MemorySessionStore.h"

namespace lumaro::webservice {

MemorySessionStore::MemorySessionStore(Limits limits) : m_limits(limits) {}

// Drops a session from the hash and from both lists, keeping m_ended equal to the number of ended
// sessions held; an unknown id is ignored. The fresh iterator is erased only while isFresh,
// because markUsed has already erased it otherwise.
void MemorySessionStore::remove(const QString& id) {
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return;
    if (it->session.ended)
        --m_ended;
    if (it->isFresh)
        m_fresh.erase(it->fresh);
    m_recency.erase(it->recency);
    m_sessions.erase(it);
}

// The recency list's back is the least recently used session, so the loop stops at the first one
// still inside the timeout. With timeoutMs 1000 and nowMs 5000, a session last seen at 4000 is
// removed (1000 is not below 1000), and one seen at 4001 stays.
void MemorySessionStore::expire(qint64 nowMs) {
    while (!m_recency.empty()) {
        const auto it = m_sessions.constFind(m_recency.back());
        if (nowMs - it->session.lastSeenMs < m_limits.timeoutMs)
            break;
        remove(m_recency.back());
    }
}

// Records a use. The session leaves the fresh list for good, so it no longer counts as an unused
// login, and moves to the front of the recency list. splice moves the node itself, so the stored
// recency iterator stays valid.
void MemorySessionStore::markUsed(Entry& e, qint64 nowMs) {
    e.session.lastSeenMs = nowMs;
    if (e.isFresh) {
        m_fresh.erase(e.fresh);
        e.isFresh = false;
    }
    m_recency.splice(m_recency.begin(), m_recency, e.recency);
}

// True when the hash is below maxSessions or one session was removed; false when every candidate
// is still in active use. With activeMs 60000, a least recently used session last seen 59999 ms
// ago blocks creation.
bool MemorySessionStore::makeRoom(qint64 nowMs) {
    if (m_sessions.size() < m_limits.maxSessions)
        return true;
    // Ended sessions only answer "goodbye": they go first.
    if (m_ended > 0) {
        // Walks from the least recently used end; every ended session counted in m_ended is in the
        // list, so the walk finds one.
        for (auto it = m_recency.rbegin(); it != m_recency.rend(); ++it) {
            if (m_sessions.value(*it).session.ended) {
                remove(*it);
                return true;
            }
        }
    }
    // Then the oldest session never used since its login.
    if (!m_fresh.empty()) {
        remove(m_fresh.back());
        return true;
    }
    // Then the least recently used one, unless even that one is in active use.
    if (!m_recency.empty() &&
        nowMs - m_sessions.value(m_recency.back()).session.lastSeenMs >= m_limits.activeMs) {
        remove(m_recency.back());
        return true;
    }
    return false;
}

// Returns nullopt only when makeRoom finds nothing to evict. The id is redrawn until the hash does
// not hold it. A new session goes to the front of both lists and stays fresh until markUsed.
std::optional<QString> MemorySessionStore::create(qint64 nowMs, const QString& language,
                                                  const QString& swid) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    if (!makeRoom(nowMs))
        return std::nullopt;
    QString id;
    do {
        id = newId();
    } while (m_sessions.contains(id));
    Entry e;
    e.session.createdMs = e.session.lastSeenMs = nowMs;
    e.session.language = language;
    e.session.swid = swid;
    m_recency.push_front(id);
    e.recency = m_recency.begin();
    m_fresh.push_front(id);
    e.fresh = m_fresh.begin();
    // The Entry is copied into the hash together with its iterators; std::list iterators stay
    // valid when other elements are added or removed.
    m_sessions.insert(id, e);
    return id;
}

// Counts a request only for a live session. An ended session answers Ended without being
// refreshed, so it ages out from its last use.
SessionStore::State MemorySessionStore::touch(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return State::Unknown;
    if (it->session.ended)
        return State::Ended;
    markUsed(*it, nowMs);
    ++it->session.requests;
    return State::Alive;
}

// Returns the state before the call, so a repeated end reports Ended. Ending refreshes lastSeenMs,
// which keeps the ended session for up to another timeout.
SessionStore::State MemorySessionStore::end(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return State::Unknown;
    const State before = it->session.ended ? State::Ended : State::Alive;
    // m_ended counts each session once, however often end is called for it.
    if (!it->session.ended)
        ++m_ended;
    it->session.ended = true;
    markUsed(*it, nowMs);
    return before;
}

// Reads without refreshing: the session keeps its place in the recency list and its fresh mark.
std::optional<SessionStore::Session> MemorySessionStore::get(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.constFind(id);
    if (it == m_sessions.constEnd())
        return std::nullopt;
    return it->session;
}

void MemorySessionStore::setLastMedium(const QString& id, const QString& name, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.find(id);
    // Unknown and ended sessions are left unchanged.
    if (it != m_sessions.end() && !it->session.ended) {
        it->session.lastMediumName = name;
        markUsed(*it, nowMs);
    }
}

int MemorySessionStore::size() const {
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}

// byTime is ordered by deadline, so the loop removes from its start every item whose untilMs is at
// or before nowMs.
void MemorySessionStore::Expiring::prune(qint64 nowMs) {
    while (!byTime.empty() && byTime.begin()->first <= nowMs) {
        items.remove(byTime.begin()->second);
        byTime.erase(byTime.begin());
    }
}

// First removes an existing entry for the id, so each id holds one deadline. Then, while at
// capacity, it drops the soonest deadline: with capacity 2 and deadlines 10 and 20 held, a third
// id removes the one at 10. A capacity of zero or less empties the table and still inserts.
void MemorySessionStore::Expiring::put(const QString& id, qint64 untilMs, const QString& value,
                                       int capacity) {
    const auto it = items.find(id);
    if (it != items.end()) {
        byTime.erase(it->order);
        items.erase(it);
    }
    while (!byTime.empty() && int(items.size()) >= capacity) {
        items.remove(byTime.begin()->second);
        byTime.erase(byTime.begin());
    }
    items.insert(id, Item{untilMs, value, byTime.emplace(untilMs, id)});
}

// Prunes first, so an item that is returned is still before its deadline. The pointer stays valid
// only until the table next changes.
const MemorySessionStore::Expiring::Item* MemorySessionStore::Expiring::find(const QString& id,
                                                                             qint64 nowMs) {
    prune(nowMs);
    const auto it = items.constFind(id);
    return it == items.constEnd() ? nullptr : &*it;
}

// True when the id was already ended and has not yet expired; otherwise records it until expiresMs
// with an empty value.
bool MemorySessionStore::endGuest(const QString& id, qint64 expiresMs, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    if (m_endedGuests.find(id, nowMs))
        return true;
    m_endedGuests.put(id, expiresMs, {}, m_limits.maxSessions);
    return false;
}

bool MemorySessionStore::isGuestEnded(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    return m_endedGuests.find(id, nowMs) != nullptr;
}

// Each call sets the guest's deadline to timeoutMs after nowMs, replacing any earlier one.
void MemorySessionStore::setGuestMedium(const QString& id, const QString& name, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    m_guestMedia.prune(nowMs);
    m_guestMedia.put(id, nowMs + m_limits.timeoutMs, name, m_limits.maxSessions);
}

// An unknown or expired guest gives an empty string.
QString MemorySessionStore::guestMedium(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    const Expiring::Item* item = m_guestMedia.find(id, nowMs);
    return item ? item->value : QString();
}

} // namespace lumaro::webservice
