/*
 * Tests the HTTP transport from the bytes up at four levels. parseRequestHead, findHeadEnd and
 * ChunkedBody are called directly. An in-process WebService runs through ServiceFixture, a bare
 * HttpServer runs inside TestServer, and the service binary runs through ServiceProcess or
 * ServiceCluster. Raw sockets from connectFrom let a test pick its loopback source address, so
 * per-address limits can be reached from one host, and readAll, talk, parseAnswers and
 * readWholeAnswer see answers exactly as written. The same conformance table runs against the
 * in-process service and the binary, and memory bounds are checked by sampling resident size with
 * residentKb.
 */
#include "HttpServer.h"
#include "RequestHead.h"
#include "Routes.h"
#include "ServiceFixture.h"

#include "common/Helpers.h"
#include "settings/BuildSettings.h"
#include "support/ServiceCluster.h"
#include "support/ServiceProcess.h"
#include "support/SystemProbes.h"

#include <httplib.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace lumaro::webservice::test {
namespace {

// parseRequestHead returns 0 for a head it accepts and otherwise the status to answer with. The
// limits are small so that single cases reach them.
TEST(RequestHead, ParsesWellFormedHeadsAndNamesTheStatusForBadOnes) {
    HeadLimits limits;
    limits.maxRequestLine = 100;
    limits.maxHeaderCount = 3;
    limits.maxHeaderBytes = 400;
    struct Case {
        std::string head;
        int status;
    };
    // Limits are checked before the Host rule: the 120-character target, the four headers and the
    // 400-byte header all lack Host, yet they give 414 and 431, not 400. Two equal Content-Length
    // lines pass, while 5 and 6 give 400.
    const Case cases[] = {
        {"GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\nX-A:  v \r\n\r\n", 0},
        {"GET / HTTP/1.0\nHost: h\n\n", 0},
        {"GET / HTTP/1.0\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", 0},
        {"GET /" + std::string(120, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nA: " + std::string(400, 'x') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nA: 1\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nBad Name: 1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nA: x\x01y\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / FTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nA: 1\r\n", 400},
        // Host: exactly once on HTTP/1.1, and a valid host[:port].
        {"GET / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: user@h\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h/x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h:80x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:47811\r\n\r\n", 0},
        // absolute-form
        {"GET http://h/x HTTP/1.1\r\nHost: h\r\n\r\n", 0},
        {"GET HTTPS://h:1 HTTP/1.1\r\nHost: h\r\n\r\n", 0},
        {"GET http://h/ HTTP/1.1\r\n\r\n", 400},
        {"GET ftp://h/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET http://u@h/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET http:/x HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        // Versions: minor above 1 is read as 1.1; another major is not supported.
        {"GET / HTTP/1.2\r\nHost: h\r\n\r\n", 0},
        {"GET / HTTP/1.9\r\nHost: h\r\n\r\n", 0},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
        {"GET / HTTP/0.9\r\nHost: h\r\n\r\n", 505},
        {"GET / HTTP/1.10\r\nHost: h\r\n\r\n", 400},
        // One empty line before the request line is ignored, two are not.
        {"\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", 0},
        {"\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", 0},
        {"\r\n\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        // Transfer codings: chunked last and once; never beside Content-Length or on HTTP/1.0.
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked \r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: \r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
    };
    // Each case parses into a fresh Request, so no field carries over from the previous head.
    for (const Case& c : cases) {
        Request r;
        EXPECT_EQ(parseRequestHead(c.head, limits, r), c.status) << c.head;
    }
    Request r;
    // The first case again, for its fields. target keeps the percent-encoding while path is
    // decoded (%20 becomes a space), and the header found by its lower-case name has lost the
    // spaces around its value.
    ASSERT_EQ(parseRequestHead(cases[0].head, limits, r), 0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/a%20b?x=1");
    EXPECT_EQ(r.path, "/a b");
    EXPECT_EQ(r.header("x-a"), "v");
    EXPECT_EQ(r.host(), "h");
    // The absolute form's host wins over the Host header; its path and query are the target.
    ASSERT_EQ(
        parseRequestHead("GET http://Media.Example:8080?x=1 HTTP/1.1\r\nHost: other\r\n\r\n", limits, r), 0);
    // The absolute form's host is lower-cased and its port dropped, so Media.Example:8080 gives
    // media.example, and the missing path becomes / before the query.
    EXPECT_EQ(r.host(), "media.example");
    EXPECT_EQ(r.target, "/?x=1");
    // The same Request is reused; an accepted minor version above 1 is stored as HTTP/1.1.
    ASSERT_EQ(parseRequestHead("GET / HTTP/1.2\r\nHost: h\r\n\r\n", limits, r), 0);
    EXPECT_EQ(r.version, "HTTP/1.1");

    // findHeadEnd gives the offset just past the blank line, or npos while none has arrived. Here
    // 16 bytes of request line plus 6 of header plus 2 give 24; with bare LF, 15 plus 1 give 16.
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nA: 1\r\n"), std::string::npos);
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nA: 1\r\n\r\nbody"), 24u);
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\n\nbody"), 16u);
}

TEST(RequestHead, ChunkedBodiesDecodeInAnyPiecesWithinTheirLimits) {
    struct Case {
        const char* label;
        std::string wire;
        ChunkedBody::Result result;
        std::string body;
    };
    // With both constructor limits at 64, a body over 64 bytes and a 100-byte trailer line end as
    // TooLarge, while 17 size digits or 5,000 zeros are Malformed. On failure, body holds what was
    // decoded so far, such as hel.
    const Case cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT", ChunkedBody::Result::Done,
         "hello world"},
        {"extension and trailer", "5;name=\"v\"\r\nhello\r\n0\r\nX-T: 1\r\n\r\nNEXT",
         ChunkedBody::Result::Done, "hello"},
        {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\nNEXT", ChunkedBody::Result::Done, "0123456789"},
        {"no size", "\r\nhello\r\n0\r\n\r\n", ChunkedBody::Result::Malformed, ""},
        {"not hexadecimal", "5x\r\nhello\r\n0\r\n\r\n", ChunkedBody::Result::Malformed, ""},
        {"bare LF", "5\nhello\n0\n\n", ChunkedBody::Result::Malformed, ""},
        {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n", ChunkedBody::Result::Malformed, "hel"},
        {"seventeen digits", "00000000000000005\r\nhello\r\n0\r\n\r\n", ChunkedBody::Result::Malformed, ""},
        {"size above the limit", "FFFFFFFFFFFFFFFF\r\n", ChunkedBody::Result::TooLarge, ""},
        {"sum above the limit", "40\r\n" + std::string(64, 'a') + "\r\n1\r\n", ChunkedBody::Result::TooLarge,
         std::string(64, 'a')},
        {"endless size line", std::string(5000, '0'), ChunkedBody::Result::Malformed, ""},
        {"endless trailer", "0\r\n" + std::string(100, 'X') + "\r\n", ChunkedBody::Result::TooLarge, ""},
    };
    for (const Case& c : cases) {
        // Each wire is fed whole, then one byte at a time; the decoder must give the same result
        // and body either way.
        for (const std::size_t step : {c.wire.size(), std::size_t(1)}) {
            ChunkedBody decoder(64, 64);
            std::string in, body;
            ChunkedBody::Result result = ChunkedBody::Result::NeedMore;
            for (std::size_t i = 0; i < c.wire.size() && result == ChunkedBody::Result::NeedMore; i += step) {
                in += c.wire.substr(i, step);
                // feed removes what it has consumed from in, so in ends up holding only the bytes
                // after the chunked body.
                result = decoder.feed(in, body);
            }
            EXPECT_EQ(int(result), int(c.result)) << c.label << ", pieces of " << step;
            EXPECT_EQ(body, c.body) << c.label << ", pieces of " << step;
            // Fed byte by byte, the loop stops at Done before NEXT is appended, so only the whole
            // feed can show what remains.
            if (result == ChunkedBody::Result::Done && step > 1) {
                EXPECT_EQ(in, "NEXT") << c.label << ": what follows stays for the next request";
            }
        }
    }
}

// A raw connection from a chosen loopback address (all of 127.0.0.0/8 reaches the service).
int connectFrom(const char* source, int port) {
    // Binding the source before connect makes the service see it as the peer address. A bind or
    // connect failure closes the socket and returns -1.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source, &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(quint16(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the peer sends until it closes or waitMs pass without data.
std::string readAll(int fd, int waitMs) {
    std::string out;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // waitMs bounds each wait, not the total, so a peer that keeps sending within waitMs keeps the
    // loop going. A recv of 0 or an error also ends it.
    while (::poll(&p, 1, waitMs) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

class TransportTest : public ServiceFixture {
protected:
    // A request over a real connection from 127.0.0.1.
    int fetchStatus(const char* path) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        const auto res = client.Get(path);
        // 0 when no answer arrives within the 5-second connect and read time-outs, so callers
        // comparing with 200 report it as a failure.
        return res ? res->status : 0;
    }
};

TEST_F(TransportTest, SlowClientsHoldNoWorkerAndAreCutOffPerRequest) {
    ServiceConfig config;
    config.requestTimeoutSec = 2;
    // Only two workers and a 2-second request deadline. If slow connections held workers, the
    // normal requests below could not be answered.
    config.workers = 2;
    start(config);
    // Forty connections that send one header line every 300 ms: never idle, never complete.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        // Each slow connection sends only a request line whose head never ends, so its request is
        // never complete.
        ASSERT_GT(::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
        slow.push_back(fd);
    }
    std::atomic<bool> dripping{true};
    // The drip thread sends one header line to every slow connection each 300 ms, for up to 40
    // rounds (12 s), so none is ever idle for long.
    std::thread drip([&] {
        for (int round = 0; round < 40 && dripping; ++round) {
            // MSG_DONTWAIT keeps a connection the service has closed or stopped reading from from
            // blocking the thread, and send failures are ignored.
            for (const int fd : slow)
                ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // A normal client is answered while all of them are open.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fetchStatus("/closeextern.php"), 200) << i;
    // At least 40, since the slow connections are still open; a normal client's connection may add
    // to the count.
    EXPECT_GE(service->connectionCount(), 40);
    // Each slow request gets 408 at its deadline although bytes kept arriving, and is closed.
    for (const int fd : slow) {
        // Up to 6 s per wait is enough for the 2-second deadline to pass while the drip is still
        // running.
        const std::string answer = readAll(fd, 6000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
        ::close(fd);
    }
    // Stopping the drip first lets join return within one 300 ms sleep instead of after all 40
    // rounds.
    dripping = false;
    drip.join();
    EXPECT_EQ(fetchStatus("/closeextern.php"), 200);
}

TEST_F(TransportTest, ConnectionsPerClientAddressAreLimited) {
    ServiceConfig config;
    config.maxClientConnections = 8;
    start(config);
    std::vector<int> fds;
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        const int fd = connectFrom("127.0.0.3", port);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        // A refused connection gets its answer at once; an accepted one waits for a request.
        const std::string answer = readAll(fd, 300);
        if (!answer.empty()) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
            ++refused;
        }
    }
    EXPECT_EQ(refused, 4);
    EXPECT_EQ(fetchStatus("/closeextern.php"), 200) << "other addresses are not affected";
    for (const int fd : fds)
        ::close(fd);
    // The places are free again once the connections are closed.
    int fd = -1;
    // The service notices closed connections asynchronously, so the test waits up to 50 × 20 ms
    // for its count to reach 0 before using the address again.
    for (int attempt = 0; attempt < 50 && service->connectionCount() > 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fd = connectFrom("127.0.0.3", port);
    ASSERT_GE(fd, 0);
    const std::string request =
        "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // A new connection from the same address is accepted and answered with 200 once the earlier
    // ones are gone.
    EXPECT_EQ(readAll(fd, 3000).rfind("HTTP/1.1 200 ", 0), 0u);
    ::close(fd);
}

TEST_F(TransportTest, OversizedRequestsAreRefusedWithoutGrowingMemory) {
    start();
    // Each case must be refused from its head or its first chunks alone. The 600,000 header lines
    // of 8 bytes come to 4.8 MB, and the 200,000 one-byte chunks add up past the body limit.
    std::string manyHeaders = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 600'000; ++i)
        manyHeaders += "X-A: b\r\n";
    manyHeaders += "\r\n";
    std::string manyChunks = "GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 200'000; ++i)
        manyChunks += "1\r\nx\r\n";
    struct Case {
        const char* label;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"600,000 header lines", manyHeaders, 431},
        {"long request line", "GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"large body", "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000000\r\n\r\n", 413},
        {"large chunk", "GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5F5E100\r\n", 413},
        {"many small chunks", manyChunks, 413},
    };
    // The service runs in this process, so the test's own resident size is the service's. Four
    // rounds of five refusals must add less than 64 MiB.
    const long before = lumaro::test::residentKb();
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            const int fd = connectFrom("127.0.0.4", port);
            ASSERT_GE(fd, 0);
            // The request is sent from a thread because send blocks once the service stops
            // reading. The shutdown below makes that blocked send fail, so the join returns.
            std::thread sender([&] { ::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL); });
            const std::string answer = readAll(fd, 3000);
            ::shutdown(fd, SHUT_RDWR);
            sender.join();
            ::close(fd);
            EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.label;
        }
    }
    // The service read at most one request head's worth of each (four such requests used to cost 500 MB).
    EXPECT_LT(lumaro::test::residentKb() - before, 64 * 1024);
    EXPECT_EQ(fetchStatus("/closeextern.php"), 200);
}

TEST_F(TransportTest, KeepAliveHeadAndPipelinedRequests) {
    start();
    const int fd = connectFrom("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    // Two requests go out in one send: a GET without Connection, then a HEAD with Connection:
    // close. The service must answer both on one connection, then close it.
    const std::string two = "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                            "HEAD /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
    const std::string answer = readAll(fd, 3000);
    ::close(fd);
    // Searching from offset 1 skips the first status line and finds the HEAD answer's.
    const std::size_t second = answer.find("HTTP/1.1 200 ", 1);
    ASSERT_NE(second, std::string::npos) << answer;
    const std::string first = answer.substr(0, second);
    const std::string head = answer.substr(second);
    // stoul stops at the CRLF after the number.
    const std::string length = first.substr(first.find("Content-Length: ") + 16);
    const std::size_t bodySize = std::stoul(length);
    // The bytes between the first head's blank line and the second status line must be exactly the
    // announced length, so no body byte is lost or added.
    EXPECT_EQ(first.size() - (first.find("\r\n\r\n") + 4), bodySize) << "the body is exactly Content-Length";
    // The HEAD answer announces the same length as the GET body, although it sends none.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(bodySize) + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "HEAD has no body";
}

TEST(TransportBinary, CombinedAttackLeavesNormalClientsServedAndMemoryNearItsBase) {
    // The binary runs with a 3-second request deadline.
    lumaro::test::ServiceProcess service({QStringLiteral("--request-timeout"), QStringLiteral("3")});
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    const int port = service.port();
    auto normalRequest = [port] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        const auto res = client.Get("/closeextern.php");
        return res ? res->status : 0;
    };
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(normalRequest(), 200);
    // The base is measured after 20 answered requests, so allocations made by the first requests
    // are already in it.
    const long base = lumaro::test::residentKb(service.pid());

    // 300 slow connections (from ten addresses), four requests of 600,000 header lines and a login flood.
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectFrom(("127.0.1." + std::to_string(1 + i % 10)).c_str(), port);
        ASSERT_GE(fd, 0);
        ::send(fd, "GET / HTTP/1.1\r\nX-Slow: 1\r\n", 28, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // huge has no Host and no blank line: 600,000 lines of 8 bytes, 4.8 MB, sent four times from
    // 127.0.2.1.
    std::string huge = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 600'000; ++i)
        huge += "X-A: b\r\n";
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&huge, port] {
            const int fd = connectFrom("127.0.2.1", port);
            if (fd < 0)
                return;
            ::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
            readAll(fd, 3000);
            ::close(fd);
        });
    }
    const QString user = BuildSettings::guestUser();
    // A guest login with the guest user name as username and its Base64 form, percent-encoded, as
    // password. Connection: close ends each exchange after one answer.
    const std::string login =
        "GET /linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1&action=lumaro_api"
        "&request=loginprog&data=&username=" +
        HTTPEncode(user).toStdString() +
        "&password=" + HTTPEncode(QString::fromLatin1(user.toLatin1().toBase64())).toStdString() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::thread flood([&login, port] {
        for (int i = 0; i < 1000; ++i) {
            const int fd = connectFrom(("127.0.3." + std::to_string(1 + i % 20)).c_str(), port);
            if (fd < 0)
                continue;
            ::send(fd, login.data(), login.size(), MSG_NOSIGNAL);
            readAll(fd, 3000);
            ::close(fd);
        }
    });
    int answered = 0;
    for (int i = 0; i < 20; ++i)
        answered += normalRequest() == 200 ? 1 : 0;
    EXPECT_EQ(answered, 20) << "a normal client is served during the attack";
    // during is sampled after the normal requests, while the flood and the senders may still be
    // running.
    const long during = lumaro::test::residentKb(service.pid());
    flood.join();
    for (std::thread& t : senders)
        t.join();
    for (const int fd : slow)
        ::close(fd);
    // The test waits up to 40 × 100 ms for the resident size to come within 8 MiB of the base
    // before the final sample.
    for (int i = 0; i < 40 && lumaro::test::residentKb(service.pid()) > base + 8 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long after = lumaro::test::residentKb(service.pid());
    std::printf("resident size: base %ld kB, during the attack %ld kB, after %ld kB\n", base, during, after);
    // The service may grow less than 64 MiB above the base during the load, and must stay less
    // than 16 MiB above it afterwards.
    EXPECT_LT(during - base, 64 * 1024);
    EXPECT_LT(after - base, 16 * 1024);
    EXPECT_EQ(normalRequest(), 200);
}

TEST(TransportRoutes, RoutesOfTheirOwnServeFilesStreamsAndHeaders) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("segment.ts"));
    std::string fileBytes;
    // 300,000 bytes cycling from a to z, compared byte for byte with the body fetched below.
    for (int i = 0; i < 300'000; ++i)
        fileBytes += char('a' + i % 26);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fileBytes.data(), qint64(fileBytes.size()));
    }
    ServiceConfig config;
    // Port 0 lets the system pick a free port, which is read back through service.port().
    config.port = 0;
    WebService service(config);
    // The added route answers only for the host tvrelay.localhost. It returns nullopt for
    // everything else, so those requests reach the built-in routes.
    service.routes().add([&](const Request& r) -> std::optional<Reply> {
        if (r.host() != "tvrelay.localhost")
            return std::nullopt;
        Reply reply;
        reply.setHeader("Cache-Control", "no-cache");
        const Query query(r.target);
        // Query decodes the parameter, so name can hold the CR and LF sent as %0D%0A.
        if (const std::string* name = query.find("name"))
            reply.setHeader("X-Name", *name); // as a careless route might
        if (r.path == "/file.ts") {
            reply.contentType = "video/mp2t";
            reply.filePath = path.toStdString();
        } else if (r.path == "/live.m3u8") {
            reply.contentType = "application/vnd.apple.mpegurl";
            auto pieces = std::make_shared<int>(0);
            // The counter is shared, so copies of the callback count together. The stream writes
            // pieces 0 to 999 and ends once the count reaches 1,000.
            reply.stream = [pieces](std::string& out) {
                out += "#piece " + std::to_string((*pieces)++) + "\n";
                return *pieces < 1000 ? StreamStep::more() : StreamStep::done();
            };
        } else if (r.path == "/bad") {
            // A thrown BadRequest becomes a 400 answer whose body is bad request: followed by the
            // message and a newline.
            throw BadRequest{QStringLiteral("bad media")};
        } else {
            return std::nullopt;
        }
        return reply;
    });
    QString error;
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    httplib::Client client("127.0.0.1", service.port());
    // The Host header carries the port, while the route compares host() with tvrelay.localhost.
    // The 200 below shows that host() leaves the port out.
    const httplib::Headers host{{"Host", "tvrelay.localhost:" + std::to_string(service.port())}};

    {
        const int fd = connectFrom("127.0.0.1", service.port());
        ASSERT_GE(fd, 0);
        // The name decodes to a value holding CR LF and a Set-Cookie line. It is read over a raw
        // socket so the head is seen as the service wrote it.
        const std::string request =
            "GET /file.ts?name=a%0D%0ASet-Cookie:%20x=1 HTTP/1.1\r\nHost: tvrelay.localhost\r\n"
            "Connection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const std::string answer = readAll(fd, 3000);
        ::close(fd);
        const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
        EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
        // Neither the extra line nor the X-Name header may appear: a header value with a line
        // break is left out of the head entirely.
        EXPECT_EQ(head.find("Set-Cookie"), std::string::npos) << head;
        EXPECT_EQ(head.find("X-Name"), std::string::npos) << head;
    }

    const auto file = client.Get("/file.ts", host);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value("Content-Type"), "video/mp2t");
    EXPECT_EQ(file->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(file->body, fileBytes);

    const auto live = client.Get("/live.m3u8", host);
    ASSERT_TRUE(live);
    // A stream has no known length, so it goes out chunked.
    EXPECT_EQ(live->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(live->body.rfind("#piece 0\n", 0), 0u);
    EXPECT_NE(live->body.find("#piece 999\n"), std::string::npos);
    // There is no piece 1000, because the call that writes piece 999 already returns done.
    EXPECT_EQ(live->body.find("#piece 1000"), std::string::npos);

    const auto bad = client.Get("/bad", host);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "bad request: bad media\n");
    // Requests the handler passes on reach the built-in routes.
    const auto other = client.Get("/closeextern.php", host);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    // Without the Host override the client names its own host, so the route passes the request on,
    // and no built-in route serves /file.ts.
    EXPECT_EQ(client.Get("/file.ts")->status, 404) << "another host";
}

// What came back on one connection: each answer's status line, head and body, and whether the service
// closed the connection afterwards.
struct RawAnswer {
    std::string statusLine;
    std::string head;
    std::string body;
    // The search starts at a CRLF, so it matches only at the start of a header line, never in the
    // status line.
    bool hasHeader(const std::string& line) const { return head.find("\r\n" + line) != std::string::npos; }
};
// raw keeps every byte received for failure messages. closed is true when recv reported the end or
// an error, not when the reader merely stopped waiting.
struct Exchange {
    std::vector<RawAnswer> answers;
    bool closed = false;
    std::string raw;
};

// Splits what a connection received into answers (Content-Length, chunked or no body); HEAD answers
// have no body.
Exchange parseAnswers(std::string raw, bool closed, bool head = false) {
    Exchange e;
    e.raw = raw;
    e.closed = closed;
    std::size_t pos = 0;
    // Each pass takes one head up to its blank line, then the body its framing gives; an
    // incomplete head ends the parsing.
    while (pos < raw.size()) {
        const std::size_t end = raw.find("\r\n\r\n", pos);
        if (end == std::string::npos)
            break;
        RawAnswer a;
        // The head keeps the CRLF of its last header line but not the blank line.
        a.head = raw.substr(pos, end + 2 - pos);
        a.statusLine = a.head.substr(0, a.head.find("\r\n"));
        pos = end + 4;
        // 1xx answers and answers to HEAD have no body, so the next head starts right after the
        // blank line.
        const bool informational = a.statusLine.rfind("HTTP/1.1 1", 0) == 0;
        const std::size_t cl = a.head.find("\r\nContent-Length: ");
        if (informational || head) {
        } else if (cl != std::string::npos) {
            // 18 is the length of CRLF plus Content-Length and a space. The body is exactly that
            // many bytes, and the next answer follows it.
            const std::size_t length = std::stoul(a.head.substr(cl + 18));
            a.body = raw.substr(pos, length);
            pos += length;
        } else if (a.hasHeader("Transfer-Encoding: chunked")) {
            while (pos < raw.size()) {
                const std::size_t lineEnd = raw.find("\r\n", pos);
                if (lineEnd == std::string::npos)
                    break;
                // The size line is hex. A chunk of 5 followed by hello takes 3 + 5 + 2 = 10 bytes
                // from pos.
                const std::size_t size = std::strtoul(raw.substr(pos, lineEnd - pos).c_str(), nullptr, 16);
                pos = lineEnd + 2 + size + 2;
                if (size == 0) {
                    // <end> records that the zero-size chunk arrived, so tests can tell a complete
                    // chunked body from one cut short.
                    a.body += "<end>";
                    break;
                }
                a.body += raw.substr(lineEnd + 2, size);
            }
        } else {
            // With neither Content-Length nor chunked framing, the body runs to the end of what
            // was received.
            a.body = raw.substr(pos);
            pos = raw.size();
        }
        e.answers.push_back(std::move(a));
    }
    return e;
}

// Sends the bytes at once and reads until the service closes or is silent for waitMs.
Exchange talk(int port, const std::string& request, int waitMs = 3000, bool head = false) {
    // A failed connect returns an Exchange with no answers and closed false.
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    bool closed = false;
    char buf[16384];
    pollfd p{fd, POLLIN, 0};
    // Like readAll, but a recv of 0 or a failed recv records that the connection closed; a silent
    // waitMs leaves closed false.
    while (::poll(&p, 1, waitMs) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        raw.append(buf, std::size_t(n));
    }
    ::close(fd);
    return parseAnswers(raw, closed, head);
}

// One answer with a Content-Length: its head (with the blank line after it) and its body.
struct WholeAnswer {
    std::string head, body;
};

// Reads until one whole answer has arrived; both parts empty when the connection ends first or nothing
// arrives for timeoutMs.
WholeAnswer readWholeAnswer(int fd, int timeoutMs) {
    std::string raw;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        raw.append(buf, std::size_t(n));
        // Checked after every read: once the blank line and a Content-Length have arrived, the
        // answer is whole when the bytes after the head reach that length.
        const std::size_t end = raw.find("\r\n\r\n");
        const std::size_t cl = raw.find("Content-Length: ");
        if (end != std::string::npos && cl != std::string::npos) {
            // 16 is the length of Content-Length followed by a space.
            const std::size_t length = std::stoul(raw.substr(cl + 16));
            if (raw.size() >= end + 4 + length)
                return {raw.substr(0, end + 4), raw.substr(end + 4, length)};
        }
    }
    // Reached when the connection ends, or when timeoutMs pass without data, before the answer is
    // whole.
    return {};
}

// Reads until one whole answer has arrived; its head ("" on failure).
std::string firstAnswer(int fd) {
    return readWholeAnswer(fd, 3000).head;
}

// The transport's rules, each as the bytes a client sends and the status lines it must get back in order
// (the connection is then closed by the service).
struct ConformanceCase {
    const char* label;
    std::string request;
    std::vector<int> statuses;
    const char* lastHeader = nullptr; // a header line the last answer must carry
};

std::vector<ConformanceCase> conformanceCases(int port) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string get = "GET /closeextern.php HTTP/1.1\r\n";
    // close is a whole request with Connection: close. Appended after another request, it makes
    // the service close once the earlier answers are out.
    const std::string close = "GET /closeextern.php HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
    // Every case must end with the service closing, through Connection: close, an error or
    // HTTP/1.0. A request after a closing one is never answered, so close in a Connection list
    // expects a single 200. In absolute-form the request line wins over Host: x.invalid. A 405 for
    // POST leaves the connection open, since its empty body is consumed.
    return {
        {"no Host on HTTP/1.1", get + "\r\n", {400}},
        {"two Host headers", get + host + host + "\r\n", {400}},
        {"a Host with a space", get + "Host: a b\r\n\r\n", {400}},
        {"a Host with user information", get + "Host: u@127.0.0.1\r\n\r\n", {400}},
        {"HTTP/1.0 without Host", "GET /closeextern.php HTTP/1.0\r\n\r\n", {200}, "Connection: close"},
        {"close in a Connection list",
         get + host + "Connection: TE, close\r\nTE: trailers\r\n\r\n" + close,
         {200},
         "Connection: close"},
        {"keep-alive goes on", get + host + "Connection: keep-alive\r\n\r\n" + close, {200, 200}},
        {"HTTP/1.0 keep-alive",
         "GET /closeextern.php HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n" + close,
         {200, 200}},
        {"absolute-form",
         "GET http://127.0.0.1:" + std::to_string(port) +
             "/closeextern.php HTTP/1.1\r\nHost: x.invalid\r\n"
             "Connection: close\r\n\r\n",
         {200}},
        {"chunked body, then the next request",
         get + host + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n" + close,
         {200, 200}},
        {"chunked body above the body limit",
         get + host + "Transfer-Encoding: chunked\r\n\r\n7FFFFFFF\r\n",
         {413}},
        {"malformed chunk size", get + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", {400}},
        {"Content-Length and Transfer-Encoding",
         get + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         {400}},
        {"a coding under chunked", get + host + "Transfer-Encoding: gzip, chunked\r\n\r\n", {501}},
        {"Content-Length body, then the next request",
         get + host + "Content-Length: 5\r\n\r\nhello" + close,
         {200, 200}},
        {"unknown expectation", get + host + "Expect: something\r\nContent-Length: 1\r\n\r\nx", {417}},
        {"POST is not allowed",
         "POST /closeextern.php HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n" + close,
         {405, 200}},
        {"405 names the allowed methods",
         "DELETE / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
         {405},
         "Allow: GET, HEAD"},
        {"HTTP/1.2 answered as 1.1",
         "GET /closeextern.php HTTP/1.2\r\n" + host + "Connection: close\r\n\r\n",
         {200}},
        {"HTTP/2.0", "GET /closeextern.php HTTP/2.0\r\n" + host + "\r\n", {505}},
        {"one empty line before the request", "\r\n" + close, {200}},
        {"two empty lines before the request", "\r\n\r\n" + close, {400}},
        {"folded header line", get + host + "X-A: 1\r\n folded\r\n\r\n", {400}},
        {"space in a header name", get + host + "X A: 1\r\n\r\n", {400}},
        {"two Content-Lengths that differ",
         get + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxx",
         {400}},
        {"request line with two spaces", "GET  /closeextern.php HTTP/1.1\r\n" + host + "\r\n", {400}},
    };
}

// Runs every case against a service on `port`: the statuses, a Date on every answer, the close.
void checkConformance(int port) {
    for (const ConformanceCase& c : conformanceCases(port)) {
        const Exchange e = talk(port, c.request);
        std::vector<int> statuses;
        for (const RawAnswer& a : e.answers) {
            // The status is the three characters after HTTP/1.1 and a space, positions 9 to 11 of
            // the status line.
            statuses.push_back(std::atoi(a.statusLine.substr(9, 3).c_str()));
            EXPECT_EQ(a.statusLine.rfind("HTTP/1.1 ", 0), 0u) << c.label;
            // Every answer, error answers included, must carry a Date header.
            EXPECT_TRUE(a.hasHeader("Date: ")) << c.label << ": " << a.head;
        }
        EXPECT_EQ(statuses, c.statuses) << c.label << "\n" << e.raw;
        // A connection the service left open would make talk wait out its 3 s, and the case fails
        // here.
        EXPECT_TRUE(e.closed) << c.label;
        if (c.lastHeader && !e.answers.empty()) {
            EXPECT_TRUE(e.answers.back().hasHeader(c.lastHeader)) << c.label << ": " << e.answers.back().head;
        }
    }

    // 100 Continue comes before the body is sent, and the answer after it.
    const int fd = connectFrom("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    // With Expect: 100-continue and the body held back, the service must send the interim answer
    // on the head alone, as the only bytes of the first read.
    const std::string head = "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                             "Content-Length: 5\r\nConnection: close\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 3000), 0) << "no 100 Continue";
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, std::size_t(std::max<ssize_t>(n, 0))), "HTTP/1.1 100 Continue\r\n\r\n");
    ::send(fd, "hello", 5, MSG_NOSIGNAL);
    // Only after the 5-byte body has gone out does the final answer follow.
    const std::string answer = readAll(fd, 3000);
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
}

