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

TEST(SessionStore, FullStoreMakesRoomFromEndedThenLeastRecentlyUsedSessions) {
    MemorySessionStore store(limits(3));
    const auto a = store.create(0, "de", "1");
    const auto b = store.create(0, "de", "2");
    const auto c = store.create(0, "de", "3");
    ASSERT_TRUE(a && b && c);
    // Full of sessions in active use: refused.
    EXPECT_FALSE(store.create(10, "de", "4"));
    // A logout frees its place before any live session goes, even a less recently used one.
    EXPECT_EQ(store.touch(*a, 500), SessionStore::State::Alive);
    EXPECT_EQ(store.end(*c, 600), SessionStore::State::Alive);
    const auto d = store.create(700, "de", "4");
    ASSERT_TRUE(d);
    EXPECT_EQ(store.touch(*c, 700), SessionStore::State::Unknown);
    // Later, a and b are no longer in active use; b was used least recently and goes first.
    EXPECT_EQ(store.touch(*a, 1500), SessionStore::State::Alive);
    const auto e = store.create(2000, "de", "5");
    ASSERT_TRUE(e);
    EXPECT_EQ(store.touch(*b, 2000), SessionStore::State::Unknown);
    for (const auto& id : {a, d, e})
        EXPECT_EQ(store.touch(*id, 2000), SessionStore::State::Alive);
    // All three were just used: nobody is evicted.
    EXPECT_FALSE(store.create(2100, "de", "6"));
    EXPECT_EQ(store.size(), 3);
    // Expired sessions make room as well.
    EXPECT_TRUE(store.create(200'000, "de", "7"));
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
