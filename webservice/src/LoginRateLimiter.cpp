#include "LoginRateLimiter.h"

namespace lumaro::webservice {

bool LoginRateLimiter::allow(const std::string& address, qint64 nowMs) {
    if (m_perMinute <= 0)
        return true;
    std::lock_guard lock(m_mutex);
    if (m_windows.size() > kPurgeAbove) {
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = nowMs - it->second.startMs >= kWindowMs ? m_windows.erase(it) : std::next(it);
    }
    Window& w = m_windows[address];
    if (nowMs - w.startMs >= kWindowMs) {
        w.startMs = nowMs;
        w.count = 0;
    }
    if (w.count >= m_perMinute)
        return false;
    ++w.count;
    return true;
}

std::size_t LoginRateLimiter::trackedAddresses() const {
    std::lock_guard lock(m_mutex);
    return m_windows.size();
}

} // namespace lumaro::webservice
