#include "SessionStore.h"

#include <QRandomGenerator>

namespace lumaro::webservice {

SessionStore::SessionStore(qint64 timeoutMs, int maxSessions)
    : m_timeoutMs(timeoutMs), m_maxSessions(maxSessions) {}

bool SessionStore::isWellFormedId(const QString& id) {
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

void SessionStore::expire(qint64 nowMs) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (nowMs - it->lastSeenMs >= m_timeoutMs)
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

std::optional<QString> SessionStore::create(qint64 nowMs, const QString& language, const QString& swid) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    if (m_sessions.size() >= m_maxSessions) {
        // Ended sessions only answer "goodbye": they make room before a login is refused.
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = it->ended ? m_sessions.erase(it) : std::next(it);
    }
    if (m_sessions.size() >= m_maxSessions)
        return std::nullopt;
    QString id;
    do {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        id.clear();
        for (quint32 w : words)
            id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    } while (m_sessions.contains(id));
    Session s;
    s.createdMs = s.lastSeenMs = nowMs;
    s.language = language;
    s.swid = swid;
    m_sessions.insert(id, s);
    return id;
}

SessionStore::State SessionStore::touch(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return State::Unknown;
    if (it->ended)
        return State::Ended;
    it->lastSeenMs = nowMs;
    ++it->requests;
    return State::Alive;
}

SessionStore::State SessionStore::end(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return State::Unknown;
    const State before = it->ended ? State::Ended : State::Alive;
    it->ended = true;
    it->lastSeenMs = nowMs;
    return before;
}

std::optional<SessionStore::Session> SessionStore::get(const QString& id, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.constFind(id);
    if (it == m_sessions.constEnd())
        return std::nullopt;
    return *it;
}

void SessionStore::setLastMedium(const QString& id, const QString& name, qint64 nowMs) {
    QMutexLocker lock(&m_mutex);
    expire(nowMs);
    auto it = m_sessions.find(id);
    if (it != m_sessions.end() && !it->ended) {
        it->lastMediumName = name;
        it->lastSeenMs = nowMs;
    }
}

int SessionStore::size() const {
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}

} // namespace lumaro::webservice
