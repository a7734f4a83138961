#pragma once

#include "service/HttpClient.h"

#include <algorithm>

namespace lumaro {

// Passes every call to another client; once a cap is set, no time-out handed on is longer than it (the
// requests of a shutdown forced from outside must end quickly).
class CappedHttpClient final : public HttpClient {
public:
    explicit CappedHttpClient(HttpClient& inner) : m_inner(inner) {}

    void capTimeouts(int ms) {
        m_capMs = ms;
        m_inner.setTimeouts(std::min(m_connectMs, ms), std::min(m_readMs, ms));
    }

    void setUserAgent(const QString& agent) override { m_inner.setUserAgent(agent); }
    QString userAgent() const override { return m_inner.userAgent(); }
    void setTimeouts(int connectMs, int readMs) override {
        m_connectMs = connectMs;
        m_readMs = readMs;
        m_inner.setTimeouts(m_capMs > 0 ? std::min(connectMs, m_capMs) : connectMs,
                            m_capMs > 0 ? std::min(readMs, m_capMs) : readMs);
    }
    void setIfModifiedSince(qint64 secondsSinceEpoch) override {
        m_inner.setIfModifiedSince(secondsSinceEpoch);
    }
    qint64 ifModifiedSince() const override { return m_inner.ifModifiedSince(); }
    QByteArray get(const QString& address) override { return m_inner.get(address); }
    bool getToFile(const QString& address, const QString& path) override {
        return m_inner.getToFile(address, path);
    }
    int lastStatus() const override { return m_inner.lastStatus(); }

private:
    HttpClient& m_inner;
    int m_capMs = 0;
    int m_connectMs = 10000;
    int m_readMs = 10000;
};

} // namespace lumaro
