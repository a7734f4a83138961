// Load on the web service from many simulated program clients on the loopback interface: each client
// keeps one connection, starts like the program (version query, server list, login, welcome page, home
// country, catalogue check answered 304) and then sends keep-alives, guide requests and catalogue checks,
// with a think time between requests. One instance, or two behind nginx sharing sessions through Redis;
// optionally with 50 slow connections open (a header line every 2 s). Bounded: a few seconds and a
// request cap per run; every address is in 127.0.0.0/8. Targets: p99 under 50 ms at 1,000 clients with
// one instance, no failed request while the slow connections are open, two instances behind nginx not
// slower than one; the service at least 0.7 times nginx's static-file rate for the same small file
// (BM_VsNginxStatic); a normal request's p50 with 500 radio listeners within twice its idle figure
// (BM_RadioListeners).

#include "common/Helpers.h"
#include "settings/BuildSettings.h"
#include "support/ServiceCluster.h"
#include "support/SystemProbes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumaro;
using Clock = std::chrono::steady_clock;

namespace {

// A LoadRun ends after kRunSeconds or once answered plus failed requests reach kMaxRequests,
// whichever comes first; rps divides the answer count by kRunSeconds.
constexpr int kRunSeconds = 6;
constexpr std::size_t kMaxRequests = 400'000;
// A request with no complete answer after 5 s counts as failed and its connection is closed.
constexpr int kRequestTimeoutMs = 5000;
// After start-up: mostly keep-alives and catalogue checks (answered 304), now and then the TV guide.
const char* const kLoop[] = {"keepalive", "datafile",  "keepalive", "homecountry", "keepalive",
                             "datafile",  "keepalive", "guide",     "keepalive",   "homecountry"};

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int connectFrom(const std::string& source, int port, bool blocking = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &src.sin_addr);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(quint16(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // TCP_NODELAY sends each small request right away instead of holding it back to combine with
    // later data.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The size of a complete answer at the start of buf, or 0 while it is incomplete.
std::size_t completeAnswer(const std::string& buf, int& status) {
    // The status code sits at offset 9 of "HTTP/1.1 200 OK", which is why at least 12 bytes are
    // required before the head is parsed.
    const std::size_t headEnd = buf.find("\r\n\r\n");
    if (headEnd == std::string::npos || buf.size() < 12)
        return 0;
    status = std::atoi(buf.c_str() + 9);
    std::string head = buf.substr(0, headEnd);
    // Header names are lowercased so that the lookups below match them in any spelling.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // 304 and 204 answers have no body, so the answer ends right after the blank line.
    if (status == 304 || status == 204)
        return headEnd + 4;
    const std::size_t cl = head.find("content-length:");
    if (cl != std::string::npos) {
        const std::size_t length = std::strtoul(head.c_str() + cl + 15, nullptr, 10);
        // Example: the head ends at offset 100 and Content-Length is 50, so the answer is complete
        // from 154 bytes on and its size is 154.
        return buf.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
    }
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
        // A chunked body is complete once the zero-size last chunk has arrived; the size runs
        // through its 7 bytes "\r\n0\r\n\r\n".
        const std::size_t end = buf.find("\r\n0\r\n\r\n", headEnd);
        return end == std::string::npos ? 0 : end + 7;
    }
    // With neither a length nor chunking the end cannot be told, so the answer stays incomplete
    // until the request times out.
    return 0;
}

// One simulated client: its socket (-1 while unconnected), source address, the session id from its
// login, its step, the answer and request buffers with the part of the request already sent, and
// the times of its last and next send.
struct Client {
    int fd = -1;
    std::string source;
    std::string sid;
    // Steps 0 to 3 are the start-up requests; from step 4 on, step - 4 cycles through kLoop.
    int step = 0;
    std::string in;
    std::string out;
    std::size_t outPos = 0;
    bool waiting = false; // a request is out
    Clock::time_point sentAt;
    Clock::time_point nextAt;
};

// Latencies in milliseconds of answered requests, plus the count of failed ones.
struct Figures {
    std::vector<double> latencies;
    std::size_t failed = 0;
};

class LoadRun {
public:
    // Sockets are not opened here; each client connects on its first send.
    LoadRun(int port, int clients, int slow, int thinkMs) : m_port(port), m_thinkMs(thinkMs) {
        m_epoll = ::epoll_create1(0);
        m_clients.resize(std::size_t(clients));
        // The fixed seed gives the same start offsets in every run.
        std::mt19937 random(42);
        const auto start = Clock::now();
        for (int i = 0; i < clients; ++i) {
            Client& c = m_clients[std::size_t(i)];
            c.source = "127.0.0." + std::to_string(2 + i % 200);
            // Spread the start over the think time (at least 200 ms).
            c.nextAt = start + std::chrono::milliseconds(random() % std::max(200, thinkMs));
        }
        for (int i = 0; i < slow; ++i)
            m_slow.push_back({-1, "127.0.0." + std::to_string(240 + i % 10)});
        // The login sends the guest user name and, as password, the name's Base64 form, both
        // URL-encoded.
        const QString user = BuildSettings::guestUser();
        m_loginData = "&data=&username=" + HTTPEncode(user).toStdString() + "&password=" +
                      HTTPEncode(QString::fromLatin1(user.toLatin1().toBase64())).toStdString();
    }
    ~LoadRun() {
        for (Client& c : m_clients)
            if (c.fd >= 0)
                ::close(c.fd);
        for (auto& s : m_slow)
            if (s.fd >= 0)
                ::close(s.fd);
        ::close(m_epoll);
    }

    // A single-threaded event loop. Each pass drips on the slow connections every 2 s, fails
    // clients whose request is overdue, sends for clients whose think time is over, then waits at
    // most 1 ms for socket events. Returns a copy of the figures.
    Figures run() {
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(kRunSeconds);
        auto nextDrip = start;
        std::vector<epoll_event> events(1024);
        while (Clock::now() < end && m_figures.latencies.size() + m_figures.failed < kMaxRequests) {
            const auto now = Clock::now();
            if (now >= nextDrip) {
                drip();
                nextDrip = now + std::chrono::seconds(2);
            }
            // A waiting client is only checked for its timeout; an idle one sends once nextAt has
            // passed.
            for (std::size_t i = 0; i < m_clients.size(); ++i) {
                Client& c = m_clients[i];
                if (c.waiting && msBetween(c.sentAt, now) > kRequestTimeoutMs)
                    fail(c, i);
                else if (!c.waiting && now >= c.nextAt)
                    send(c, i);
            }
            // The 1 ms timeout limits how late a due send or an overdue request is noticed.
            const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), 1);
            // data.u64 carries the client's index, set when the socket was registered in send.
            for (int k = 0; k < n; ++k)
                onEvent(std::size_t(events[std::size_t(k)].data.u64), events[std::size_t(k)].events);
        }
        return m_figures;
    }

private:
    struct Slow {
        int fd;
        std::string source;
    };

