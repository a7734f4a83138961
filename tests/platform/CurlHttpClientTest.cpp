// The HTTP client's protocol behaviour, checked against a small local server that reports what it
// received.
#include "platform/CurlHttpClient.h"
#include "support/HttpTestServer.h"
#include "support/SystemProbes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace lumaro;

namespace {

// Routes on one local server that echo request fields, set a cookie, return arbitrary statuses,
// chain redirects, compress, ignore dates, send a large body or stall.
class LocalServer {
public:
    LocalServer()
        : m_http([this](httplib::Server& server) {
              server.set_tcp_nodelay(true);
              server.set_keep_alive_timeout(1);
              // Echoes the listed request fields as name=value lines. A field that was not sent
              // shows as an empty value, so header() cannot tell absent from empty.
              server.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
                  std::string out;
                  for (const char* name : {"Accept", "Accept-Encoding", "User-Agent", "If-Modified-Since",
                                           "Cookie", "If-None-Match", "X-Empty", "X-Bad"})
                      out += std::string(name) + "=" + req.get_header_value(name) + "\n";
                  res.set_content(out, "application/octet-stream");
              });
              server.Get("/setcookie", [](const httplib::Request&, httplib::Response& res) {
                  res.set_header("Set-Cookie", "session=xyz; Path=/");
                  res.set_content("set", "text/plain");
              });
              // Any status from the path, with a body, so tests can check that the client drops
              // error bodies.
              server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                  res.status = std::stoi(req.matches[1]);
                  res.set_content("error page body", "text/plain");
              });
              // Each hop points to n - 1, so /redirect/2 answers 302 twice and ends at
              // /redirect/0. Only the final answer carries the ETag, and only the hops carry
              // X-Hop.
              server.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                  const int n = std::stoi(req.matches[1]);
                  if (n == 0) {
                      res.set_header("ETag", "\"final\"");
                      res.set_content("arrived", "text/plain");
                      return;
                  }
                  res.status = 302;
                  res.set_header("Location", "/redirect/" + std::to_string(n - 1));
                  res.set_header("X-Hop", std::to_string(n));
                  res.set_content("redirect body", "text/plain");
              });
              server.Get("/to-file-scheme", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 302;
                  res.set_header("Location", "file:///etc/hostname");
              });
              server.Get("/deflate", [](const httplib::Request&, httplib::Response& res) {
                  // qCompress: a 4-byte length, then a zlib stream (what "deflate" means in HTTP).
                  const QByteArray z = qCompress(QByteArray("compressed answer"), 9).mid(4);
                  res.set_header("Content-Encoding", "deflate");
                  res.set_content(std::string(z.constData(), size_t(z.size())), "application/octet-stream");
              });
              server.Get("/dated", [](const httplib::Request& req, httplib::Response& res) {
                  // Ignores If-Modified-Since and always answers 200 with an old Last-Modified.
                  res.set_header("Last-Modified", "Sat, 01 Jan 2000 00:00:00 GMT");
                  res.set_content("dated body", "application/octet-stream");
              });
              server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
                  // Exactly 300000 bytes, the value the body-limit test sets its limit around.
                  res.set_content(std::string(300000, 'x'), "application/octet-stream");
              });
              server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
                  // Headers, then nothing for longer than the client's read time-out (or until the server
                  // goes, so that its end need not wait for the stall).
                  res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                      // Returns early once the destructor sets m_stopping; otherwise it sends its
                      // bytes after 3.5 s.
                      std::unique_lock lock(m_stallMutex);
                      m_stallEnd.wait_for(lock, std::chrono::milliseconds(3500),
                                          [this] { return m_stopping; });
                      sink.write("late", 4);
                      sink.done();
                      return true;
                  });
              });
          }) {}
    // Wakes any stalled transfer before the members are destroyed, so m_http can stop without
    // waiting out the 3.5 s stall.
    ~LocalServer() {
        const std::lock_guard lock(m_stallMutex);
        m_stopping = true;
        m_stallEnd.notify_all();
    }
    QString url(const char* path) const { return m_http.url(QString::fromLatin1(path)); }

private:
    std::mutex m_stallMutex;
    std::condition_variable m_stallEnd;
    bool m_stopping = false;
    test::HttpTestServer m_http; // after what its handlers use
};

// Returns "<missing>" for a field the echo does not list at all, which keeps that case apart from
// an empty value.
QString header(const QByteArray& echo, const char* name) {
    for (const QByteArray& line : echo.split('\n')) {
        if (line.startsWith(QByteArray(name) + "="))
            return QString::fromUtf8(line.mid(qsizetype(strlen(name)) + 1));
    }
    return QStringLiteral("<missing>");
}

class CurlHttpClientTest : public ::testing::Test {
protected:
    // One server for the whole suite; each test gets a fresh client in http.
    static void SetUpTestSuite() { server = new LocalServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static LocalServer* server;
    CurlHttpClient http;
};
LocalServer* CurlHttpClientTest::server = nullptr;

} // namespace

