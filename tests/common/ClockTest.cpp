/*
 * Tests ticksElapsed across the 32-bit wrap and checks SystemClock against Qt's current UTC time,
 * the system zone and real millisecond ticks. It also tests the ManualClock used by tests in its
 * two modes. Stopped, that clock moves only through setTicks, advance and setNowUtc; running, it
 * adds real elapsed time on top of what the test set.
 */
#include "common/Clock.h"
#include "support/Fakes.h"

#include <QThread>

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(Clock, TicksElapsedAcrossTheWrap) {
    struct Case {
        // elapsed is now minus since modulo 2^32: for example, 999 - (2^32 - 1000) wraps to 1999.
        quint32 now, since, elapsed;
    } cases[] = {
        {5000, 1000, 4000},
        {999, 0xFFFFFFFFu - 999, 1999}, // the counter wrapped between the two
        {0, 0xFFFFFFFFu, 1},
        {7, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ticksElapsed(c.now, c.since), c.elapsed) << c.now << " " << c.since;
}

TEST(Clock, SystemClockIsTheSystemsMomentZoneAndMonotonicTicks) {
    const SystemClock clock;
    const quint32 start = clock.ticks();
    const QDateTime now = clock.nowUtc();
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
    EXPECT_LE(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())), 1);
    EXPECT_EQ(clock.zone(), QTimeZone::systemTimeZone());
    QThread::msleep(20);
    // After a 20 ms sleep, at least 20 ticks must have passed, so ticks advance at least once per
    // millisecond.
    EXPECT_GE(ticksElapsed(clock.ticks(), start), 20u);
}

TEST(ManualClock, StoppedMovesOnlyWhenTheTestMovesIt) {
    test::ManualClock clock;
    EXPECT_EQ(clock.ticks(), 0u);
    EXPECT_EQ(clock.nowUtc(), QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc()));
    EXPECT_EQ(clock.zone(), QTimeZone::utc());
    QThread::msleep(5);
    EXPECT_EQ(clock.ticks(), 0u);

    clock.setTicks(0xFFFFFFFFu - 99);
    // advance(200) wraps the ticks, since 2^32 - 100 + 200 gives 100, and it moves nowUtc forward
    // by the same 200 ms.
    clock.advance(200);
    EXPECT_EQ(clock.ticks(), 100u);
    EXPECT_EQ(clock.nowUtc(), QDateTime(QDate(2026, 1, 15), QTime(12, 0, 0, 200), QTimeZone::utc()));

    const QDateTime summer(QDate(2026, 7, 1), QTime(6, 0), QTimeZone::utc());
    clock.setNowUtc(summer);
    clock.setZone(QTimeZone("Europe/Berlin"));
    EXPECT_EQ(clock.nowUtc(), summer);
    EXPECT_EQ(clock.zone(), QTimeZone("Europe/Berlin"));
    // Setting the time and the zone leaves the ticks unchanged.
    EXPECT_EQ(clock.ticks(), 100u);

    const test::ManualClock at(summer, QTimeZone("America/New_York"));
    EXPECT_EQ(at.nowUtc(), summer);
    EXPECT_EQ(at.zone(), QTimeZone("America/New_York"));
    EXPECT_EQ(at.ticks(), 0u);
}

TEST(ManualClock, RunningFollowsTheSystemShiftedByTheTest) {
    test::ManualClock clock(test::ManualClock::Mode::Running);
    const SystemClock system;
    EXPECT_EQ(clock.zone(), QTimeZone::systemTimeZone());
    EXPECT_LE(qAbs(clock.nowUtc().secsTo(system.nowUtc())), 1);

    clock.setTicks(1000);
    const QDateTime set(QDate(2030, 5, 1), QTime(0, 0), QTimeZone::utc());
    clock.setNowUtc(set);
    QThread::msleep(20);
    // Real time keeps adding after setTicks and setNowUtc, so both values have moved on by at
    // least the 20 ms slept.
    EXPECT_GE(clock.ticks(), 1020u);
    EXPECT_GE(set.msecsTo(clock.nowUtc()), 20);

    const quint32 before = clock.ticks();
    clock.advance(900000);
    EXPECT_GE(ticksElapsed(clock.ticks(), before), 900000u);
    // advance adds on top of real time; the 60 s upper bound only allows for a slow run.
    EXPECT_LT(ticksElapsed(clock.ticks(), before), 900000u + 60000u);
}

} // namespace
} // namespace lumaro
