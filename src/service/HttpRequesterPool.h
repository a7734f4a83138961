#pragma once

#include "service/HttpRequester.h"

#include <memory>
#include <vector>

namespace lumaro {

// Several requesters as one, so that up to as many requests run at once: each request goes to the requester
// with the fewest unanswered ones. Answers arrive as each requester hands them (on the caller's thread);
// their order across requesters is not kept.
class HttpRequesterPool final : public HttpRequester {
public:
    explicit HttpRequesterPool(std::vector<std::unique_ptr<HttpRequester>> requesters);

    void setUserAgent(const QString& agent) override;
    QString userAgent() const override;
    void request(const HttpRequest& request, Done done) override;
    void cancelAll() override;

    int size() const { return int(m_requesters.size()); }

private:
    std::vector<std::unique_ptr<HttpRequester>> m_requesters;
    std::vector<int> m_unanswered; // per requester
    CallbackGuard m_guard;
};

} // namespace lumaro
