#include "service/HttpWorker.h"

#include "support/GuiTestHelpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace lumaro;
using lumaro::test::waitFor;

namespace {

// A client whose requests block until released or cancelled; it records where and with what it ran.
class BlockingClient final : public HttpClient {
public:
    struct Shared {
        std::mutex mutex;
        QStringList addresses;
        QList<QThread*> threads;
        QStringList agents;
        QList<qint64> ifModifiedSince;
        std::atomic<int> released{0};
    };
    explicit BlockingClient(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}

    void setUserAgent(const QString& a) override { m_agent = a; }
    QString userAgent() const override { return m_agent; }
    void setTimeouts(int, int) override {}
    void setIfModifiedSince(qint64 s) override { m_since = s; }
    qint64 ifModifiedSince() const override { return m_since; }
    QByteArray get(const QString& address) override {
        {
            std::lock_guard lock(m_s->mutex);
            m_s->addresses << address;
            m_s->threads << QThread::currentThread();
            m_s->agents << m_agent;
            m_s->ifModifiedSince << m_since;
        }
        // "block" waits for a release (one per request) or the cancel flag.
        if (address.contains("block")) {
            while (m_s->released.load() == 0) {
                if (m_cancel && m_cancel->load()) {
                    m_status = 0;
                    return {};
                }
                QThread::msleep(1);
            }
            --m_s->released;
        }
        m_status = 200;
        return address.toUtf8();
    }
    bool getToFile(const QString&, const QString&) override { return false; }
    int lastStatus() const override { return m_status; }
    void setCancelFlag(const std::atomic<bool>* flag) override { m_cancel = flag; }

private:
    std::shared_ptr<Shared> m_s;
    QString m_agent;
    qint64 m_since = 0;
    int m_status = 0;
    const std::atomic<bool>* m_cancel = nullptr;
};

HttpRequest get(const QString& address, qint64 since = 0) {
    HttpRequest r;
    r.address = address;
    r.ifModifiedSince = since;
    return r;
}

TEST(HttpWorker, RunsRequestsInOrderOffTheCallersThreadAndAnswersOnIt) {
    auto shared = std::make_shared<BlockingClient::Shared>();
    HttpWorker worker(std::make_unique<BlockingClient>(shared));
    worker.setUserAgent("Agent 1");
    QStringList answers;
    QList<QThread*> answerThreads;
    for (const char* a : {"http://a/1", "http://a/block", "http://a/3"}) {
        worker.request(get(a, a[9] == '3' ? 99 : 0), [&](const HttpReply& r) {
            answers << QString::fromUtf8(r.body);
            answerThreads << QThread::currentThread();
        });
    }
    // The caller's thread is free while a request blocks: answers arrive only through its event loop.
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(waitFor([&] { return answers.size() == 1; }));
    QTest::qWait(30);
    EXPECT_EQ(answers, QStringList({"http://a/1"}));
    EXPECT_EQ(worker.pending(), 2);
    ++shared->released;
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, QStringList({"http://a/1", "http://a/block", "http://a/3"}));
    EXPECT_EQ(worker.pending(), 0);
    for (QThread* t : answerThreads)
        EXPECT_EQ(t, QThread::currentThread());
    std::lock_guard lock(shared->mutex);
    for (QThread* t : shared->threads)
        EXPECT_NE(t, QThread::currentThread());
    EXPECT_EQ(shared->agents, QStringList({"Agent 1", "Agent 1", "Agent 1"}));
    EXPECT_EQ(shared->ifModifiedSince, QList<qint64>({0, 0, 99}));
}

TEST(HttpWorker, CancelEndsTheBlockedRequestDropsTheQueueAndItsAnswers) {
    auto shared = std::make_shared<BlockingClient::Shared>();
    HttpWorker worker(std::make_unique<BlockingClient>(shared));
    QStringList answers;
    const auto record = [&](const HttpReply& r) { answers << QString::fromUtf8(r.body); };
    worker.request(get("http://a/block"), record);
    worker.request(get("http://a/queued"), record);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(shared->mutex);
        return shared->addresses.size() == 1;
    }));
    worker.cancelAll();
    // A request made after the cancel runs (the logout after a close) and is answered.
    worker.request(get("http://a/after"), record);
    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }, 3000));
    QTest::qWait(30);
    EXPECT_EQ(answers, QStringList({"http://a/after"}));
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->addresses, QStringList({"http://a/block", "http://a/after"}));
}

TEST(HttpWorker, DestroyingTheWorkerWithABlockedRequestReturns) {
    auto shared = std::make_shared<BlockingClient::Shared>();
    bool answered = false;
    {
        HttpWorker worker(std::make_unique<BlockingClient>(shared));
        worker.request(get("http://a/block"), [&](const HttpReply&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return worker.pending() == 1 && !shared->addresses.isEmpty(); }));
    }
    QTest::qWait(20);
    EXPECT_FALSE(answered);
}

} // namespace