    // Builds the request target for the client's step: 0 is the version script, 1 the server list,
    // 2 the login, 3 the welcome page with the session id, and later steps follow kLoop. sid is
    // added only once a login has provided one.
    std::string nextTarget(Client& c) {
        const std::string lm = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26";
        const std::string common = "&lang=de&swid=424242";
        const std::string sid = c.sid.empty() ? std::string() : "&sid=" + c.sid;
        switch (c.step) {
        case 0: {
            // Appended in steps: GCC 12 at -O3 warns wrongly (-Wrestrict) on the one-expression form.
            std::string target = "/";
            target += BuildSettings::versionScript().toStdString();
            target += "?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=424242";
            return target;
        }
        case 1:
            return lm + common + "&action=lumaro_api&request=serverlist";
        case 2:
            return lm + common + "&action=lumaro_api&request=loginprog" + m_loginData;
        case 3:
            return "/welcome.php?sid=" + c.sid + "&module=tv&lng=de";
        default:
            break;
        }
        // Example: step 4 gives kLoop[0] "keepalive", step 11 gives kLoop[7] "guide", and step 14
        // wraps to kLoop[0] again.
        const std::string what = kLoop[std::size_t(c.step - 4) % std::size(kLoop)];
        if (what == "guide")
            return lm + sid + common + "&action=lumaro_api&request=epgext&station=all&time=now&country=all";
        if (what == "datafile")
            return lm + sid + common + "&action=lumaro_updatedatafile2";
        // "keepalive" and "homecountry" go out directly as request names.
        return lm + sid + common + "&action=lumaro_api&request=" + what;
    }

