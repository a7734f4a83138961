/*
 * Keeps sessions in Redis so several service processes share them. Each session is a hash under
 * its own key with a TTL of timeoutMs; sorted sets by last use and by login take the place of
 * recency and fresh lists, and Lua scripts change them together in one EVAL. command sends
 * requests on pooled hiredis connections, retrying once on a broken one. Each public call maps to
 * one or two commands and treats a failure as nothing stored.
 */
#include "RedisSessionStore.h"

#include <QRegularExpression>

#include <hiredis/hiredis.h>

#include <sys/time.h>

#include <cstdlib>

namespace lumaro::webservice {

namespace {

// Connections beyond this many are closed on release instead of kept idle.
constexpr int kMaxIdleConnections = 32;

// Expired sessions leave first; when the store is full, an ended one among the sixteen least recently
// used makes room, else the oldest one never used since its login ("lumaro:fresh"), else the least
// recently used one unless it is in active use.
// ARGV: id, now, language, swid, timeout, max sessions, active time. Returns 1, 0 (full) or -1 (id taken).
const char* const kCreate = R"lua(
local now, timeout = tonumber(ARGV[2]), tonumber(ARGV[5])
for _, old in ipairs(redis.call('ZRANGEBYSCORE', 'lumaro:recent', '-inf', now - timeout)) do
  redis.call('DEL', 'lumaro:s:' .. old)
end
redis.call('ZREMRANGEBYSCORE', 'lumaro:recent', '-inf', now - timeout)
redis.call('ZREMRANGEBYSCORE', 'lumaro:fresh', '-inf', now - timeout)
if redis.call('ZCARD', 'lumaro:recent') >= tonumber(ARGV[6]) then
  local oldest = redis.call('ZRANGE', 'lumaro:recent', 0, 15, 'WITHSCORES')
  local victim = nil
  for i = 1, #oldest, 2 do
    if redis.call('HGET', 'lumaro:s:' .. oldest[i], 'ended') == '1' then victim = oldest[i] break end
  end
  if not victim then victim = redis.call('ZRANGE', 'lumaro:fresh', 0, 0)[1] end
  if not victim and #oldest > 0 and tonumber(oldest[2]) <= now - tonumber(ARGV[7]) then victim = oldest[1] end
  if not victim then return 0 end
  redis.call('DEL', 'lumaro:s:' .. victim)
  redis.call('ZREM', 'lumaro:recent', victim)
  redis.call('ZREM', 'lumaro:fresh', victim)
end
local k = 'lumaro:s:' .. ARGV[1]
if redis.call('EXISTS', k) == 1 then return -1 end
redis.call('HSET', k, 'created', ARGV[2], 'seen', ARGV[2], 'ended', '0', 'lang', ARGV[3], 'swid', ARGV[4],
           'medium', '', 'requests', '0')
redis.call('PEXPIRE', k, timeout)
redis.call('ZADD', 'lumaro:recent', now, ARGV[1])
redis.call('ZADD', 'lumaro:fresh', now, ARGV[1])
return 1
)lua";

// ARGV: id, now, timeout, what ("touch", "end" or "medium"), medium name.
// Returns the state before: 0 unknown, 1 ended, 2 alive.
const char* const kUse = R"lua(
local k = 'lumaro:s:' .. ARGV[1]
local now, timeout = tonumber(ARGV[2]), tonumber(ARGV[3])
local v = redis.call('HMGET', k, 'seen', 'ended')
if not v[1] or now - tonumber(v[1]) >= timeout then
  redis.call('DEL', k)
  redis.call('ZREM', 'lumaro:recent', ARGV[1])
  redis.call('ZREM', 'lumaro:fresh', ARGV[1])
  return 0
end
redis.call('ZREM', 'lumaro:fresh', ARGV[1])
if v[2] == '1' then
  if ARGV[4] == 'end' then
    redis.call('HSET', k, 'seen', ARGV[2])
    redis.call('PEXPIRE', k, timeout)
    redis.call('ZADD', 'lumaro:recent', now, ARGV[1])
  end
  return 1
end
redis.call('HSET', k, 'seen', ARGV[2])
if ARGV[4] == 'touch' then redis.call('HINCRBY', k, 'requests', 1) end
if ARGV[4] == 'end' then redis.call('HSET', k, 'ended', '1') end
if ARGV[4] == 'medium' then redis.call('HSET', k, 'medium', ARGV[5]) end
redis.call('PEXPIRE', k, timeout)
redis.call('ZADD', 'lumaro:recent', now, ARGV[1])
return 2
)lua";

