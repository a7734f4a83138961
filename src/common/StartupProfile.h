#pragma once

// Marks of the program's start-up for the start-up benchmark. With LUMARO_STARTUP_PROFILE set in the
// environment each mark writes "lumaro-profile NAME MICROSECONDS" to standard error, the time read from
// the system-wide monotonic clock so that the process that started the program can compare it with its
// own; without it a mark does nothing.
namespace lumaro::startupProfile {

// The value of LUMARO_STARTUP_PROFILE, read once; empty when profiling is off.
const char* mode();
inline bool enabled() {
    return *mode() != '\0';
}
void mark(const char* stage);

} // namespace lumaro::startupProfile