    // Connects if needed, registers the socket with epoll under the client's index, builds the
    // request for the current step and writes as much of it as the socket takes.
    void send(Client& c, std::size_t i) {
        if (c.fd < 0) {
            c.fd = connectFrom(c.source, m_port);
            if (c.fd < 0) {
                fail(c, i);
                return;
            }
            epoll_event ev{};
            // EPOLLOUT lets onEvent finish a request the socket did not take at once, including
            // one written while the non-blocking connect was still in progress.
            ev.events = EPOLLIN | EPOLLOUT;
            ev.data.u64 = i;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &ev);
        }
        c.out = "GET " + nextTarget(c) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                "\r\nUser-Agent: lumaro-load\r\n";
        // The catalogue check carries a date far ahead, so the service answers 304 Not Modified.
        if (c.step >= 4 && std::string_view(kLoop[std::size_t(c.step - 4) % std::size(kLoop)]) == "datafile")
            c.out += "If-Modified-Since: Fri, 01 Jan 2038 00:00:00 GMT\r\n";
        c.out += "\r\n";
        c.outPos = 0;
        // The input is cleared so that leftover bytes are not read as part of the new answer.
        c.in.clear();
        c.waiting = true;
        c.sentAt = Clock::now();
        flush(c, i);
    }

    // Writes the rest of the request. It stops without failing on EAGAIN or ENOTCONN (the connect
    // is still pending) and resumes on the next EPOLLOUT; any other error fails the request.
    void flush(Client& c, std::size_t i) {
        while (c.outPos < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)
                    fail(c, i);
                return;
            }
            c.outPos += std::size_t(n);
        }
    }

    // Handles readiness for client i: finishes a pending write, reads everything available, and
    // when a whole answer is in, records its latency or a failure and moves the client to its next
    // step.
    void onEvent(std::size_t i, std::uint32_t events) {
        Client& c = m_clients[i];
        if (c.fd < 0)
            return;
        if ((events & EPOLLOUT) && c.outPos < c.out.size())
            flush(c, i);
        // Writable only: there is nothing to read.
        if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            return;
        char buf[65536];
        while (true) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, std::size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // Closed: an idle keep-alive end is no failure; a request in flight is.
                if (c.waiting)
                    fail(c, i);
                else
                    reconnectLater(c);
                return;
            }
            break;
        }
        int status = 0;
        // Bytes that arrive while no request is out are kept in the buffer but not parsed.
        const std::size_t size = c.waiting ? completeAnswer(c.in, status) : 0;
        if (size == 0)
            return;
        const auto now = Clock::now();
        c.waiting = false;
        // Only 200 and 304 count as answered; any other status counts as failed, but the client
        // still moves on to its next step.
        const bool ok = status == 200 || status == 304;
        if (ok)
            m_figures.latencies.push_back(msBetween(c.sentAt, now));
        else
            ++m_figures.failed;
        // The login answer body is Base64. Decoded to "welcome|sid=...", it gives the session id
        // used from step 3 on; otherwise sid stays empty.
        if (c.step == 2) {
            const QString answer = QString::fromLatin1(QByteArray::fromBase64(
                QByteArray::fromStdString(c.in.substr(c.in.find("\r\n\r\n") + 4, size))));
            if (answer.startsWith(QStringLiteral("welcome|sid=")))
                c.sid = answer.mid(12).trimmed().toStdString();
        }
        // Only this answer is removed; any bytes after it stay for the next one.
        c.in.erase(0, size);
        ++c.step;
        // With a think time of 0 the next request goes out on the next pass of the loop.
        c.nextAt = now + std::chrono::milliseconds(m_thinkMs);
    }

    // Takes the socket out of epoll and closes it. The client keeps its step and sid, and its next
    // send reconnects from the same source address.
    void reconnectLater(Client& c) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
    }

    // Counts the failure and drops the connection. The step is not advanced, so the same request
    // is sent again once the think time has passed.
    void fail(Client& c, std::size_t) {
        ++m_figures.failed;
        c.waiting = false;
        if (c.fd >= 0)
            reconnectLater(c);
        c.nextAt = Clock::now() + std::chrono::milliseconds(m_thinkMs);
    }

    // Slow connections: a new request head is started and one header line added every 2 s; a connection
    // the service closed is opened again, so that all of them stay open.
    void drip() {
        for (Slow& s : m_slow) {
            char probe;
            // A peek that returns data or 0 (closed) means the service answered or hung up, so the
            // connection is replaced; -1 with nothing waiting means it is still open and silent.
            if (s.fd >= 0 && ::recv(s.fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) >= 0) {
                ::close(s.fd);
                s.fd = -1;
            }
            if (s.fd < 0) {
                s.fd = connectFrom(s.source, m_port);
                // Only the request line is sent. Header lines follow every 2 s and the blank line
                // never does, so the head is never complete.
                if (s.fd >= 0)
                    ::send(s.fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL | MSG_DONTWAIT);
            } else {
                ::send(s.fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }

    int m_port;
    int m_thinkMs;
    int m_epoll;
    std::vector<Client> m_clients;
    std::vector<Slow> m_slow;
    std::string m_loginData;
    Figures m_figures;
};

// Service options for load: logins are not rate-limited (the clients share a few addresses).
const QStringList kLoadOptions{QStringLiteral("--login-rate"), QStringLiteral("0"),
                               QStringLiteral("--workers"), QStringLiteral("4")};

// Args: instances (1 = direct, 2 = behind nginx), clients, slow connections, think time in ms.
void BM_Load(benchmark::State& state) {
    // The four benchmark arguments, in the order given to ArgNames.
    const int instances = int(state.range(0));
    const int clients = int(state.range(1));
    const int slow = int(state.range(2));
    const int thinkMs = int(state.range(3));
    test::ServiceCluster cluster;
    std::unique_ptr<test::ServiceProcess> single;
    int port = 0;
    if (instances == 1) {
        // One instance on its own, sessions in memory.
        single = std::make_unique<test::ServiceProcess>(kLoadOptions);
        if (!single->started()) {
            state.SkipWithError(qPrintable(single->error()));
            return;
        }
        port = single->port();
    } else {
        // Starts Redis first, then two instances, then nginx; the load then goes to nginx's proxy
        // port. Any failure skips the benchmark with the cluster's error.
        if (!cluster.startRedis() || !cluster.startInstance(kLoadOptions) ||
            !cluster.startInstance(kLoadOptions) || !cluster.startNginx()) {
            state.SkipWithError(qPrintable(cluster.error()));
            return;
        }
        port = cluster.proxyPort();
    }
    Figures figures;
    for (auto _ : state) {
        // A fresh LoadRun each iteration. With UseManualTime, SetIterationTime reports only the
        // wall time of the run, not the start of the services.
        LoadRun run(port, clients, slow, thinkMs);
        const auto start = Clock::now();
        figures = run.run();
        state.SetIterationTime(msBetween(start, Clock::now()) / 1000.0);
    }
    std::vector<double>& l = figures.latencies;
    std::sort(l.begin(), l.end());
    // Nearest-rank quantile of the sorted latencies: with 10,000 answers, p99 is index 9,900; the
    // index is capped at the last element.
    auto at = [&l](double q) {
        return l.empty() ? 0.0 : l[std::min(l.size() - 1, std::size_t(q * double(l.size())))];
    };
    state.counters["rps"] = benchmark::Counter(double(l.size()) / kRunSeconds);
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["failed"] = double(figures.failed);
    state.counters["answered"] = double(l.size());
}

// Memory per session: the service's resident size before and after 20,000 guest logins.
void BM_SessionMemory(benchmark::State& state) {
    // --max-sessions is raised so that all 20,000 logins can hold a session at once.
    test::ServiceProcess service({QStringLiteral("--login-rate"), QStringLiteral("0"),
                                  QStringLiteral("--max-sessions"), QStringLiteral("100000")});
    if (!service.started()) {
        state.SkipWithError(qPrintable(service.error()));
        return;
    }
    constexpr int kSessions = 20'000;
    long before = 0, after = 0;
    for (auto _ : state) {
        before = test::residentKb(service.pid());
        const QString user = BuildSettings::guestUser();
        const std::string target =
            "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26&lang=de&swid=1&action=lumaro_api"
            "&request=loginprog&data=&username=" +
            HTTPEncode(user).toStdString() +
            "&password=" + HTTPEncode(QString::fromLatin1(user.toLatin1().toBase64())).toStdString();
        // One blocking connection carries all 20,000 logins, each sent only after the previous
        // answer has been read.
        const int fd = connectFrom("127.0.0.1", service.port(), true);
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::string in;
        char buf[4096];
        for (int i = 0; i < kSessions; ++i) {
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            int status = 0;
            std::size_t size = 0;
            // Reads until a whole answer is in; a closed or failed read leaves size 0, and the
            // loop goes on to the next login.
            while ((size = completeAnswer(in, status)) == 0) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, std::size_t(n));
            }
            in.erase(0, size);
        }
        ::close(fd);
        after = test::residentKb(service.pid());
    }
    // Example: 40,000 kB of growth gives 40,000 × 1,024 / 20,000 = 2,048 bytes per session.
    state.counters["bytes_per_session"] = double(after - before) * 1024.0 / kSessions;
    state.counters["rss_before_kb"] = double(before);
    state.counters["rss_after_kb"] = double(after);
}

