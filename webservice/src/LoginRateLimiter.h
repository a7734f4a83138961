#pragma once

#include <QtGlobal>

#include <mutex>
#include <string>
#include <unordered_map>

namespace lumaro::webservice {

// Logins per client (IPv4 address, IPv6 /64) and minute (fixed one-minute windows). Memory stays bounded:
// addresses whose window has passed are dropped once the table holds many of them.
class LoginRateLimiter {
public:
    explicit LoginRateLimiter(int perMinute) : m_perMinute(perMinute) {}

    // Counts one login of the address; false when the address has used up its logins for this minute.
    bool allow(const std::string& address, qint64 nowMs);
    std::size_t trackedAddresses() const;

    // What one client is counted by: an IPv4 address as it is, an IPv6 address by its /64 network (one
    // subscriber usually holds a whole /64), e.g. "2001:db8:1:2::/64".
    static std::string clientKey(const std::string& address);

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
