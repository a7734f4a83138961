#pragma once

#include <QtGlobal>

#include <mutex>
#include <string>
#include <unordered_map>

namespace lumaro::webservice {

// Logins per client address and minute (fixed one-minute windows). Memory stays bounded: addresses whose
// window has passed are dropped once the table holds many of them.
class LoginRateLimiter {
public:
    explicit LoginRateLimiter(int perMinute) : m_perMinute(perMinute) {}

    // Counts one login of the address; false when the address has used up its logins for this minute.
    bool allow(const std::string& address, qint64 nowMs);
    std::size_t trackedAddresses() const;

private:
    struct Window {
        qint64 startMs = 0;
        int count = 0;
    };
    static constexpr qint64 kWindowMs = 60'000;
    static constexpr std::size_t kPurgeAbove = 4096;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
    int m_perMinute;
};

} // namespace lumaro::webservice