// Closed-loop requests for `seconds` on `connections` keep-alive connections (each sends its next request
// when the answer is in); the answers per second and the latencies.
Figures closedLoop(int port, const std::string& target, int connections, int seconds,
                   const char* firstAddress) {
    Figures figures;
    const int epoll = ::epoll_create1(0);
    struct Conn {
        int fd;
        std::string in;
        Clock::time_point sentAt;
    };
    std::vector<Conn> conns(static_cast<std::size_t>(connections));
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto sendOne = [&](Conn& c) {
        c.sentAt = Clock::now();
        ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL);
    };
    for (int i = 0; i < connections; ++i) {
        Conn& c = conns[std::size_t(i)];
        std::string source = firstAddress;
        source.back() = char('1' + i / 50); // 50 connections per address (the per-address limit is 64)
        c.fd = connectFrom(source, port, true);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = std::uint64_t(i);
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &ev);
        // Each connection has one request out from the start and never more than one.
        sendOne(c);
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<epoll_event> events(1024);
    char buf[65536];
    while (Clock::now() < end) {
        const int n = ::epoll_wait(epoll, events.data(), int(events.size()), 10);
        for (int k = 0; k < n; ++k) {
            Conn& c = conns[std::size_t(events[std::size_t(k)].data.u64)];
            // One recv per event. A closed or failed connection counts one failure and is removed
            // from epoll for the rest of the loop.
            const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
            if (got <= 0) {
                ++figures.failed;
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            c.in.append(buf, std::size_t(got));
            int status = 0;
            // Here only 200 counts as answered. After each complete answer the next request goes
            // out at once, which keeps the loop closed.
            while (const std::size_t size = completeAnswer(c.in, status)) {
                if (status == 200)
                    figures.latencies.push_back(msBetween(c.sentAt, Clock::now()));
                else
                    ++figures.failed;
                c.in.erase(0, size);
                sendOne(c);
            }
        }
    }
    for (Conn& c : conns)
        ::close(c.fd);
    ::close(epoll);
    return figures;
}