TEST_F(CurlHttpClientTest, SendsAcceptHeadersUserAgentAndIfModifiedSinceOnlyWhileSet) {
    http.setUserAgent(QStringLiteral("LumaroMac test agent"));
    QByteArray echo = http.get(server->url("/headers"));
    ASSERT_EQ(http.lastStatus(), 200);
    EXPECT_EQ(header(echo, "Accept"), QString::fromLatin1(CurlHttpClient::kAccept));
    EXPECT_EQ(header(echo, "Accept-Encoding"), QStringLiteral("deflate, gzip, identity"));
    EXPECT_EQ(header(echo, "User-Agent"), QStringLiteral("LumaroMac test agent"));
    EXPECT_EQ(header(echo, "If-Modified-Since"), QString());

    http.setIfModifiedSince(946771200); // 2000-01-02 00:00:00 UTC
    echo = http.get(server->url("/headers"));
    EXPECT_EQ(header(echo, "If-Modified-Since"), QStringLiteral("Sun, 02 Jan 2000 00:00:00 GMT"));
    // Stays on every request while set...
    echo = http.get(server->url("/headers"));
    EXPECT_EQ(header(echo, "If-Modified-Since"), QStringLiteral("Sun, 02 Jan 2000 00:00:00 GMT"));
    // ... and leaves the reused handle when reset.
    http.setIfModifiedSince(0);
    echo = http.get(server->url("/headers"));
    EXPECT_EQ(header(echo, "If-Modified-Since"), QString());
}

TEST_F(CurlHttpClientTest, SendsFurtherFieldsWhileSetAndKeepsTheFinalAnswersFields) {
    // The last three entries try a CR/LF in a value, a space in a name and a colon in a name; none
    // may reach the server as a field of its own.
    http.setRequestHeaders({{"If-None-Match", "\"v1\""},
                            {"Accept", "audio/x-mpegurl"},
                            {"X-Empty", ""},
                            {"X-Bad", "a\r\nInjected: yes"},
                            {"Bad Name", "x"},
                            {"X-Bad:", "x"}});
    QByteArray echo = http.get(server->url("/headers"));
    ASSERT_EQ(http.lastStatus(), 200);
    EXPECT_EQ(header(echo, "If-None-Match"), QStringLiteral("\"v1\""));
    EXPECT_EQ(header(echo, "Accept"), QStringLiteral("audio/x-mpegurl")); // replaces the client's own
    EXPECT_EQ(header(echo, "X-Empty"), QString());
    EXPECT_FALSE(echo.contains("Injected"));
    EXPECT_EQ(header(echo, "X-Bad"), QString());
    // The lowercase name finds the server's Content-Type field.
    EXPECT_EQ(headerValue(http.lastHeaders(), "content-type"), QByteArray("application/octet-stream"));

    // An empty set clears the fields, and the client's own Accept comes back.
    http.setRequestHeaders({});
    echo = http.get(server->url("/headers"));
    EXPECT_EQ(header(echo, "If-None-Match"), QString());
    EXPECT_EQ(header(echo, "Accept"), QString::fromLatin1(CurlHttpClient::kAccept));

    // After redirects only the last answer's fields remain; a failed transfer has none.
    EXPECT_EQ(http.get(server->url("/redirect/2")), QByteArray("arrived"));
    // ETag is only on the final answer and X-Hop only on the redirects, so this proves the earlier
    // hops' fields were dropped.
    EXPECT_EQ(headerValue(http.lastHeaders(), "ETag"), QByteArray("\"final\""));
    EXPECT_TRUE(headerValue(http.lastHeaders(), "X-Hop").isEmpty());
    // Short time-outs so the failed connection below returns quickly.
    http.setTimeouts(500, 500);
    http.get(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_TRUE(http.lastHeaders().isEmpty());
}

TEST_F(CurlHttpClientTest, AnIgnoredIfModifiedSinceBecomesNotModified) {
    // The server sends 200 with an older Last-Modified; the client must still report 304 with an
    // empty body.
    http.setIfModifiedSince(978307200); // 2001-01-01, newer than the answer's Last-Modified
    EXPECT_TRUE(http.get(server->url("/dated")).isEmpty());
    EXPECT_EQ(http.lastStatus(), 304);
    http.setIfModifiedSince(0);
    EXPECT_EQ(http.get(server->url("/dated")), QByteArray("dated body"));
    EXPECT_EQ(http.lastStatus(), 200);
}

TEST_F(CurlHttpClientTest, KeepsCookiesInMemoryForTheClientOnly) {
    http.get(server->url("/setcookie"));
    EXPECT_EQ(header(http.get(server->url("/headers")), "Cookie"), QStringLiteral("session=xyz"));
    // A second client starts without the first one's cookie.
    CurlHttpClient other;
    EXPECT_EQ(header(other.get(server->url("/headers")), "Cookie"), QString());
}

TEST_F(CurlHttpClientTest, ErrorStatusGivesEmptyBodyAndReadableStatus) {
    QTemporaryDir dir;
    for (const int status : {401, 404, 500}) {
        const QString path = QStringLiteral("/status/%1").arg(status);
        EXPECT_TRUE(http.get(server->url(path.toLatin1().constData())).isEmpty()) << status;
        EXPECT_EQ(http.lastStatus(), status);
        const QString file = dir.filePath(QStringLiteral("body"));
        // Even on an error status the file is created, but stays empty.
        http.getToFile(server->url(path.toLatin1().constData()), file);
        EXPECT_EQ(http.lastStatus(), status);
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(QFileInfo(file).size(), 0) << status;
    }
}

TEST_F(CurlHttpClientTest, ABodyOverTheLimitFailsTheTransferUntilTheLimitIsLifted) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("body"));
    // A limit equal to the body size passes, one byte less fails with status 0, and 0 removes the
    // limit.
    http.setMaxBodyBytes(300000);
    EXPECT_EQ(http.get(server->url("/big")).size(), 300000);
    EXPECT_EQ(http.lastStatus(), 200);
    http.setMaxBodyBytes(299999);
    EXPECT_TRUE(http.get(server->url("/big")).isEmpty());
    EXPECT_EQ(http.lastStatus(), 0);
    EXPECT_FALSE(http.getToFile(server->url("/big"), file));
    EXPECT_EQ(http.lastStatus(), 0);
    http.setMaxBodyBytes(0);
    EXPECT_TRUE(http.getToFile(server->url("/big"), file));
    EXPECT_EQ(QFileInfo(file).size(), 300000);
}

