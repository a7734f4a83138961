#include "SessionStore.h"

#include <gtest/gtest.h>

using lumaro::webservice::SessionStore;

TEST(SessionStore, FullStoreMakesRoomFromEndedSessionsOnly) {
    SessionStore store(60'000, 2);
    const auto a = store.create(0, "de", "1");
    const auto b = store.create(0, "de", "2");
    ASSERT_TRUE(a && b);
    // Full of live sessions: refused.
    EXPECT_FALSE(store.create(10, "de", "3"));
    // A logout frees its place; the other live session stays.
    EXPECT_EQ(store.end(*a, 20), SessionStore::State::Alive);
    const auto c = store.create(30, "de", "3");
    ASSERT_TRUE(c);
    EXPECT_EQ(store.touch(*b, 40), SessionStore::State::Alive);
    EXPECT_EQ(store.touch(*c, 40), SessionStore::State::Alive);
    EXPECT_EQ(store.touch(*a, 40), SessionStore::State::Unknown);
    // Expired sessions make room as well.
    EXPECT_TRUE(store.create(200'000, "de", "4"));
}
