/*
 * Reads the profiling switch once and, while it is on, prints each start-up mark with the
 * monotonic time in microseconds.
 */
#include "common/StartupProfile.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lumaro::startupProfile {

const char* mode() {
    static const char* const value = [] {
        const char* v = std::getenv("LUMARO_STARTUP_PROFILE");
        return v ? v : "";
    }();
    return value;
}

void mark(const char* stage) {
    if (!enabled())
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250000 ns give 5000250 µs.
    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "lumaro-profile %s %lld\n", stage, us);
    std::fflush(stderr);
}

} // namespace lumaro::startupProfile
