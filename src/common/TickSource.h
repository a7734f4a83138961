#pragma once

#include <QtGlobal>

#include <chrono>

namespace lumaro {

// A millisecond tick counter of 32 bits that wraps around; compare ticks by their unsigned difference.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual quint32 ticks() const = 0;
};

// Milliseconds of the monotonic system clock, cut to 32 bits.
class SystemTickSource final : public TickSource {
public:
    quint32 ticks() const override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<quint32>(static_cast<quint64>(ms.count()));
    }
};

// Milliseconds from `since` to `now`, correct across one wrap of the counter.
inline quint32 ticksElapsed(quint32 now, quint32 since) {
    return now - since;
}

} // namespace lumaro