// The body of one answer (waits up to 5 s for the server to come up).
std::string fetchBody(int port, const std::string& target) {
    // Up to 50 attempts, 100 ms apart.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = connectFrom("127.0.0.1", port, true);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string in;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            in.append(buf, std::size_t(n));
        ::close(fd);
        int status = 0;
        const std::size_t size = completeAnswer(in, status);
        if (size > 0 && status == 200)
            return in.substr(in.find("\r\n\r\n") + 4, size - in.find("\r\n\r\n") - 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Takes the vector by value and sorts the copy; with an even count it returns the upper middle,
// e.g. index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The service against nginx serving the same small file (the service's own style sheet) statically, with
// the same client: 50 keep-alive connections, closed loop, five alternating rounds of 3 s each. nginx runs
// one worker per core (2 here), the service its defaults (one event thread, 8 workers).
void BM_VsNginxStatic(benchmark::State& state) {
    const QString nginxPath = test::ServiceCluster::findTool(QStringLiteral("nginx"));
    if (nginxPath.isEmpty()) {
        state.SkipWithError("nginx is not installed");
        return;
    }
    test::ServiceProcess service;
    if (!service.started()) {
        state.SkipWithError(qPrintable(service.error()));
        return;
    }
    // nginx serves the very bytes the service answers.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("www/static"));
    QDir(dir.path()).mkpath(QStringLiteral("body"));
    {
        // The file is fetched from the service so that nginx serves exactly the same bytes.
        const std::string css = fetchBody(service.port(), "/static/style.css");
        QFile f(dir.filePath(QStringLiteral("www/static/style.css")));
        f.open(QIODevice::WriteOnly);
        f.write(css.data(), qint64(css.size()));
    }
    const int nginxPort = test::freeLocalPort();
    QFile conf(dir.filePath(QStringLiteral("nginx.conf")));
    conf.open(QIODevice::WriteOnly);
    QString text =
        QStringLiteral("daemon off;\nworker_processes auto;\npid %1/nginx.pid;\nerror_log %1/error.log;\n")
            .arg(dir.path());
    // Started as root, nginx would run its workers under another user; "user root root" keeps them
    // able to read the files in the temporary directory.
    if (::geteuid() == 0)
        text += QStringLiteral("user root root;\n");
    // All temporary paths point into the temporary directory, so nginx writes nothing outside it;
    // the large keepalive_requests keeps connections open through every round.
    text +=
        QStringLiteral("events { worker_connections 4096; }\nhttp {\n  access_log off;\n"
                       "  client_body_temp_path %1/body;\n  proxy_temp_path %1/body;\n"
                       "  fastcgi_temp_path %1/body;\n  uwsgi_temp_path %1/body;\n  scgi_temp_path %1/body;\n"
                       "  keepalive_requests 100000000;\n  server { listen 127.0.0.1:%2; root %1/www; }\n}\n")
            .arg(dir.path())
            .arg(nginxPort);
    conf.write(text.toUtf8());
    conf.close();
    QProcess nginx;
    nginx.start(nginxPath, {QStringLiteral("-c"), conf.fileName(), QStringLiteral("-p"), dir.path()});
    // fetchBody waits up to 5 s for nginx to serve the file.
    if (!nginx.waitForStarted(5000) || fetchBody(nginxPort, "/static/style.css").empty()) {
        state.SkipWithError("nginx or the service did not start");
        return;
    }
    std::vector<double> serviceRates, nginxRates, ratios;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            // nginx and the service get separate source ranges, 127.0.7.x and 127.0.8.x.
            const Figures n = closedLoop(nginxPort, "/static/style.css", 50, 3, "127.0.7.1");
            const Figures s = closedLoop(service.port(), "/static/style.css", 50, 3, "127.0.8.1");
            nginxRates.push_back(double(n.latencies.size()) / 3.0);
            serviceRates.push_back(double(s.latencies.size()) / 3.0);
            // max(1.0, ...) keeps the ratio finite when nginx answered nothing in a round.
            ratios.push_back(serviceRates.back() / std::max(1.0, nginxRates.back()));
            std::printf("round %d: service %.0f/s (%zu failed), nginx %.0f/s (%zu failed), ratio %.2f\n",
                        round + 1, serviceRates.back(), s.failed, nginxRates.back(), n.failed,
                        serviceRates.back() / std::max(1.0, nginxRates.back()));
        }
    }
    nginx.terminate();
    nginx.waitForFinished(5000);
    state.counters["service_rps"] = median(serviceRates);
    state.counters["nginx_rps"] = median(nginxRates);
    // Each round's pair ran back to back: the median of their ratios moves least with the machine's load.
    state.counters["ratio"] = median(ratios);
}

