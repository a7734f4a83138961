#include "MemorySessionStore.h"

#include <gtest/gtest.h>

using lumaro::webservice::MemorySessionStore;
using lumaro::webservice::SessionStore;

namespace {

SessionStore::Limits limits(int maxSessions, qint64 activeMs = 1000) {
    SessionStore::Limits l;
    l.timeoutMs = 60'000;
    l.maxSessions = maxSessions;
    l.activeMs = activeMs;
    return l;
}

} // namespace

TEST(SessionStore, FullStoreEvictsEndedThenUnusedThenLeastRecentlyUsedButNeverActiveSessions) {
    using State = SessionStore::State;
    MemorySessionStore store(limits(3, 1000));
    const auto a = store.create(0, "de", "1");
    const auto b = store.create(0, "de", "2");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(store.touch(*a, 5), State::Alive);
    EXPECT_EQ(store.touch(*b, 5), State::Alive);
    // A session never used after its login (as in a login flood) goes before older sessions in use.
    const auto unused = store.create(10, "de", "3");
    const auto g = store.create(20, "de", "4");
    ASSERT_TRUE(unused && g);
    EXPECT_EQ(store.touch(*unused, 25), State::Unknown);
    EXPECT_EQ(store.touch(*g, 30), State::Alive);
    // Every session in active use: refused, nobody is evicted.
    EXPECT_FALSE(store.create(40, "de", "5"));
    EXPECT_EQ(store.size(), 3);
    // A logout frees its place before the least recently used session goes.
    EXPECT_EQ(store.end(*b, 50), State::Alive);
    const auto h = store.create(60, "de", "6");
    ASSERT_TRUE(h);
    EXPECT_EQ(store.touch(*b, 70), State::Unknown);
    EXPECT_EQ(store.touch(*h, 70), State::Alive);
    // Later only a is in active use; g was used least recently and makes room.
    EXPECT_EQ(store.touch(*a, 1500), State::Alive);
    const auto i = store.create(1600, "de", "7");
    ASSERT_TRUE(i);
    EXPECT_EQ(store.touch(*g, 1600), State::Unknown);
    for (const auto& id : {a, h, i})
        EXPECT_EQ(store.touch(*id, 1600), State::Alive);
    EXPECT_FALSE(store.create(1700, "de", "8"));
    // Expired sessions make room as well.
    EXPECT_TRUE(store.create(200'000, "de", "9"));
    EXPECT_EQ(store.size(), 1);
}

TEST(SessionStore, ExpiryFollowsTheLastUse) {
    MemorySessionStore store(limits(100));
    const auto a = store.create(0, "de", "1");
    const auto b = store.create(0, "de", "2");
    ASSERT_TRUE(a && b);
    store.setLastMedium(*a, "Kanal", 50'000);
    EXPECT_EQ(store.touch(*b, 60'000), SessionStore::State::Unknown);
    const auto s = store.get(*a, 100'000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lastMediumName, "Kanal");
    EXPECT_EQ(store.touch(*a, 110'000), SessionStore::State::Unknown);
    EXPECT_EQ(store.size(), 0);
}