TEST_F(TransportTest, ConformanceTable) {
    start();
    // The table against the in-process service.
    checkConformance(port);
}

TEST(TransportBinary, ConformanceProbe) {
    lumaro::test::ServiceProcess service;
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    // The same table against the built binary with its default settings.
    checkConformance(service.port());
}

TEST_F(TransportTest, AtTheConnectionLimitTheLongestIdleConnectionMakesRoom) {
    ServiceConfig config;
    // At most 200 connections. Once all of them are idle keep-alive connections, each new one must
    // push out the connection that has been idle longest.
    config.maxConnections = 200;
    start(config);
    // Four addresses hold 50 idle keep-alive connections each: the limit is reached.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectFrom(("127.0.4." + std::to_string(1 + i / 50)).c_str(), port);
        ASSERT_GE(fd, 0);
        const std::string request = "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ASSERT_FALSE(firstAnswer(fd).empty()) << i;
        idle.push_back(fd);
    }
    // All 200 places are taken, so each of the 81 new connections that follow must push out an
    // idle one.
    EXPECT_EQ(service->connectionCount(), 200);
    // A normal client on new connections is served every time; the oldest idle connections went.
    for (int i = 0; i < 81; ++i)
        EXPECT_EQ(fetchStatus("/closeextern.php"), 200) << i;
    char byte;
    // A recv of 0 without waiting means the service closed the first, oldest idle connection in an
    // orderly way.
    EXPECT_EQ(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), 0) << "the longest-idle connection was closed";
    EXPECT_LE(service->connectionCount(), 200);
    for (const int fd : idle)
        ::close(fd);

    // When every connection is busy with a request of its own, a new one is refused.
    for (int attempt = 0; attempt < 100 && service->connectionCount() > 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> busy;
    // This time every connection holds an unfinished head, so none is idle and none can be pushed
    // out.
    for (int i = 0; i < 200; ++i) {
        const int fd = connectFrom(("127.0.5." + std::to_string(1 + i / 50)).c_str(), port);
        ASSERT_GE(fd, 0);
        ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        busy.push_back(fd);
    }
    // The test waits up to 100 × 20 ms for the service to have accepted all 200.
    for (int attempt = 0; attempt < 100 && service->connectionCount() < 200; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int extra = connectFrom("127.0.5.9", port);
    ASSERT_GE(extra, 0);
    // The extra connection gets 503 at once instead of a place.
    EXPECT_EQ(readAll(extra, 2000).rfind("HTTP/1.1 503 ", 0), 0u);
    ::close(extra);
    for (const int fd : busy)
        ::close(fd);
}

TEST(TransportBinary, OutOfDescriptorsTheLongestIdleConnectionMakesRoom) {
    lumaro::test::ServiceProcess service;
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    // The service may open 100 descriptors in all; idle keep-alive connections use them up.
    const rlimit low{100, 100};
    // prlimit lowers the running binary's soft and hard descriptor limits to 100. The 150
    // keep-alive connections below then need more descriptors than it has, so serving each new one
    // means closing an idle one.
    ASSERT_EQ(::prlimit(pid_t(service.pid()), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);
    std::vector<int> idle;
    for (int i = 0; i < 150; ++i) {
        const int fd = connectFrom(("127.0.11." + std::to_string(1 + i / 50)).c_str(), service.port());
        ASSERT_GE(fd, 0);
        const std::string request = "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // EXPECT rather than ASSERT, so every unanswered connection is reported.
        EXPECT_FALSE(firstAnswer(fd).empty()) << "connection " << i << " was not answered";
        idle.push_back(fd);
    }
    // Far more connections than descriptors were served; a normal client still is.
    const Exchange normal =
        talk(service.port(), "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(normal.answers.size(), 1u);
    EXPECT_EQ(normal.answers[0].statusLine, "HTTP/1.1 200 OK");
    char byte;
    // The oldest idle connection reads the end of the stream.
    EXPECT_EQ(::recv(idle.front(), &byte, 1, MSG_DONTWAIT), 0) << "the longest-idle connection was closed";
    for (const int fd : idle)
        ::close(fd);
}

// A server whose only route answers `bytes` bytes, or a stream of its own, for the tests below.
struct TestServer {
    explicit TestServer(HttpServer::Limits limits, HttpServer::Handler handler)
        : server(std::move(limits), std::move(handler)) {
        std::string error;
        bound = server.bind("127.0.0.1", 0, &error);
        server.start();
    }
    HttpServer server;
    bool bound = false;
};

TEST(TransportWrites, SteadySlowReaderKeepsItsAnswerAndAStoppedOneIsDropped) {
    HttpServer::Limits limits;
    // One second without write progress ends a connection. 32 MiB is far more than the socket
    // buffers hold, so the answer is written in many steps.
    limits.writeTimeoutMs = 1000;
    const std::string big(32 << 20, 'x');
    TestServer t(limits, [&big](const Request&) {
        Reply r;
        r.setContent(big, "application/octet-stream");
        return r;
    });
    ASSERT_TRUE(t.bound);
    auto open = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // A 16 KiB receive buffer, set before connect, keeps the window small, so the service
        // cannot write far ahead of the reader.
        const int small = 16 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(quint16(t.server.port()));
        dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
        const std::string request = "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        return fd;
    };
    // Reads 32 KB every 100 ms for 3.5 s: more than three write time-outs, and the answer goes on.
    const int steady = open();
    std::size_t received = 0;
    bool ended = false;
    char buf[32768];
    // At most 35 reads of 32 KiB, about 1.1 MB, is far below 32 MiB, so the answer is still going
    // when the loop ends.
    for (int round = 0; round < 35 && !ended; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const ssize_t n = ::recv(steady, buf, sizeof buf, MSG_DONTWAIT);
        // EAGAIN only means no data yet; 0 or another error means the service ended the
        // connection.
        ended = n == 0 || (n < 0 && errno != EAGAIN);
        received += n > 0 ? std::size_t(n) : 0;
    }
    EXPECT_FALSE(ended) << "cut off after " << received << " bytes";
    EXPECT_LT(received, big.size()) << "the answer must outlast the reading for the test to mean anything";
    ::close(steady);

    // Stops reading after the first bytes: dropped once a time-out passes without progress.
    const int stopped = open();
    // One read of up to 1024 bytes, after which nothing more is read for a while.
    ASSERT_GT(::recv(stopped, buf, 1024, 0), 0);
    // The service tells no one when it drops a connection: its count is polled.
    for (int i = 0; i < 60 && t.server.connectionCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After up to 60 × 50 ms of waiting for the count to reach 0, what the kernel buffered is
    // drained. The loop stops at the end of the stream or after 2 s of silence.
    std::size_t rest = 0;
    ssize_t n = 0;
    pollfd p{stopped, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0 && (n = ::recv(stopped, buf, sizeof buf, 0)) > 0)
        rest += std::size_t(n);
    // n of 0 or less means recv reported the end or an error, rather than the poll timing out with
    // data still flowing.
    EXPECT_LE(n, 0) << "the connection ended";
    // What was buffered before the drop is well under half of the 32 MiB.
    EXPECT_LT(rest, big.size() / 2);
    ::close(stopped);
}

TEST(TransportStreams, PacedStreamsHoldNoWorkerFailuresLackTheFinalChunkAndHeadIsFramed) {
    HttpServer::Limits limits;
    // Only one worker, so a stream that slept on its worker would hold up every other request.
    limits.workers = 1;
    TestServer t(limits, [](const Request& r) {
        Reply reply;
        reply.contentType = "text/plain";
        auto count = std::make_shared<int>(0);
        if (r.path == "/paced") {
            // Endless, one piece every 100 ms.
            reply.stream = [count](std::string& out) {
                out += "piece " + std::to_string((*count)++) + "\n";
                // more(100) asks for the next call 100 ms later, and the stream never ends.
                return StreamStep::more(100);
            };
        } else if (r.path == "/fails") {
            // The stream writes three pieces and reports failed on its fourth call.
            reply.stream = [count](std::string& out) {
                if (++*count > 3)
                    return StreamStep::failed();
                out += "piece\n";
                return StreamStep::more();
            };
        } else if (r.path == "/throws") {
            reply.stream = [](std::string&) -> StreamStep { throw std::runtime_error("broken source"); };
        } else {
            reply.body = "plain\n";
        }
        return reply;
    });
    ASSERT_TRUE(t.bound);
    const int port = t.server.port();
    // Fifty listeners on the only worker's server: a normal request is still answered at once.
    std::vector<int> listeners;
    // Fifty connections on /paced, each left open as a listener.
    for (int i = 0; i < 50; ++i) {
        const int fd = connectFrom("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        ::send(fd, "GET /paced HTTP/1.1\r\nHost: h\r\n\r\n", 33, MSG_NOSIGNAL);
        listeners.push_back(fd);
    }
    // Three pieces of each stream (one every 100 ms) go out before the normal request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    const Exchange normal = talk(port, "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(normal.answers.size(), 1u);
    EXPECT_EQ(normal.answers[0].body, "plain\n");
    // Sleeping 100 ms per stream on the one worker would take 5 s, which the 2 s bound rules out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
        << "50 x 100 ms of sleeping workers would take 5 s";
    char heard[4096];
    // By now the first listener has received at least pieces 0 to 2, read here without waiting.
    const ssize_t n = ::recv(listeners.front(), heard, sizeof heard, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(heard, std::size_t(n)).find("piece 2\n"), std::string::npos);
    for (const int fd : listeners)
        ::close(fd);

    // A stream that fails (or throws) ends the connection without the final chunk.
    for (const char* path : {"/fails", "/throws"}) {
        const Exchange e = talk(port, std::string("GET ") + path + " HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_EQ(e.answers.size(), 1u) << path;
        // There is no Connection: close, so the close itself shows the failure, and a missing
        // <end> means no zero-size chunk was sent.
        EXPECT_TRUE(e.closed) << path;
        EXPECT_EQ(e.answers[0].body.find("<end>"), std::string::npos) << path << ": " << e.raw;
    }
    // On HTTP/1.0 the failing stream's connection ends as well.
    const Exchange complete = talk(port, "GET /fails HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(complete.closed);

    // HEAD on a stream: the head a GET would get, no body, and the connection goes on.
    const Exchange head = talk(port,
                               "HEAD /paced HTTP/1.1\r\nHost: h\r\n\r\n"
                               "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                               3000, false);
    ASSERT_GE(head.raw.size(), 0u);
    // The HEAD answer and the following GET are split by hand at the second status line.
    const std::size_t second = head.raw.find("HTTP/1.1 200 ", 1);
    ASSERT_NE(second, std::string::npos) << head.raw;
    const std::string first = head.raw.substr(0, second);
    // The HEAD head announces chunked framing, as a GET would, and does not close, so the GET
    // after it is answered on the same connection.
    EXPECT_NE(first.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Connection: close"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.find("\r\n\r\n") + 4), "") << "no body after the head";
    EXPECT_NE(head.raw.find("plain\n"), std::string::npos);
}

// Sends one request on an open connection and returns the body of its answer ("" on failure).
std::string bodyOf(int fd, const std::string& request) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Waits up to 5 s for one whole answer on the open connection.
    return readWholeAnswer(fd, 5000).body;
}

// Logins from 12,000 addresses of 127.0.0.0/8, each session used once; then a new client still gets a
// session that is alive.
void floodThenNewClient(int port) {
    const QString user = BuildSettings::guestUser();
    const std::string options =
        "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1"
        "&action=lumaro_api&request=";
    // A guest login without Connection: close, so the keep-alive request can follow on the same
    // connection.
    const std::string login =
        "GET " + options + "loginprog&data=&username=" + HTTPEncode(user).toStdString() +
        "&password=" + HTTPEncode(QString::fromLatin1(user.toLatin1().toBase64())).toStdString() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // keepAlive uses the session and has the service close the connection after its answer.
    auto keepAlive = [&](const std::string& sid) {
        return "GET " + options + "keepalive&sid=" + sid +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    };
    auto session = [&](const std::string& source) -> std::pair<std::string, std::string> {
        const int fd = connectFrom(source.c_str(), port);
        if (fd < 0)
            return {};
        // The login body is Base64. Decoded, a success starts with welcome|sid=, and the session
        // id follows those 12 characters.
        const QByteArray answer = QByteArray::fromBase64(QByteArray::fromStdString(bodyOf(fd, login)));
        std::string sid, alive;
        if (answer.startsWith("welcome|sid=")) {
            sid = answer.mid(12).toStdString();
            // A live session answers the keep-alive with ok|alive.
            alive = bodyOf(fd, keepAlive(sid));
        }
        ::close(fd);
        return {sid, alive};
    };
    int sessions = 0;
    for (int i = 0; i < 12'000; ++i) {
        const auto [sid, alive] =
            session("127.20." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
        sessions += !sid.empty() && alive == "ok|alive" ? 1 : 0;
    }
    // Every one of the 12,000 logins must give a live session, far beyond the 100 places the
    // callers allow, so earlier sessions make room instead of logins being refused.
    EXPECT_EQ(sessions, 12'000);
    // A new address after the flood still gets a session that answers alive.
    const auto [sid, alive] = session("127.30.0.1");
    EXPECT_FALSE(sid.empty()) << "a new client gets a session after the flood";
    EXPECT_EQ(alive, "ok|alive");
}

TEST(SessionFlood, TwelveThousandAddressesLockNobodyOutOfTheEmbeddedStore) {
    // The embedded store with room for 100 sessions.
    lumaro::test::ServiceProcess service({QStringLiteral("--max-sessions"), QStringLiteral("100")});
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    floodThenNewClient(service.port());
}

TEST(SessionFlood, TwelveThousandAddressesLockNobodyOutOfRedis) {
    if (lumaro::test::ServiceCluster::findTool(QStringLiteral("redis-server")).isEmpty())
        GTEST_SKIP() << "redis-server is not installed (./lumaro deps installs it)";
    lumaro::test::ServiceCluster cluster;
    ASSERT_TRUE(cluster.startRedis()) << cluster.error().toStdString();
    // The same flood against one instance that keeps its sessions in Redis, again with room for
    // 100.
    ASSERT_TRUE(cluster.startInstance({QStringLiteral("--max-sessions"), QStringLiteral("100")}))
        << cluster.error().toStdString();
    floodThenNewClient(cluster.instance(0).port());
}

} // namespace
} // namespace lumaro::webservice::test
