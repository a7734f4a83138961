#pragma once

#include "service/HttpRequester.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace lumaro {

// Runs requests on one worker thread with its own synchronous client and hands the answers to the
// thread that owns the worker (the UI thread) through its event loop. The client is used on the worker
// thread only.
class HttpWorker final : public QObject, public HttpRequester {
    Q_OBJECT
public:
    explicit HttpWorker(std::unique_ptr<HttpClient> client, QObject* parent = nullptr);
    ~HttpWorker() override;

    void setUserAgent(const QString& agent) override;
    QString userAgent() const override;
    void request(const HttpRequest& request, Done done) override;
    void cancelAll() override;

    // Requests queued or running.
    int pending() const;

private:
    struct Job {
        HttpRequest request;
        Done done;
        quint64 generation = 0;
    };
    void run();
    void deliver(quint64 generation, const Done& done, const HttpReply& reply);

    std::unique_ptr<HttpClient> m_client;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    QString m_userAgent;
    quint64 m_generation = 0; // raised by cancelAll; answers of older generations are dropped
    int m_inFlight = 0;       // taken from the queue, answer not yet handed over
    bool m_stop = false;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

} // namespace lumaro