// A bounded sorted set of ended guest sessions by expiry. ARGV: id, expires, now, capacity.
// Returns 1 when the id was ended before.
const char* const kEndGuest = R"lua(
redis.call('ZREMRANGEBYSCORE', 'lumaro:ended', '-inf', ARGV[3])
if redis.call('ZSCORE', 'lumaro:ended', ARGV[1]) then return 1 end
redis.call('ZADD', 'lumaro:ended', ARGV[2], ARGV[1])
local over = redis.call('ZCARD', 'lumaro:ended') - tonumber(ARGV[4])
if over > 0 then redis.call('ZPOPMIN', 'lumaro:ended', over) end
return 0
)lua";

// ARGV: id, name, now, keep (ms), capacity.
const char* const kGuestMedium = R"lua(
for _, old in ipairs(redis.call('ZRANGEBYSCORE', 'lumaro:gmt', '-inf', ARGV[3] - ARGV[4])) do
  redis.call('HDEL', 'lumaro:gm', old)
end
redis.call('ZREMRANGEBYSCORE', 'lumaro:gmt', '-inf', ARGV[3] - ARGV[4])
redis.call('ZADD', 'lumaro:gmt', ARGV[3], ARGV[1])
redis.call('HSET', 'lumaro:gm', ARGV[1], ARGV[2])
local over = redis.call('ZCARD', 'lumaro:gmt') - tonumber(ARGV[5])
if over > 0 then
  for _, old in ipairs(redis.call('ZRANGE', 'lumaro:gmt', 0, over - 1)) do redis.call('HDEL', 'lumaro:gm', old) end
  redis.call('ZREMRANGEBYRANK', 'lumaro:gmt', 0, over - 1)
end
return 1
)lua";

// Script results 2 and 1 give Alive and Ended; 0 or any other number gives Unknown.
SessionStore::State stateOf(long long code) {
    return code == 2   ? SessionStore::State::Alive
           : code == 1 ? SessionStore::State::Ended
                       : SessionStore::State::Unknown;
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

} // namespace

// Owns one hiredis reply and frees it when destroyed, so callers can hold it through a shared_ptr.
struct RedisSessionStore::Reply {
    redisReply* reply = nullptr;
    ~Reply() {
        if (reply)
            freeReplyObject(reply);
    }
};

RedisSessionStore::RedisSessionStore(std::string host, int port, Limits limits)
    : m_host(std::move(host)), m_port(port), m_limits(limits) {}

// A connection sits in m_idle only between commands; only those are freed here.
RedisSessionStore::~RedisSessionStore() {
    for (redisContext* c : m_idle)
        redisFree(c);
}

std::unique_ptr<RedisSessionStore> RedisSessionStore::connect(const QString& url, Limits limits,
                                                              QString* error) {
    static const QRegularExpression re(QStringLiteral("^redis://\\[?([A-Za-z0-9.:-]+?)\\]?:(\\d{1,5})/?$"));
    const auto m = re.match(url);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("bad session store address: %1").arg(url);
        return nullptr;
    }
    std::unique_ptr<RedisSessionStore> store(
        new RedisSessionStore(m.captured(1).toStdString(), m.captured(2).toInt(), limits));
    const auto pong = store->command({"PING"});
    if (!pong || !pong->reply || pong->reply->type != REDIS_REPLY_STATUS) {
        if (error)
            *error = QStringLiteral("session store %1 does not answer").arg(url);
        return nullptr;
    }
    return store;
}

