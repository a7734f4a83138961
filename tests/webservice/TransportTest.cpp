#include "RequestHead.h"
#include "Routes.h"
#include "ServiceFixture.h"

#include "common/Helpers.h"
#include "settings/BuildSettings.h"
#include "support/ServiceProcess.h"
#include "support/SystemProbes.h"

#include <httplib.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace lumaro::webservice::test {
namespace {

TEST(RequestHead, ParsesWellFormedHeadsAndNamesTheStatusForBadOnes) {
    HeadLimits limits;
    limits.maxRequestLine = 100;
    limits.maxHeaderCount = 3;
    limits.maxHeaderBytes = 400;
    struct Case {
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\nX-A:  v \r\n\r\n", 0},
        {"GET / HTTP/1.0\nHost: h\n\n", 0},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", 0},
        {"GET /" + std::string(120, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nA: " + std::string(400, 'x') + "\r\n\r\n", 431},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: 1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nA: x\x01y\r\n\r\n", 400},
        {"GET http://h/ HTTP/1.1\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET / FTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nA: 1\r\n", 400},
    };
    for (const Case& c : cases) {
        Request r;
        EXPECT_EQ(parseRequestHead(c.head, limits, r), c.status) << c.head;
    }
    Request r;
    ASSERT_EQ(parseRequestHead(cases[0].head, limits, r), 0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/a%20b?x=1");
    EXPECT_EQ(r.path, "/a b");
    EXPECT_EQ(r.header("x-a"), "v");
    EXPECT_EQ(r.host(), "h");

    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nA: 1\r\n"), std::string::npos);
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\r\nA: 1\r\n\r\nbody"), 24u);
    EXPECT_EQ(findHeadEnd("GET / HTTP/1.1\n\nbody"), 16u);
}

// A raw connection from a chosen loopback address (all of 127.0.0.0/8 reaches the service).
int connectFrom(const char* source, int port) {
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
        return res ? res->status : 0;
    }
};

TEST_F(TransportTest, SlowClientsHoldNoWorkerAndAreCutOffPerRequest) {
    ServiceConfig config;
    config.requestTimeoutSec = 2;
    config.workers = 2;
    start(config);
    // Forty connections that send one header line every 300 ms: never idle, never complete.
    std::vector<int> slow;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        ASSERT_GT(::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 0);
        slow.push_back(fd);
    }
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        for (int round = 0; round < 40 && dripping; ++round) {
            for (const int fd : slow)
                ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // A normal client is answered while all of them are open.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fetchStatus("/closeextern.php"), 200) << i;
    EXPECT_GE(service->connectionCount(), 40);
    // Each slow request gets 408 at its deadline although bytes kept arriving, and is closed.
    for (const int fd : slow) {
        const std::string answer = readAll(fd, 6000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
        ::close(fd);
    }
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
    for (int attempt = 0; attempt < 50 && service->connectionCount() > 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fd = connectFrom("127.0.0.3", port);
    ASSERT_GE(fd, 0);
    const std::string request =
        "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readAll(fd, 3000).rfind("HTTP/1.1 200 ", 0), 0u);
    ::close(fd);
}

TEST_F(TransportTest, OversizedRequestsAreRefusedWithoutGrowingMemory) {
    start();
    std::string manyHeaders = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 600'000; ++i)
        manyHeaders += "X-A: b\r\n";
    manyHeaders += "\r\n";
    struct Case {
        const char* label;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"600,000 header lines", manyHeaders, 431},
        {"long request line", "GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"large body", "GET / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", 413},
        {"chunked body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
    };
    const long before = lumaro::test::residentKb();
    for (int round = 0; round < 4; ++round) {
        for (const Case& c : cases) {
            const int fd = connectFrom("127.0.0.4", port);
            ASSERT_GE(fd, 0);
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
    const std::string two = "GET /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                            "HEAD /closeextern.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, two.data(), two.size(), MSG_NOSIGNAL);
    const std::string answer = readAll(fd, 3000);
    ::close(fd);
    const std::size_t second = answer.find("HTTP/1.1 200 ", 1);
    ASSERT_NE(second, std::string::npos) << answer;
    const std::string first = answer.substr(0, second);
    const std::string head = answer.substr(second);
    const std::string length = first.substr(first.find("Content-Length: ") + 16);
    const std::size_t bodySize = std::stoul(length);
    EXPECT_EQ(first.size() - (first.find("\r\n\r\n") + 4), bodySize) << "the body is exactly Content-Length";
    EXPECT_NE(head.find("Content-Length: " + std::to_string(bodySize) + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "HEAD has no body";
}

TEST(TransportBinary, CombinedAttackLeavesNormalClientsServedAndMemoryNearItsBase) {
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
    const long base = lumaro::test::residentKb(service.pid());

    // 300 slow connections (from ten addresses), four requests of 600,000 header lines and a login flood.
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectFrom(("127.0.1." + std::to_string(1 + i % 10)).c_str(), port);
        ASSERT_GE(fd, 0);
        ::send(fd, "GET / HTTP/1.1\r\nX-Slow: 1\r\n", 28, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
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
    const long during = lumaro::test::residentKb(service.pid());
    flood.join();
    for (std::thread& t : senders)
        t.join();
    for (const int fd : slow)
        ::close(fd);
    for (int i = 0; i < 40 && lumaro::test::residentKb(service.pid()) > base + 8 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long after = lumaro::test::residentKb(service.pid());
    std::printf("resident size: base %ld kB, during the attack %ld kB, after %ld kB\n", base, during, after);
    EXPECT_LT(during - base, 64 * 1024);
    EXPECT_LT(after - base, 16 * 1024);
    EXPECT_EQ(normalRequest(), 200);
}

TEST(TransportRoutes, RoutesOfTheirOwnServeFilesStreamsAndHeaders) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("segment.ts"));
    std::string fileBytes;
    for (int i = 0; i < 300'000; ++i)
        fileBytes += char('a' + i % 26);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fileBytes.data(), qint64(fileBytes.size()));
    }
    ServiceConfig config;
    config.port = 0;
    WebService service(config);
    service.routes().add([&](const Request& r) -> std::optional<Reply> {
        if (r.host() != "tvrelay.localhost")
            return std::nullopt;
        Reply reply;
        reply.setHeader("Cache-Control", "no-cache");
        const Query query(r.target);
        if (const std::string* name = query.find("name"))
            reply.setHeader("X-Name", *name); // as a careless route might
        if (r.path == "/file.ts") {
            reply.contentType = "video/mp2t";
            reply.filePath = path.toStdString();
        } else if (r.path == "/live.m3u8") {
            reply.contentType = "application/vnd.apple.mpegurl";
            auto pieces = std::make_shared<int>(0);
            reply.stream = [pieces](std::string& out) {
                out += "#piece " + std::to_string((*pieces)++) + "\n";
                return *pieces < 1000;
            };
        } else if (r.path == "/bad") {
            throw BadRequest{QStringLiteral("bad media")};
        } else {
            return std::nullopt;
        }
        return reply;
    });
    QString error;
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    httplib::Client client("127.0.0.1", service.port());
    const httplib::Headers host{{"Host", "tvrelay.localhost:" + std::to_string(service.port())}};

    {
        const int fd = connectFrom("127.0.0.1", service.port());
        ASSERT_GE(fd, 0);
        const std::string request =
            "GET /file.ts?name=a%0D%0ASet-Cookie:%20x=1 HTTP/1.1\r\nHost: tvrelay.localhost\r\n"
            "Connection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const std::string answer = readAll(fd, 3000);
        ::close(fd);
        const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
        EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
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
    EXPECT_EQ(live->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(live->body.rfind("#piece 0\n", 0), 0u);
    EXPECT_NE(live->body.find("#piece 999\n"), std::string::npos);
    EXPECT_EQ(live->body.find("#piece 1000"), std::string::npos);

    const auto bad = client.Get("/bad", host);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "bad request: bad media\n");
    // Requests the handler passes on reach the built-in routes.
    const auto other = client.Get("/closeextern.php", host);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    EXPECT_EQ(client.Get("/file.ts")->status, 404) << "another host";
}

} // namespace
} // namespace lumaro::webservice::test