// A normal request's latency (one client, one request at a time) while N listeners read the endless radio
// stream (16 KB/s each after a four-second burst); N = 0 is the idle figure.
void BM_RadioListeners(benchmark::State& state) {
    const int listeners = int(state.range(0));
    test::ServiceProcess service;
    if (!service.started()) {
        state.SkipWithError(qPrintable(service.error()));
        return;
    }
    std::atomic<bool> running{true};
    std::atomic<long long> received{0};
    std::vector<int> fds;
    for (int i = 0; i < listeners; ++i) {
        const int fd = connectFrom("127.0.9." + std::to_string(1 + i / 50), service.port(), true);
        const std::string request = "GET /streams/radio.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    // A separate thread drains every stream socket and counts the bytes, so the service keeps
    // sending while the main thread measures. It stops within 50 ms of running turning false.
    std::thread reader([&] {
        const int epoll = ::epoll_create1(0);
        for (const int fd : fds) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        }
        std::vector<epoll_event> events(1024);
        char buf[65536];
        while (running) {
            const int n = ::epoll_wait(epoll, events.data(), int(events.size()), 50);
            for (int k = 0; k < n; ++k) {
                const ssize_t got = ::recv(events[std::size_t(k)].data.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got > 0)
                    received += got;
                else
                    ::epoll_ctl(epoll, EPOLL_CTL_DEL, events[std::size_t(k)].data.fd, nullptr);
            }
        }
        ::close(epoll);
    });
    std::this_thread::sleep_for(std::chrono::seconds(listeners > 0 ? 5 : 1)); // past the first burst
    Figures figures;
    for (auto _ : state)
        figures = closedLoop(service.port(), "/closeextern.php", 1, 5, "127.0.10.1");
    // The byte count is read before the reader is stopped and the sockets are closed.
    const long long streamed = received;
    running = false;
    reader.join();
    for (const int fd : fds)
        ::close(fd);
    std::vector<double>& l = figures.latencies;
    std::sort(l.begin(), l.end());
    state.counters["p50_ms"] = l.empty() ? 0.0 : l[l.size() / 2];
    // Example: 1,000 latencies give p50 at index 500 and p99 at index 990.
    state.counters["p99_ms"] = l.empty() ? 0.0 : l[std::min(l.size() - 1, l.size() * 99 / 100)];
    state.counters["failed"] = double(figures.failed);
    state.counters["stream_MB"] = double(streamed) / 1e6;
}

} // namespace

BENCHMARK(BM_VsNginxStatic)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioListeners)
    ->ArgName("listeners")
    ->Arg(0)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)
    ->ArgNames({"instances", "clients", "slow", "think_ms"})
    ->Args({1, 100, 0, 0})
    ->Args({2, 100, 0, 0})
    ->Args({1, 100, 0, 100})
    ->Args({2, 100, 0, 100})
    ->Args({1, 1000, 0, 1000})
    ->Args({2, 1000, 0, 1000})
    ->Args({1, 1000, 50, 1000})
    ->Args({2, 1000, 50, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A QCoreApplication exists for the whole run, before any benchmark starts processes or uses other
// Qt classes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