TEST_F(CurlHttpClientTest, FollowsFifteenRedirectsButNotSixteen) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("body"));
    struct Case {
        const char* path;
        QByteArray body;
    };
    // 15 hops reach the end; 16 fail with an empty body, and getToFile returns false.
    for (const Case& c : {Case{"/redirect/15", "arrived"}, Case{"/redirect/16", ""}}) {
        EXPECT_EQ(http.get(server->url(c.path)), c.body) << c.path;
        ASSERT_TRUE(http.getToFile(server->url(c.path), file) == !c.body.isEmpty()) << c.path;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (!c.body.isEmpty()) {
            EXPECT_EQ(f.readAll(), c.body) << "redirect bodies must not end up in the file";
        }
    }
}

TEST_F(CurlHttpClientTest, RefusesRedirectsToOtherSchemes) {
    EXPECT_TRUE(http.get(server->url("/to-file-scheme")).isEmpty());
    EXPECT_NE(http.lastStatus(), 200);
}

TEST_F(CurlHttpClientTest, DecodesCompressedAnswers) {
    EXPECT_EQ(http.get(server->url("/deflate")), QByteArray("compressed answer"));
}

TEST_F(CurlHttpClientTest, ConnectionFailureGivesEmptyBodyAndStatusZero) {
    // The successful request first makes sure the status 0 below cannot be left over from an
    // earlier test.
    const int closedPort = test::freeLocalPort();
    http.get(server->url("/headers"));
    ASSERT_EQ(http.lastStatus(), 200);
    EXPECT_TRUE(http.get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)).isEmpty());
    EXPECT_EQ(http.lastStatus(), 0);
}

TEST_F(CurlHttpClientTest, ReadTimeOutEndsAStalledTransfer) {
    // A 1 s read time-out is well below the 3.5 s stall.
    http.setTimeouts(10000, 1000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(http.get(server->url("/stall")).isEmpty());
    // 3400 ms is below the stall's 3.5 s, so only a time-out can finish this early.
    EXPECT_LT(timer.elapsed(), 3400) << "the transfer was not cut by the read time-out";
}

TEST_F(CurlHttpClientTest, TheCancelFlagEndsAStalledTransferAndTheNextOneRuns) {
    std::atomic<bool> cancel{false};
    // The client checks this flag while a transfer runs; another thread sets it after 200 ms.
    http.setCancelFlag(&cancel);
    http.setTimeouts(10000, 10000);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    QElapsedTimer t;
    t.start();
    const QByteArray body = http.get(server->url("/stall"));
    const qint64 took = t.elapsed();
    canceller.join();
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(http.lastStatus(), 0);
    // The stall lasts 3.5 s: an answer before that can only be the cancel.
    EXPECT_LT(took, 3000);

    // Clearing the flag must let the same client run the next request normally.
    cancel = false;
    EXPECT_EQ(http.get(server->url("/redirect/0")), "arrived");
    EXPECT_EQ(http.lastStatus(), 200);
    // Detached before the flag goes out of scope.
    http.setCancelFlag(nullptr);
}
