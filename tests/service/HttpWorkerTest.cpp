#include "service/HttpWorker.h"
#include "service/HttpRequesterPool.h"

#include "support/Fakes.h"
#include "support/GuiTestHelpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// Answers come to callbacks, not signals: the tests poll what the callbacks recorded (waitFor).

// The shared scripted client answering each request with its address; a request to an address containing
// "block" waits until released (one release per request) or cancelled.
class BlockingClient final : public ScriptedHttpClient {
public:
    std::atomic<int> released{0};
    void setCancelFlag(const std::atomic<bool>* flag) override { m_cancel = flag; }

protected:
    Reply answer(const QString& address) override {
        if (address.contains("block")) {
            while (released.load() == 0) {
                if (m_cancel && m_cancel->load())
                    return {0, {}};
                QThread::msleep(1);
            }
            --released;
        }
        return {200, address.toUtf8()};
    }

private:
    const std::atomic<bool>* m_cancel = nullptr;
};

// A new BlockingClient for a worker to own, and the client itself (it lives as long as the worker).
std::pair<std::unique_ptr<HttpClient>, BlockingClient*> blockingClient() {
    auto client = std::make_unique<BlockingClient>();
    BlockingClient* raw = client.get();
    return {std::move(client), raw};
}

HttpRequest get(const QString& address, qint64 since = 0) {
    HttpRequest r;
    r.address = address;
    r.ifModifiedSince = since;
    return r;
}

TEST(HttpWorker, RunsRequestsInOrderOffTheCallersThreadAndAnswersOnIt) {
    auto [owned, client] = blockingClient();
    HttpWorker worker(std::move(owned));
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
    QTest::qWait(30); // the blocked answer is meant not to come: nothing to wait on
    EXPECT_EQ(answers, QStringList({"http://a/1"}));
    EXPECT_EQ(worker.pending(), 2);
    ++client->released;
    ASSERT_TRUE(waitFor([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, QStringList({"http://a/1", "http://a/block", "http://a/3"}));
    EXPECT_EQ(worker.pending(), 0);
    for (QThread* t : answerThreads)
        EXPECT_EQ(t, QThread::currentThread());
    QStringList agents;
    QList<qint64> ifModifiedSince;
    for (const RequestLog::Request& r : client->requests()) {
        EXPECT_NE(r.thread, QThread::currentThread());
        agents << r.agent;
        ifModifiedSince << r.ifModifiedSince;
    }
    EXPECT_EQ(agents, QStringList({"Agent 1", "Agent 1", "Agent 1"}));
    EXPECT_EQ(ifModifiedSince, QList<qint64>({0, 0, 99}));
}

TEST(HttpWorker, CancelEndsTheBlockedRequestDropsTheQueueAndItsAnswers) {
    auto [owned, client] = blockingClient();
    HttpWorker worker(std::move(owned));
    QStringList answers;
    const auto record = [&](const HttpReply& r) { answers << QString::fromUtf8(r.body); };
    worker.request(get("http://a/block"), record);
    worker.request(get("http://a/queued"), record);
    ASSERT_TRUE(waitFor([&] { return client->addresses().size() == 1; }));
    worker.cancelAll();
    // A request made after the cancel runs (the logout after a close) and is answered.
    worker.request(get("http://a/after"), record);
    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }, 3000));
    QTest::qWait(30); // the cancelled answers are meant not to come: nothing to wait on
    EXPECT_EQ(answers, QStringList({"http://a/after"}));
    EXPECT_EQ(client->addresses(), QStringList({"http://a/block", "http://a/after"}));
}

TEST(HttpWorker, DestroyingTheWorkerWithABlockedRequestReturns) {
    bool answered = false;
    {
        auto [owned, client] = blockingClient();
        HttpWorker worker(std::move(owned));
        worker.request(get("http://a/block"), [&](const HttpReply&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return worker.pending() == 1 && !client->addresses().isEmpty(); }));
    }
    QTest::qWait(20); // a late answer is meant not to come: nothing to wait on
    EXPECT_FALSE(answered);
}

} // namespace

// A pool of four workers runs four requests at once (each worker gets one while all four block); a fifth
// waits behind one of them; every answer arrives once the blocked ones are released; after cancelling, the
// pool sends new requests again.
TEST(HttpRequesterPool, RunsUpToItsSizeAtOnceAndAnswersEach) {
    std::vector<BlockingClient*> clients;
    std::vector<std::unique_ptr<HttpRequester>> workers;
    for (int i = 0; i < 4; ++i) {
        auto [owned, client] = blockingClient();
        clients.push_back(client);
        workers.push_back(std::make_unique<HttpWorker>(std::move(owned)));
    }
    HttpRequesterPool pool(std::move(workers));
    pool.setUserAgent("Logos");
    QStringList answers;
    const auto record = [&](const HttpReply& r) { answers << QString::fromUtf8(r.body); };
    for (int i = 0; i < 5; ++i)
        pool.request(get(QStringLiteral("http://a/block%1").arg(i)), record);
    const auto started = [&] {
        int n = 0;
        for (BlockingClient* c : clients)
            n += c->addresses().size() == 1 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return started() == 4; })) << "four requests run at once, one per worker";
    EXPECT_TRUE(answers.isEmpty());
    for (BlockingClient* c : clients)
        EXPECT_EQ(c->requests().front().agent, QStringLiteral("Logos"));
    for (BlockingClient* c : clients)
        c->released += 2;
    ASSERT_TRUE(waitFor([&] { return answers.size() == 5; }));
    answers.sort();
    EXPECT_EQ(answers, QStringList({"http://a/block0", "http://a/block1", "http://a/block2",
                                    "http://a/block3", "http://a/block4"}));
    pool.cancelAll();
    pool.request(get("http://a/after"), record);
    ASSERT_TRUE(waitFor([&] { return answers.size() == 6; }));
    EXPECT_EQ(answers.back(), QStringLiteral("http://a/after"));
}
