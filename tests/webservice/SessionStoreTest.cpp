/*
 * Runs each session-store scenario twice, once on MemorySessionStore and once on
 * RedisSessionStore, chosen by the test parameter (false for the embedded store, true for Redis).
 * No clock is read: every call takes the current time in milliseconds as an argument, so each
 * scenario traces exact ages against the limits built by limits(). For the Redis runs, the
 * fixture's ServiceCluster starts a server and make() connects to it. SetUp skips those runs when
 * redis-server cannot be found.
 */
#include "MemorySessionStore.h"
#include "RedisSessionStore.h"

#include "support/ServiceCluster.h"

#include <gtest/gtest.h>

#include <functional>

using lumaro::test::ServiceCluster;
using lumaro::webservice::MemorySessionStore;
using lumaro::webservice::RedisSessionStore;
using lumaro::webservice::SessionStore;

namespace {

// Every store here uses a 60,000 ms timeout. The eviction test shows that sessions used within the
// last activeMs are spared when the store is full.
SessionStore::Limits limits(int maxSessions, qint64 activeMs = 1000) {
    SessionStore::Limits l;
    l.timeoutMs = 60'000;
    l.maxSessions = maxSessions;
    l.activeMs = activeMs;
    return l;
}

} // namespace

// Both stores behave alike: each scenario runs on the embedded store and on Redis.
class SessionStoreTest : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<SessionStore> make(SessionStore::Limits l) {
        if (!GetParam())
            return std::make_unique<MemorySessionStore>(l);
        // A Redis server that fails to start yields nullptr, which the tests' ASSERT_TRUE(owned)
        // turns into a failure.
        if (!m_cluster.startRedis())
            return nullptr;
        QString error;
        auto store = RedisSessionStore::connect(
            QStringLiteral("redis://127.0.0.1:%1").arg(m_cluster.redisPort()), l, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    void SetUp() override {
        if (GetParam() && ServiceCluster::findTool(QStringLiteral("redis-server")).isEmpty())
            GTEST_SKIP() << "redis-server is not installed (./lumaro deps installs it)";
    }
    // Owns the Redis server for one test, so the store's connection has a server behind it until
    // the fixture goes.
    ServiceCluster m_cluster;
};

// The name generator gives the runs readable suffixes, Memory and Redis, instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Stores, SessionStoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Redis" : "Memory"; });

TEST_P(SessionStoreTest, FullStoreEvictsEndedThenUnusedThenLeastRecentlyUsedButNeverActiveSessions) {
    using State = SessionStore::State;
    const auto owned = make(limits(3, 1000));
    ASSERT_TRUE(owned);
    SessionStore& store = *owned;
    const auto a = store.create(0, "de", "1");
    const auto b = store.create(0, "de", "2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(store.touch(*a, 5), State::Alive);
    EXPECT_EQ(store.touch(*b, 5), State::Alive);
    // A session never used after its login (as in a login flood) goes before older sessions in use.
    const auto unused = store.create(10, "de", "3");
    // With a, b and unused stored, the store is full at three. The session named unused, never
    // touched since its login at 10, is evicted for g ahead of a and b.
    const auto g = store.create(20, "de", "4");
    ASSERT_TRUE(unused && g);
    EXPECT_EQ(store.touch(*unused, 25), State::Unknown);
    EXPECT_EQ(store.touch(*g, 30), State::Alive);
    // Every session in active use: refused, nobody is evicted.
    EXPECT_FALSE(store.create(40, "de", "5"));
    // At 40, a and b were last used 35 ms ago and g 10 ms ago, all within activeMs of 1000, so the
    // create above fails.
    EXPECT_EQ(store.size(), 3);
    // A logout frees its place before the least recently used session goes.
    EXPECT_EQ(store.end(*b, 50), State::Alive);
    const auto h = store.create(60, "de", "6");
    ASSERT_TRUE(h);
    EXPECT_EQ(store.touch(*b, 70), State::Unknown);
    EXPECT_EQ(store.touch(*h, 70), State::Alive);
    // Later only a is in active use; g was used least recently and makes room.
    EXPECT_EQ(store.touch(*a, 1500), State::Alive);
    // At 1600, a (used at 1500) is active, while g (used at 30) and h (used at 70) are not; g, the
    // older use, goes.
    const auto i = store.create(1600, "de", "7");
    ASSERT_TRUE(i);
    EXPECT_EQ(store.touch(*g, 1600), State::Unknown);
    for (const auto& id : {a, h, i})
        EXPECT_EQ(store.touch(*id, 1600), State::Alive);
    // a, h and i were all used at 1600, only 100 ms earlier, so every place is active and the
    // create is refused.
    EXPECT_FALSE(store.create(1700, "de", "8"));
    // Expired sessions make room as well.
    EXPECT_TRUE(store.create(200'000, "de", "9"));
    // At 200,000 all three are more than 60,000 ms past their last use and are removed, leaving
    // only the new session.
    EXPECT_EQ(store.size(), 1);
}

TEST_P(SessionStoreTest, ExpiryFollowsTheLastUse) {
    const auto owned = make(limits(100));
    ASSERT_TRUE(owned);
    SessionStore& store = *owned;
    const auto a = store.create(0, "de", "1");
    const auto b = store.create(0, "de", "2");
    ASSERT_TRUE(a && b);
    store.setLastMedium(*a, "Kanal", 50'000);
    // b was never used after its creation at 0, and exactly 60,000 ms later it already counts as
    // expired.
    EXPECT_EQ(store.touch(*b, 60'000), SessionStore::State::Unknown);
    // setLastMedium at 50,000 counted as a use, so a is still alive here.
    const auto s = store.get(*a, 100'000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lastMediumName, "Kanal");
    // get at 100,000 did not renew a: 110,000 is exactly 60,000 after the use at 50,000, and a is
    // gone.
    EXPECT_EQ(store.touch(*a, 110'000), SessionStore::State::Unknown);
    EXPECT_EQ(store.size(), 0);
}

TEST_P(SessionStoreTest, EndedGuestSessionsAreABoundedSetUntilTheyExpire) {
    const auto owned = make(limits(3));
    ASSERT_TRUE(owned);
    SessionStore& store = *owned;
    // endGuest returns whether the id was already ended. The until time is exclusive, so at 10,000
    // the entry counts as expired.
    EXPECT_FALSE(store.endGuest("a", 10'000, 0));
    EXPECT_TRUE(store.endGuest("a", 10'000, 1)) << "ended before";
    EXPECT_TRUE(store.isGuestEnded("a", 9'999));
    EXPECT_FALSE(store.isGuestEnded("a", 10'000)) << "expired anyway: forgotten";
    EXPECT_FALSE(store.isGuestEnded("b", 0));

    // Full: the one that expires soonest leaves first.
    for (const auto& [id, until] : {std::pair{"x", 50'000}, {"y", 20'000}, {"z", 40'000}, {"w", 30'000}})
        store.endGuest(id, until, 100);
    // With these limits the set holds three ids. Adding z pushes out a (until 10,000), and adding
    // w then pushes out y (until 20,000), the soonest left.
    EXPECT_FALSE(store.isGuestEnded("y", 200));
    for (const char* id : {"x", "z", "w"})
        EXPECT_TRUE(store.isGuestEnded(id, 200)) << id;

    // What a guest opened last: kept for the timeout after it was set, the oldest leaving when full.
    store.setGuestMedium("g1", "Kanal 1", 0);
    store.setGuestMedium("g1", "Kanal 2", 1'000);
    EXPECT_EQ(store.guestMedium("g1", 2'000), "Kanal 2");
    // The medium is kept 60,000 ms after the last set at 1,000, so at 61,000 it is gone.
    EXPECT_EQ(store.guestMedium("g1", 61'000), "");
    for (int i = 0; i < 4; ++i)
        store.setGuestMedium(QStringLiteral("m%1").arg(i), QStringLiteral("Zeitung %1").arg(i), 70'000 + i);
    // Four media are set at 70,000 to 70,003 with room for three, so m0, the oldest, is dropped.
    EXPECT_EQ(store.guestMedium("m0", 80'000), "");
    EXPECT_EQ(store.guestMedium("m3", 80'000), "Zeitung 3");
    EXPECT_EQ(store.size(), 0) << "guest sessions take no place among the stored sessions";
}

TEST_P(SessionStoreTest, SharedKeyIsTheFirstCandidate) {
    const auto owned = make(limits(3));
    ASSERT_TRUE(owned);
    const QByteArray first(32, 'a');
    // sharedKey offers a candidate; the Redis store keeps the first one offered and returns it to
    // every later caller.
    const auto key = owned->sharedKey(first);
    if (!GetParam()) {
        EXPECT_FALSE(key) << "the embedded store keeps no key";
        return;
    }
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, first);
    EXPECT_EQ(owned->sharedKey(QByteArray(32, 'b')), first) << "a second instance gets the same key";
}
