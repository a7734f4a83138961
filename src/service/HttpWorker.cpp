/*
 * Runs requests on a private thread with a synchronous client. request queues a job tagged with
 * the current generation, run takes jobs one at a time and posts each answer to the worker's own
 * thread, and deliver there drops answers from before the last cancelAll. The mutex guards the
 * queue, agent, generation and in-flight count; m_cancel is atomic so the client can poll it
 * during a transfer.
 */
#include "service/HttpWorker.h"

#include <QMetaObject>

namespace lumaro {

QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Options are set before the call, and the optional ones are reset afterwards, so a later request
// on the same client does not inherit them.
HttpReply performRequest(HttpClient& client, const HttpRequest& request) {
    HttpReply reply;
    client.setTimeouts(request.connectMs, request.readMs);
    client.setIfModifiedSince(request.ifModifiedSince);
    client.setRequestHeaders(request.headers);
    client.setMaxBodyBytes(request.maxBodyBytes);
    if (request.filePath.isEmpty()) {
        reply.body = client.get(request.address);
        reply.status = client.lastStatus();
        // Any answer that arrived, even a 404, counts as ok; file requests take ok from getToFile
        // instead.
        reply.ok = reply.status > 0;
    } else {
        reply.ok = client.getToFile(request.address, request.filePath);
        reply.status = client.lastStatus();
    }
    reply.headers = client.lastHeaders();
    client.setIfModifiedSince(0);
    client.setRequestHeaders({});
    client.setMaxBodyBytes(0);
    return reply;
}

HttpWorker::HttpWorker(std::unique_ptr<HttpClient> client, QObject* parent)
    : QObject(parent), m_client(std::move(client)) {
    m_userAgent = m_client->userAgent();
    m_client->setCancelFlag(&m_cancel);
    m_thread = std::thread([this] { run(); });
}

HttpWorker::~HttpWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        ++m_generation;
        m_cancel = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Cleared after join, once no transfer can still poll the member flag.
    m_client->setCancelFlag(nullptr);
}

void HttpWorker::setUserAgent(const QString& agent) {
    std::lock_guard lock(m_mutex);
    m_userAgent = agent;
}

QString HttpWorker::userAgent() const {
    std::lock_guard lock(m_mutex);
    return m_userAgent;
}

void HttpWorker::request(const HttpRequest& request, Done done) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({request, std::move(done), m_generation});
    }
    m_wake.notify_one();
}

void HttpWorker::cancelAll() {
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    ++m_generation;
    m_cancel = true;
}

int HttpWorker::pending() const {
    std::lock_guard lock(m_mutex);
    return int(m_queue.size()) + m_inFlight;
}

void HttpWorker::run() {
    for (;;) {
        Job job;
        QString agent;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // The agent is copied here and set on the client below, so the client is touched only
            // on the worker thread.
            agent = m_userAgent;
            // Cleared under the lock: a cancel from now on reaches this job.
            m_cancel = false;
            ++m_inFlight;
        }
        m_client->setUserAgent(agent);
        const HttpReply reply = performRequest(*m_client, job.request);
        QMetaObject::invokeMethod(
            this,
            [this, generation = job.generation, done = std::move(job.done), reply] {
                deliver(generation, done, reply);
            },
            Qt::QueuedConnection);
    }
}

void HttpWorker::deliver(quint64 generation, const Done& done, const HttpReply& reply) {
    {
        std::lock_guard lock(m_mutex);
        // A request counts as pending until its answer was handed over.
        --m_inFlight;
        // A job queued before the last cancelAll is dropped here, although it has already stopped
        // counting as pending.
        if (generation != m_generation)
            return;
    }
    if (done)
        done(reply);
}

} // namespace lumaro
