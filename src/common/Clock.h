#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

#include <chrono>

namespace lumaro {

// The program's one clock: millisecond ticks for intervals, the current moment and the local time zone.
// Tests put a clock they set in its place.
class Clock {
public:
    virtual ~Clock() = default;
    // A millisecond counter of 32 bits that wraps around; compare ticks with ticksElapsed.
    virtual quint32 ticks() const = 0;
    // The current moment, in UTC.
    virtual QDateTime nowUtc() const = 0;
    // The user's time zone.
    virtual QTimeZone zone() const = 0;
};

// The system's clocks: the monotonic clock's milliseconds cut to 32 bits, the wall clock and the system's
// time zone.
class SystemClock final : public Clock {
public:
    quint32 ticks() const override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<quint32>(static_cast<quint64>(ms.count()));
    }
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    QTimeZone zone() const override { return QTimeZone::systemTimeZone(); }
};

// Milliseconds from `since` to `now`, correct across one wrap of the counter.
inline quint32 ticksElapsed(quint32 now, quint32 since) {
    return now - since;
}

} // namespace lumaro
