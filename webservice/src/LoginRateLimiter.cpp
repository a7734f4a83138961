/*
 * Counts logins per client key in fixed one-minute windows kept in a mutex-guarded map. allow()
 * drops expired windows once the map grows large, then restarts or increments the caller's window.
 * clientKey() turns IPv4-mapped IPv6 back into IPv4 and other IPv6 addresses into their /64
 * network.
 */
#include "LoginRateLimiter.h"

#include <arpa/inet.h>
#include <cstring>

namespace lumaro::webservice {

bool LoginRateLimiter::allow(const std::string& address, qint64 nowMs) {
    if (m_perMinute <= 0)
        return true;
    std::lock_guard lock(m_mutex);
    // The full sweep runs only above kPurgeAbove entries, so most calls skip it.
    if (m_windows.size() > kPurgeAbove) {
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = nowMs - it->second.startMs >= kWindowMs ? m_windows.erase(it) : std::next(it);
    }
    Window& w = m_windows[clientKey(address)];
    if (nowMs - w.startMs >= kWindowMs) {
        w.startMs = nowMs;
        w.count = 0;
    }
    if (w.count >= m_perMinute)
        return false;
    ++w.count;
    return true;
}

std::string LoginRateLimiter::clientKey(const std::string& address) {
    unsigned char bytes[16];
    std::string text = address;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // Text with no colon, or that does not parse as IPv6, is returned as given.
    if (text.find(':') == std::string::npos || ::inet_pton(AF_INET6, text.c_str(), bytes) != 1)
        return address;
    static const unsigned char v4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, v4Mapped, sizeof v4Mapped) == 0) {
        char v4[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, bytes + 12, v4, sizeof v4);
        return v4;
    }
    // Zeroes the interface half, so "2001:db8:1:2:a:b:c:d" becomes "2001:db8:1:2::/64".
    std::memset(bytes + 8, 0, 8);
    char out[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, bytes, out, sizeof out);
    return std::string(out) + "/64";
}

std::size_t LoginRateLimiter::trackedAddresses() const {
    std::lock_guard lock(m_mutex);
    return m_windows.size();
}

} // namespace lumaro::webservice