// Reuses the most recently released idle connection. The mutex guards only the pool, so connecting
// happens outside it. Connecting and later commands each time out after one second.
redisContext* RedisSessionStore::acquire() const {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            redisContext* c = m_idle.back();
            m_idle.pop_back();
            return c;
        }
    }
    const timeval timeout{1, 0};
    redisContext* c = redisConnectWithTimeout(m_host.c_str(), m_port, timeout);
    if (!c)
        return nullptr;
    if (c->err) {
        redisFree(c);
        return nullptr;
    }
    redisSetTimeout(c, timeout);
    return c;
}

// Called only after a command succeeds, so only working connections return to the pool.
void RedisSessionStore::release(redisContext* c) const {
    std::lock_guard lock(m_mutex);
    if (int(m_idle.size()) < kMaxIdleConnections)
        m_idle.push_back(c);
    else
        redisFree(c);
}

// Passes explicit lengths, so arguments may hold any bytes. Two attempts: a failed connect or a
// broken connection moves on to a new connection. A Redis error reply gives nullptr, like a
// failure, after the connection has gone back to the pool; the reply is freed with out.
std::shared_ptr<RedisSessionStore::Reply>
RedisSessionStore::command(const std::vector<std::string>& args) const {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        redisContext* c = acquire();
        if (!c)
            continue;
        auto* r =
            static_cast<redisReply*>(redisCommandArgv(c, int(argv.size()), argv.data(), lengths.data()));
        if (!r || c->err) {
            // A broken connection (Redis restarted, time-out): drop it and try a fresh one.
            if (r)
                freeReplyObject(r);
            redisFree(c);
            continue;
        }
        release(c);
        auto out = std::make_shared<Reply>();
        out->reply = r;
        if (r->type == REDIS_REPLY_ERROR)
            return nullptr;
        return out;
    }
    return nullptr;
}

// A full store (0), an error or an unexpected reply gives nullopt at once. Only -1, an id already
// taken, draws a new random id, with three ids at most.
std::optional<QString> RedisSessionStore::create(qint64 nowMs, const QString& language, const QString& swid) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString id = newId();
        const auto r = command({"EVAL", kCreate, "0", utf8(id), std::to_string(nowMs), utf8(language),
                                utf8(swid), std::to_string(m_limits.timeoutMs),
                                std::to_string(m_limits.maxSessions), std::to_string(m_limits.activeMs)});
        if (!r || r->reply->type != REDIS_REPLY_INTEGER || r->reply->integer == 0)
            return std::nullopt;
        if (r->reply->integer == 1)
            return id;
    }
    return std::nullopt;
}

// kUse with "touch" counts a request only for a live session. The script deletes a session past
// its timeout and reports it unknown, and any use removes the id from the fresh set. A failed
// command also gives Unknown.
SessionStore::State RedisSessionStore::touch(const QString& id, qint64 nowMs) {
    const auto r = command({"EVAL", kUse, "0", utf8(id), std::to_string(nowMs),
                            std::to_string(m_limits.timeoutMs), "touch", ""});
    return r && r->reply->type == REDIS_REPLY_INTEGER ? stateOf(r->reply->integer) : State::Unknown;
}

// Returns the state before the call. Ending an already ended session refreshes its last use and
// TTL and still reports Ended.
SessionStore::State RedisSessionStore::end(const QString& id, qint64 nowMs) {
    const auto r = command(
        {"EVAL", kUse, "0", utf8(id), std::to_string(nowMs), std::to_string(m_limits.timeoutMs), "end", ""});
    return r && r->reply->type == REDIS_REPLY_INTEGER ? stateOf(r->reply->integer) : State::Unknown;
}

// The result is ignored. Ended sessions keep their medium, yet the call still takes the id out of
// the fresh set.
void RedisSessionStore::setLastMedium(const QString& id, const QString& name, qint64 nowMs) {
    command({"EVAL", kUse, "0", utf8(id), std::to_string(nowMs), std::to_string(m_limits.timeoutMs), "medium",
             utf8(name)});
}

