/*
 * Spreads requests over the held requesters by counting, for each one, the requests handed to it
 * and not yet answered; the count rises when a request is passed on, falls in its wrapped
 * callback, and cancelAll resets it.
 */
#include "service/HttpRequesterPool.h"

#include <algorithm>

namespace lumaro {

HttpRequesterPool::HttpRequesterPool(std::vector<std::unique_ptr<HttpRequester>> requesters)
    : m_requesters(std::move(requesters)), m_unanswered(m_requesters.size(), 0) {}

void HttpRequesterPool::setUserAgent(const QString& agent) {
    for (const auto& r : m_requesters)
        r->setUserAgent(agent);
}

QString HttpRequesterPool::userAgent() const {
    return m_requesters.empty() ? QString() : m_requesters.front()->userAgent();
}

void HttpRequesterPool::request(const HttpRequest& request, Done done) {
    // With no requesters the caller still gets an answer at once: a default reply with status 0
    // and ok false.
    if (m_requesters.empty()) {
        if (done)
            done(HttpReply{});
        return;
    }
    // min_element returns the first smallest count, so ties go to the lowest index: counts {2, 1,
    // 1} pick requester 1.
    const std::size_t i =
        std::size_t(std::min_element(m_unanswered.begin(), m_unanswered.end()) - m_unanswered.begin());
    ++m_unanswered[i];
    m_requesters[i]->request(request, m_guard.wrap([this, i, done = std::move(done)](const HttpReply& reply) {
        --m_unanswered[i];
        if (done)
            done(reply);
    }));
}

void HttpRequesterPool::cancelAll() {
    // Cancelled requests never answer, so none of them is waited for any more.
    for (const auto& r : m_requesters)
        r->cancelAll();
    // Without this reset, the counts of cancelled requests would never fall again.
    std::fill(m_unanswered.begin(), m_unanswered.end(), 0);
}

} // namespace lumaro
