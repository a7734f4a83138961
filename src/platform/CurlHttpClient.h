#pragma once

#include "service/HttpClient.h"

#include <memory>

namespace lumaro {

// HttpClient on one long-lived libcurl handle: cookies kept in memory for the run, redirects followed (at
// most 15), compressed answers decoded, If-Modified-Since and the further request fields set on every
// request, connect and read time-outs. The answer's fields are kept (at most kMaxAnswerFields, each cut
// at kMaxFieldBytes). Only http and https are spoken, also on redirects. Transfers run through a multi handle
// so a cancel flag ends them within kCancelPollMs.
class CurlHttpClient final : public HttpClient {
public:
    static constexpr long kMaxRedirects = 15;
    static constexpr int kCancelPollMs = 20;
    static constexpr int kMaxAnswerFields = 200;
    static constexpr int kMaxFieldBytes = 8192;
    static constexpr const char* kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    static constexpr const char* kAcceptEncoding = "deflate, gzip, identity";

    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void setUserAgent(const QString& agent) override;
    QString userAgent() const override;
    void setTimeouts(int connectMs, int readMs) override;
    void setIfModifiedSince(qint64 secondsSinceEpoch) override;
    qint64 ifModifiedSince() const override;
    void setRequestHeaders(const HttpHeaders& headers) override;
    HttpHeaders lastHeaders() const override;
    void setMaxBodyBytes(qint64 bytes) override;
    QByteArray get(const QString& address) override;
    bool getToFile(const QString& address, const QString& path) override;
    int lastStatus() const override;
    void setCancelFlag(const std::atomic<bool>* flag) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace lumaro