// Reads the hash directly, without a script, so nothing is refreshed. A missing key gives an empty
// array and nullopt, and the lastSeen check hides a session past its timeout even before its TTL
// removes it.
std::optional<SessionStore::Session> RedisSessionStore::get(const QString& id, qint64 nowMs) {
    const auto r = command({"HGETALL", "lumaro:s:" + utf8(id)});
    if (!r || r->reply->type != REDIS_REPLY_ARRAY || r->reply->elements == 0)
        return std::nullopt;
    Session s;
    // HGETALL alternates names and values; unknown fields are ignored.
    for (size_t i = 0; i + 1 < r->reply->elements; i += 2) {
        const std::string name(r->reply->element[i]->str, r->reply->element[i]->len);
        const QString value =
            QString::fromUtf8(r->reply->element[i + 1]->str, qsizetype(r->reply->element[i + 1]->len));
        if (name == "created")
            s.createdMs = value.toLongLong();
        else if (name == "seen")
            s.lastSeenMs = value.toLongLong();
        else if (name == "ended")
            s.ended = value == u"1";
        else if (name == "lang")
            s.language = value;
        else if (name == "swid")
            s.swid = value;
        else if (name == "medium")
            s.lastMediumName = value;
        else if (name == "requests")
            s.requests = value.toInt();
    }
    if (nowMs - s.lastSeenMs >= m_limits.timeoutMs)
        return std::nullopt;
    return s;
}

// Counts the recent set, which can still hold timed-out ids until a later create or use removes
// them; a failure reports 0.
int RedisSessionStore::size() const {
    const auto r = command({"ZCARD", "lumaro:recent"});
    return r && r->reply->type == REDIS_REPLY_INTEGER ? int(r->reply->integer) : 0;
}

// A failure counts as not ended before. The script prunes ids whose expiry has passed, then pops
// the soonest-expiring ones beyond maxSessions.
bool RedisSessionStore::endGuest(const QString& id, qint64 expiresMs, qint64 nowMs) {
    const auto r = command({"EVAL", kEndGuest, "0", utf8(id), std::to_string(expiresMs),
                            std::to_string(nowMs), std::to_string(m_limits.maxSessions)});
    return r && r->reply->type == REDIS_REPLY_INTEGER && r->reply->integer == 1;
}

// The score is the expiry time, so the id counts only while it lies after nowMs.
bool RedisSessionStore::isGuestEnded(const QString& id, qint64 nowMs) {
    const auto r = command({"ZSCORE", "lumaro:ended", utf8(id)});
    if (!r || r->reply->type != REDIS_REPLY_STRING)
        return false;
    return std::strtoll(r->reply->str, nullptr, 10) > nowMs;
}

void RedisSessionStore::setGuestMedium(const QString& id, const QString& name, qint64 nowMs) {
    command({"EVAL", kGuestMedium, "0", utf8(id), utf8(name), std::to_string(nowMs),
             std::to_string(m_limits.timeoutMs), std::to_string(m_limits.maxSessions)});
}

// The time set records the last setGuestMedium call, so a medium older than timeoutMs reads as
// empty even if the hash still holds it.
QString RedisSessionStore::guestMedium(const QString& id, qint64 nowMs) {
    const auto when = command({"ZSCORE", "lumaro:gmt", utf8(id)});
    if (!when || when->reply->type != REDIS_REPLY_STRING ||
        nowMs - std::strtoll(when->reply->str, nullptr, 10) >= m_limits.timeoutMs)
        return {};
    const auto r = command({"HGET", "lumaro:gm", utf8(id)});
    if (!r || r->reply->type != REDIS_REPLY_STRING)
        return {};
    return QString::fromUtf8(r->reply->str, qsizetype(r->reply->len));
}

// SET NX stores the candidate only when no key exists yet, so all processes share the first key
// stored; GET decides the result. A value shorter than 32 bytes after hex decoding gives nullopt.
std::optional<QByteArray> RedisSessionStore::sharedKey(const QByteArray& candidate) {
    command({"SET", "lumaro:guestkey", candidate.toHex().toStdString(), "NX"});
    const auto r = command({"GET", "lumaro:guestkey"});
    if (!r || r->reply->type != REDIS_REPLY_STRING)
        return std::nullopt;
    const QByteArray key = QByteArray::fromHex(QByteArray(r->reply->str, qsizetype(r->reply->len)));
    if (key.size() < 32)
        return std::nullopt;
    return key;
}

} // namespace lumaro::webservice
