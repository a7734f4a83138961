/*
 * Serves HTTP/1.x over TCP with one epoll event thread and a pool of worker threads. The event
 * thread owns every connection: it accepts, reads and parses a request and posts it as a Job. A
 * worker runs the handler and queues a Done, waking the event thread through the eventfd, which
 * then writes the answer from a buffer, a file through sendfile, or a stream producer. A
 * connection goes Head, Body, Working, Writing, then back to Head or on to Closing. Besides two
 * atomics, only the job and done queues cross threads, each under its mutex; timers and deadlines
 * stay on the event thread.
 */
#include "HttpServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro::webservice {

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so deadlines and timers are unaffected when the wall clock is changed.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Texts for the status line; any status not listed goes out as "Unknown".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 417:
        return "Expectation Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

// Statuses whose answers carry no body; startReply then sends neither a body nor a Content-Length.
bool hasNoBody(int status) {
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}

std::string peerAddress(const sockaddr_storage& sa) {
    char text[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, text, sizeof text);
    } else if (sa.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr))
            inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a6.sin6_addr, text, sizeof text);
    }
    return text;
}

// "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n" for the current second (names in English, whatever the
// locale). Event thread only.
const std::string& dateLine() {
    // Kept per thread and rebuilt only when the second changes; the names here are Sunday-first to
    // match tm_wday.
    static thread_local std::time_t cachedSecond = -1;
    static thread_local std::string cached;
    const std::time_t t = std::time(nullptr);
    if (t != cachedSecond) {
        static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        char text[64];
        std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n", days[tm.tm_wday],
                      tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
        cached = text;
        cachedSecond = t;
    }
    return cached;
}

// A small answer the event thread writes itself (errors of the transport).
std::string plainAnswer(int status, const char* text) {
    // Always ends with Connection: close: the transport closes the connection after each of its
    // own error answers.
    const std::string body = std::string(text) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n" + dateLine() +
           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

struct HttpServer::Impl {
    // Head reads the request head, Body its body; Working means a worker has the request; Writing
    // sends the answer; Closing has its write side shut and reads and drops input until EOF or its
    // deadline.
    enum class State { Head, Body, Working, Writing, Closing };

    struct Conn {
        int fd = -1;
        // A serial number unique within the server's run. Descriptor numbers are reused after a
        // close, so Done results and timers also carry the id and are dropped when it no longer
        // matches.
        std::uint64_t id = 0;
        std::string peer;
        State state = State::Head;
        // When the current phase times out: in Head the keep-alive or request timeout, in Writing
        // the write timeout counted from the last progress, in Closing one second.
        std::int64_t deadline = 0;
        bool requestStarted = false; // bytes of the current request have arrived
        std::string in;
        std::string out;
        // How much of `out` has already been sent.
        std::size_t outPos = 0;
        Request request;
        // The Content-Length still awaited when the body is not chunked.
        std::size_t bodyLength = 0;
        std::optional<ChunkedBody> chunkedIn; // the request body comes chunked
        bool keepAlive = true;
        bool headOnly = false; // a HEAD request: the answer's head without its body
        bool http10 = false;
        // Body from a file: sent with sendfile after `out`.
        int fileFd = -1;
        off_t fileOffset = 0;
        off_t fileEnd = 0;
        // Body produced in pieces on this thread.
        std::function<StreamStep(std::string&)> stream;
        bool streamMore = false;
        bool streamWaiting = false; // a paced stream waits for its timer
        bool streamFailed = false;
        bool chunked = false;
        // Idle: no request in progress; listed by how long (longest first) so that the connection limit
        // can close the longest-idle one.
        bool idle = false;
        std::list<int>::iterator idlePos;
        // Starts as EPOLLIN to match the registration in acceptAll; setInterest skips epoll_ctl
        // when the value is unchanged.
        std::uint32_t interest = EPOLLIN; // the epoll events asked for
        std::unique_ptr<Reply> delayed;   // an answer held back (Reply::delayMs) until its timer
    };

    struct Job {
        int fd;
        std::uint64_t id;
        Request request;
    };
    struct Done {
        int fd;
        std::uint64_t id;
        Reply reply;
    };
    struct Timer {
        std::int64_t due;
        int fd;
        std::uint64_t id;
        // Used with std::greater, this makes the queue a min-heap whose top() is due first.
        bool operator>(const Timer& o) const { return due > o.due; }
    };

    Limits limits;
    Handler handler;
    Logger logger;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    int boundPort = 0;
    std::thread eventThread;
    std::vector<std::thread> workers;
    // Atomic because the workers read it.
    std::atomic<bool> stopping{false};
    bool started = false;

    std::mutex jobMutex;
    std::condition_variable jobReady;
    std::deque<Job> jobs;
    std::mutex doneMutex;
    std::deque<Done> done;

    // Event thread only.
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    // Open connections per peer address; an entry is removed when its count reaches 0.
    std::unordered_map<std::string, int> perClient;
    std::list<int> idleConns; // front: idle the longest
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
    std::uint64_t nextId = 1;
    bool acceptPaused = false;
    std::int64_t acceptResumeAt = 0;
    // giveBack and closeConn add buffer capacities here; scanDeadlines calls malloc_trim once the
    // sum passes 8 MiB.
    std::size_t released = 0; // buffer bytes given back since the last trim
    std::int64_t lastScan = 0;
    std::int64_t lastTrim = 0;
    // Copy of conns.size() for readers on other threads.
    std::atomic<int> connectionCount{0};

    void eventLoop();
    void workerLoop();
    void acceptAll();
    void pauseAccept();
    void resumeAccept();
    void closeConn(Conn& c);
    void markIdle(Conn& c);
    void markBusy(Conn& c);
    void setInterest(Conn& c, std::uint32_t events);
    void onReadable(Conn& c);
    void tryParse(Conn& c);
    void dispatch(Conn& c);
    void fail(Conn& c, int status, const char* text);
    void startReply(Conn& c, Reply&& reply);
    void onWritable(Conn& c);
    bool retryFailedSend(Conn& c);
    void pull(Conn& c);
    void finishReply(Conn& c);
    void drain(Conn& c);
    void runTimers(std::int64_t now);
    void scanDeadlines(std::int64_t now);
    void collectDone();
    void post(Job job);
    // Only buffers over 64 KiB are freed; smaller ones keep their capacity for the next request.
    void giveBack(std::string& s) {
        if (s.capacity() > 64 * 1024) {
            released += s.capacity();
            std::string().swap(s);
        }
    }
};

HttpServer::HttpServer(Limits limits, Handler handler, Logger logger) : d(std::make_unique<Impl>()) {
    d->limits = std::move(limits);
    d->handler = std::move(handler);
    d->logger = std::move(logger);
}

// stop() joins every thread first; a server that was bound but never started still has its
// listening socket closed here.
HttpServer::~HttpServer() {
    stop();
    if (d->listenFd >= 0)
        ::close(d->listenFd);
}

bool HttpServer::bind(const std::string& address, int port, std::string* error) {
    // The message ends with strerror(errno) of the call that failed, and the listening socket is
    // closed again.
    auto fail = [&](const std::string& m) {
        if (error)
            *error = m + ": " + std::strerror(errno);
        if (d->listenFd >= 0)
            ::close(d->listenFd);
        d->listenFd = -1;
        return false;
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric host and port only, so no name lookup happens; only the first result is bound.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* info = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &info) != 0 || !info) {
        if (error)
            *error = "not a numeric address: " + address;
        return false;
    }
    d->listenFd = ::socket(info->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0) {
        ::freeaddrinfo(info);
        return fail("socket");
    }
    const int yes = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(d->listenFd, info->ai_addr, info->ai_addrlen) == 0;
    ::freeaddrinfo(info);
    if (!bound)
        return fail("bind " + address + ":" + std::to_string(port));
    if (::listen(d->listenFd, 1024) != 0)
        return fail("listen");
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    // Read back from the socket, so binding port 0 reports the port the system chose.
    d->boundPort = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(sa).sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port);
    return true;
}

int HttpServer::port() const {
    return d->boundPort;
}

int HttpServer::connectionCount() const {
    return d->connectionCount;
}

void HttpServer::start() {
    // Does nothing when already started or when bind() did not succeed.
    if (d->started || d->listenFd < 0)
        return;
    d->started = true;
    d->stopping = false;
    d->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    d->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    // Both descriptors are level-triggered (no EPOLLET): each is reported for as long as it has
    // input.
    ev.events = EPOLLIN;
    ev.data.fd = d->listenFd;
    ::epoll_ctl(d->epollFd, EPOLL_CTL_ADD, d->listenFd, &ev);
    ev.data.fd = d->wakeFd;
    ::epoll_ctl(d->epollFd, EPOLL_CTL_ADD, d->wakeFd, &ev);
    // At least one worker, whatever the limits say.
    for (int i = 0; i < std::max(1, d->limits.workers); ++i)
        d->workers.emplace_back([impl = d.get()] { impl->workerLoop(); });
    d->eventThread = std::thread([impl = d.get()] { impl->eventLoop(); });
}

void HttpServer::stop() {
    if (!d->started)
        return;
    // The flag, the eventfd write and notify_all wake the event thread from epoll_wait and every
    // worker from its wait; the joins wait for any handler still running.
    d->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(d->wakeFd, &one, sizeof one);
    d->jobReady.notify_all();
    d->eventThread.join();
    for (std::thread& t : d->workers)
        t.join();
    d->workers.clear();
    // After the joins only this thread touches connections; queued jobs and undelivered replies
    // are dropped unanswered.
    for (auto& [fd, c] : d->conns) {
        if (c->fileFd >= 0)
            ::close(c->fileFd);
        ::close(fd);
    }
    d->conns.clear();
    d->perClient.clear();
    d->idleConns.clear();
    d->timers = {};
    d->acceptPaused = false;
    d->connectionCount = 0;
    d->jobs.clear();
    d->done.clear();
    ::close(d->listenFd);
    d->listenFd = -1;
    ::close(d->epollFd);
    ::close(d->wakeFd);
    d->started = false;
}

void HttpServer::Impl::post(Job job) {
    {
        std::lock_guard lock(jobMutex);
        jobs.push_back(std::move(job));
    }
    // Notified after the lock is released, so the woken worker does not block on it at once.
    jobReady.notify_one();
}

void HttpServer::Impl::workerLoop() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(jobMutex);
            jobReady.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Stopping wins over pending jobs: a worker exits without running them.
            if (stopping)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        Done result{job.fd, job.id, {}};
        try {
            // The handler runs on this worker, possibly on several workers at once for different
            // requests; so does the logger.
            result.reply = handler(job.request);
        } catch (...) {
            // Whatever a handler throws is answered as a failure of the service, never passed on.
            result.reply = Reply();
            result.reply.status = 500;
            result.reply.setContent("error\n", "text/plain; charset=utf-8");
        }
        if (logger)
            logger(job.request, result.reply.status);
        {
            std::lock_guard lock(doneMutex);
            done.push_back(std::move(result));
        }
        const std::uint64_t one = 1;
        // Wakes the event thread; eventfd adds the writes together, so one read covers several
        // results, and collectDone takes them all.
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }
}

void HttpServer::Impl::eventLoop() {
    std::vector<epoll_event> events(256);
    while (!stopping) {
        // At most 100 ms, so deadlines and a paused accept are looked at even without events;
        // shorter when a timer is due sooner, 0 when one is overdue.
        int waitMs = 100;
        if (!timers.empty())
            waitMs = int(std::clamp<std::int64_t>(timers.top().due - nowMs(), 0, 100));
        const int n = ::epoll_wait(epollFd, events.data(), int(events.size()), waitMs);
        for (int i = 0; i < n && !stopping; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd) {
                acceptAll();
                continue;
            }
            if (fd == wakeFd) {
                std::uint64_t count;
                [[maybe_unused]] const auto r = ::read(wakeFd, &count, sizeof count);
                collectDone();
                continue;
            }
            const auto it = conns.find(fd);
            if (it == conns.end())
                continue;
            Conn& c = *it->second;
            // An error or a hang-up closes the connection at once, whatever its state.
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                closeConn(c);
                continue;
            }
            // Input in Closing is drained, input in Head or Body is read, and EPOLLOUT in Writing
            // writes. Input arriving while Working or Writing stays in the socket; level-triggered
            // epoll would report it again and again. So EPOLLIN is dropped, and EPOLLOUT is kept
            // while writing unless a stream waits for its timer. finishReply asks for input again.
            if ((events[i].events & EPOLLIN) && c.state == State::Closing)
                drain(c);
            else if ((events[i].events & EPOLLIN) && (c.state == State::Head || c.state == State::Body))
                onReadable(c);
            else if ((events[i].events & EPOLLOUT) && c.state == State::Writing)
                onWritable(c);
            else if ((events[i].events & EPOLLIN) && (c.state == State::Working || c.state == State::Writing))
                setInterest(c, c.state == State::Writing && !c.streamWaiting ? std::uint32_t(EPOLLOUT) : 0u);
        }
        // Timers, the accept resume and the deadline scan run after each wait, whether or not
        // events came.
        const std::int64_t now = nowMs();
        runTimers(now);
        if (acceptPaused && now >= acceptResumeAt) {
            resumeAccept();
            acceptAll();
        }
        if (now - lastScan >= 100) {
            lastScan = now;
            scanDeadlines(now);
        }
    }
}

void HttpServer::Impl::pauseAccept() {
    // Zero events keep the listening socket in epoll without reports; otherwise level-triggered
    // EPOLLIN would report it nonstop while accept fails for lack of descriptors.
    epoll_event ev{};
    ev.data.fd = listenFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
    acceptPaused = true;
    // Tried again on a short timer too: descriptors may come free outside this server.
    acceptResumeAt = nowMs() + 100;
}

void HttpServer::Impl::resumeAccept() {
    acceptPaused = false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
}

void HttpServer::Impl::acceptAll() {
    // Accepts until the backlog is empty, where accept4 fails with EAGAIN and the function
    // returns, or until accepting pauses.
    while (!acceptPaused) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        const int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Other errors just end this round; the next EPOLLIN tries again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the longest-idle connection gives its own up, else accepting pauses.
                if (!idleConns.empty()) {
                    closeConn(*conns.at(idleConns.front()));
                    continue;
                }
                pauseAccept();
            }
            return;
        }
        const std::string peer = peerAddress(sa);
        // The trusted proxy's address has no per-client limit, and maxClientConnections 0 lifts it
        // for everyone.
        const bool exempt = !limits.trustedProxy.empty() && peer == limits.trustedProxy;
        const auto mine = perClient.find(peer);
        const bool overClientLimit = !exempt && limits.maxClientConnections > 0 && mine != perClient.end() &&
                                     mine->second >= limits.maxClientConnections;
        // At the limit, the connection idle the longest makes room (as a keep-alive connection may be
        // closed at any time); only when every connection is busy is the new one refused.
        if (!overClientLimit && int(conns.size()) >= limits.maxConnections && !idleConns.empty())
            closeConn(*conns.at(idleConns.front()));
        // The refused client gets a 503 only if the socket takes it at once without waiting; the
        // connection is closed either way.
        if (overClientLimit || int(conns.size()) >= limits.maxConnections) {
            std::string answer = plainAnswer(503, "too many connections");
            [[maybe_unused]] const auto w =
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        ++perClient[peer];
        // TCP_NODELAY sends small answers at once instead of holding them to be merged.
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->id = nextId++;
        c->peer = peer;
        // A new connection starts idle under the keep-alive timeout, so it may be closed to make
        // room before it sends anything.
        c->deadline = nowMs() + limits.keepAliveTimeoutMs;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
        Conn& added = *c;
        conns.emplace(fd, std::move(c));
        markIdle(added);
        connectionCount = int(conns.size());
    }
}

void HttpServer::Impl::markIdle(Conn& c) {
    if (c.idle)
        return;
    c.idle = true;
    // Appended at the back, so the front is idle longest; the stored iterator lets markBusy remove
    // it without a search.
    c.idlePos = idleConns.insert(idleConns.end(), c.fd);
}

void HttpServer::Impl::markBusy(Conn& c) {
    if (!c.idle)
        return;
    c.idle = false;
    idleConns.erase(c.idlePos);
}

void HttpServer::Impl::closeConn(Conn& c) {
    const int fd = c.fd;
    // Off the idle list first, since that list holds the descriptor number that is about to be
    // reused.
    markBusy(c);
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    if (c.fileFd >= 0)
        ::close(c.fileFd);
    released += c.in.capacity() + c.out.capacity();
    const auto pc = perClient.find(c.peer);
    if (pc != perClient.end() && --pc->second <= 0)
        perClient.erase(pc);
    // c is destroyed here: every caller returns or moves on without touching it again.
    conns.erase(fd); // destroys c
    connectionCount = int(conns.size());
    // A descriptor has just come free, so a paused accept resumes.
    if (acceptPaused)
        resumeAccept();
}

void HttpServer::Impl::setInterest(Conn& c, std::uint32_t events) {
    if (c.interest == events)
        return;
    c.interest = events;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
}

void HttpServer::Impl::onReadable(Conn& c) {
    char buf[16384];
    while (true) {
        // Reads until the socket is empty; 0 means the peer closed its side.
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0) {
            closeConn(c);
            return;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            closeConn(c);
            return;
        }
        // The first bytes of a request switch the deadline to the request timeout and take the
        // connection off the idle list, so it is no longer closed to make room.
        if (!c.requestStarted) {
            c.requestStarted = true;
            c.deadline = nowMs() + limits.requestTimeoutMs;
            markBusy(c);
        }
        c.in.append(buf, std::size_t(n));
        // Never hold more than one request's worth of input.
        if (c.in.size() > limits.head.maxHeaderBytes + limits.maxBodyBytes + sizeof buf)
            break;
    }
    // Runs once per readable event, after all available input, or input up to the cap, has been
    // read.
    tryParse(c);
}

void HttpServer::Impl::tryParse(Conn& c) {
    if (c.state == State::Head) {
        // The head must be complete before anything of it is parsed.
        const std::size_t end = findHeadEnd(c.in);
        if (end == std::string::npos) {
            // Empty lines before the request line are skipped when looking for its end. With
            // maxRequestLine 8192, 8197 bytes and no line feed get 414; a head past maxHeaderBytes
            // gets 431.
            const std::size_t lf = c.in.find('\n', c.in.starts_with("\r\n") ? 2
                                                   : c.in.starts_with("\n") ? 1
                                                                            : 0);
            if (lf == std::string::npos && c.in.size() > limits.head.maxRequestLine + 4)
                fail(c, 414, "request line too long");
            else if (c.in.size() > limits.head.maxHeaderBytes)
                fail(c, 431, "request head too large");
            return;
        }
        // A non-zero result is the status of the error answer to send.
        const int status = parseRequestHead(std::string_view(c.in).substr(0, end), limits.head, c.request);
        if (status != 0) {
            fail(c, status, reasonPhrase(status));
            return;
        }
        // The head's bytes are removed; what follows is body or the next request.
        c.in.erase(0, end);
        c.request.body.clear();
        c.chunkedIn.reset();
        c.bodyLength = 0;
        // A chunked body takes precedence over Content-Length; a declared length over maxBodyBytes
        // is refused before any body is read.
        if (hasChunkedBody(c.request)) {
            c.chunkedIn.emplace(limits.maxBodyBytes, limits.head.maxHeaderBytes);
        } else {
            c.bodyLength = contentLength(c.request);
            if (c.bodyLength > limits.maxBodyBytes) {
                fail(c, 413, "request body too large");
                return;
            }
        }
        // An Expect header that expectsContinue does not accept gets 417.
        if (c.request.hasHeader("Expect")) {
            if (!expectsContinue(c.request)) {
                fail(c, 417, "expectation failed");
                return;
            }
            // The client waits for this before it sends the body it announced.
            if (c.request.version == "HTTP/1.1" && (c.chunkedIn || c.bodyLength > 0) && c.in.empty()) {
                // Sent only for HTTP/1.1 when a body is announced and none of it has arrived yet.
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                // Written straight to the socket rather than queued in `out`; a send that does not
                // take it whole closes the connection.
                if (::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT) !=
                    ssize_t(sizeof kContinue - 1)) {
                    closeConn(c);
                    return;
                }
            }
        }
        c.state = State::Body;
    }
    if (c.state == State::Body) {
        // feed consumes input from c.in and appends the decoded data to the request body.
        if (c.chunkedIn) {
            switch (c.chunkedIn->feed(c.in, c.request.body)) {
            case ChunkedBody::Result::NeedMore:
                return;
            case ChunkedBody::Result::Malformed:
                fail(c, 400, "malformed chunked body");
                return;
            case ChunkedBody::Result::TooLarge:
                fail(c, 413, "request body too large");
                return;
            case ChunkedBody::Result::Done:
                c.chunkedIn.reset();
                break;
            }
        } else {
            // Waits for the whole body; bytes beyond it stay in c.in as a pipelined request.
            if (c.in.size() < c.bodyLength)
                return;
            c.request.body = c.in.substr(0, c.bodyLength);
            c.in.erase(0, c.bodyLength);
        }
        dispatch(c);
    }
}

void HttpServer::Impl::dispatch(Conn& c) {
    Request& r = c.request;
    r.clientAddress = c.peer;
    // X-Real-IP replaces the peer's address only when the peer is the trusted proxy.
    if (!limits.trustedProxy.empty() && c.peer == limits.trustedProxy) {
        const std::string real = r.header("X-Real-IP");
        if (!real.empty())
            r.clientAddress = real;
    }
    // Connection is a list of options: a "close" anywhere in it closes.
    const std::vector<std::string> options = headerTokens(r, "Connection");
    const bool close = std::find(options.begin(), options.end(), "close") != options.end();
    const bool keepAlive = std::find(options.begin(), options.end(), "keep-alive") != options.end();
    c.http10 = r.version == "HTTP/1.0";
    // HTTP/1.1 keeps the connection unless "close" is listed; HTTP/1.0 only with "keep-alive".
    // "keep-alive, close" closes.
    c.keepAlive = !close && (!c.http10 || keepAlive);
    c.headOnly = r.method == "HEAD";
    c.state = State::Working;
    // Input stays of interest until some arrives while the request is worked on (see eventLoop): a
    // request without pipelined followers costs no epoll_ctl.
    post(Job{c.fd, c.id, std::move(r)});
    // The request was moved into the job; this resets it for the next one.
    c.request = Request();
}

void HttpServer::Impl::fail(Conn& c, int status, const char* text) {
    // Error answers end the connection and drop the input read so far; sending starts right away.
    c.out = plainAnswer(status, text);
    c.outPos = 0;
    c.keepAlive = false;
    c.state = State::Writing;
    c.deadline = nowMs() + limits.writeTimeoutMs;
    giveBack(c.in);
    c.in.clear();
    setInterest(c, EPOLLOUT);
    onWritable(c);
}

void HttpServer::Impl::collectDone() {
    std::deque<Done> ready;
    {
        std::lock_guard lock(doneMutex);
        // Swapped out under the lock, so workers are held up only for the swap.
        ready.swap(done);
    }
    for (Done& r : ready) {
        const auto it = conns.find(r.fd);
        if (it == conns.end() || it->second->id != r.id)
            continue; // the connection closed meanwhile
        Conn& c = *it->second;
        // A held-back answer waits on the connection while its state stays Working, so
        // scanDeadlines leaves it alone until runTimers starts it.
        if (r.reply.delayMs > 0) {
            timers.push(Timer{nowMs() + r.reply.delayMs, c.fd, c.id});
            c.delayed = std::make_unique<Reply>(std::move(r.reply));
            continue;
        }
        startReply(c, std::move(r.reply));
    }
}

void HttpServer::Impl::startReply(Conn& c, Reply&& reply) {
    std::string& out = c.out;
    out.clear();
    c.outPos = 0;
    const int status = reply.status;
    bool withBody = !hasNoBody(status);
    // -1 means no Content-Length: a stream, or a status without a body.
    long long length = -1;
    // The file is opened here, on the event thread. A missing file, or one that is not regular,
    // becomes a 404, built by calling startReply again with that body.
    if (!reply.filePath.empty() && withBody) {
        c.fileFd = ::open(reply.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (c.fileFd < 0 || ::fstat(c.fileFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (c.fileFd >= 0)
                ::close(c.fileFd);
            c.fileFd = -1;
            Reply missing;
            missing.status = 404;
            missing.setContent("not found\n", "text/plain; charset=utf-8");
            startReply(c, std::move(missing));
            return;
        }
        c.fileOffset = 0;
        c.fileEnd = st.st_size;
        length = st.st_size;
    } else if (reply.stream && withBody) {
        c.stream = std::move(reply.stream);
        c.streamMore = true;
        c.streamFailed = false;
        // Chunked for HTTP/1.1; HTTP/1.0 gets the raw pieces with no length.
        c.chunked = !c.http10;
        if (c.http10)
            c.keepAlive = false; // the end of the body is the end of the connection
    } else if (withBody) {
        length = (long long)reply.body.size();
    }

    // The status line says HTTP/1.1 for HTTP/1.0 requests too.
    out += "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    out += dateLine();
    // A line break in a header would let a value smuggle in headers of its own: such headers are dropped.
    auto unsafe = [](const std::string& s) { return s.find_first_of("\r\n", 0) != std::string::npos; };
    for (const auto& [name, value] : reply.headers) {
        // The transport writes these headers itself; any that a handler set are dropped.
        if (equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Transfer-Encoding") ||
            equalsIgnoreCase(name, "Connection") || equalsIgnoreCase(name, "Date") || unsafe(name) ||
            unsafe(value))
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (!reply.contentType.empty() && !unsafe(reply.contentType))
        out += "Content-Type: " + reply.contentType + "\r\n";
    if (length >= 0)
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    else if (c.chunked)
        out += "Transfer-Encoding: chunked\r\n";
    if (!c.keepAlive)
        out += "Connection: close\r\n";
    else if (c.http10)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (c.headOnly) {
        // The head says what a GET would get; the answer ends with it, and the connection may go on.
        if (c.fileFd >= 0)
            ::close(c.fileFd);
        c.fileFd = -1;
        c.stream = nullptr;
        c.streamMore = false;
        c.chunked = false;
    } else if (withBody && reply.filePath.empty() && !c.stream) {
        // Only a plain body goes into `out`; file and stream bodies follow in onWritable.
        out += reply.body;
    }
    c.state = State::Writing;
    // The write deadline starts here and is renewed on each bit of progress in onWritable.
    c.deadline = nowMs() + limits.writeTimeoutMs;
    onWritable(c); // asks for EPOLLOUT only when the socket is full
}

void HttpServer::Impl::pull(Conn& c) {
    std::string piece;
    StreamStep step;
    try {
        // A producer that throws counts as a failed stream.
        step = c.stream(piece);
    } catch (...) {
        step = StreamStep::failed(); // ends the connection without the final chunk
    }
    if (!piece.empty()) {
        // Chunk framing is the size in hex, the piece, then "\r\n"; e.g. a 300-byte piece starts
        // with "12c\r\n". An empty piece is never framed, as a zero-size chunk would end the body.
        if (c.chunked) {
            char size[24];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            c.out += size;
            c.out += piece;
            c.out += "\r\n";
        } else {
            c.out += piece;
        }
    }
    switch (step.kind) {
    case StreamStep::Failed:
        c.streamMore = false;
        c.streamFailed = true;
        c.keepAlive = false;
        break;
    case StreamStep::Done:
        c.streamMore = false;
        // The last chunk ends a chunked body; an HTTP/1.0 stream ends only when the connection
        // closes.
        if (c.chunked)
            c.out += "0\r\n\r\n";
        break;
    case StreamStep::More:
        // An empty piece without a wait still waits 10 ms, so a producer with nothing ready does
        // not spin the event thread.
        if (step.waitMs > 0 || piece.empty()) {
            c.streamWaiting = true;
            timers.push(Timer{nowMs() + std::max(step.waitMs, 10), c.fd, c.id});
        }
        break;
    }
}

void HttpServer::Impl::onWritable(Conn& c) {
    // pull() calls made in this round.
    int pulls = 0;
    while (true) {
        // The body's order: `out` first (head plus plain body or stream pieces), then the file,
        // then further stream pieces, then finishReply.
        if (c.outPos < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
            if (n < 0) {
                if (retryFailedSend(c))
                    continue;
                return;
            }
            c.outPos += std::size_t(n);
            // The write deadline counts from the last progress: a slow but steady reader keeps its answer.
            c.deadline = nowMs() + limits.writeTimeoutMs;
            continue;
        }
        if (c.outPos > 0) {
            giveBack(c.out);
            c.out.clear();
            c.outPos = 0;
        }
        if (c.fileFd >= 0 && c.fileOffset < c.fileEnd) {
            // At most 1 MiB per sendfile call, which advances fileOffset itself.
            const ssize_t n = ::sendfile(c.fd, c.fileFd, &c.fileOffset,
                                         std::size_t(std::min<off_t>(c.fileEnd - c.fileOffset, 1 << 20)));
            if (n < 0) {
                if (retryFailedSend(c))
                    continue;
                return;
            }
            if (n == 0) {
                closeConn(c); // the file shrank
                return;
            }
            c.deadline = nowMs() + limits.writeTimeoutMs;
            continue;
        }
        if (c.stream && c.streamMore) {
            // Nothing to write until the stream's timer fires: no events are asked for, and
            // runTimers resumes it.
            if (c.streamWaiting) {
                setInterest(c, 0);
                return;
            }
            // A fast producer gives the other connections their turn now and then.
            if (++pulls > 16) {
                // After 16 pulls the loop hands back to epoll, and level-triggered EPOLLOUT brings
                // the connection back.
                setInterest(c, EPOLLOUT);
                return;
            }
            pull(c);
            continue;
        }
        finishReply(c);
        return;
    }
}

// After a send that failed: true when it is to be tried again at once (interrupted); else the connection
// waits until it can take more (its buffer is full) or is closed.
bool HttpServer::Impl::retryFailedSend(Conn& c) {
    if (errno == EINTR)
        return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        setInterest(c, EPOLLOUT);
    else
        closeConn(c);
    // After closeConn c no longer exists, so callers return at once on false.
    return false;
}

void HttpServer::Impl::runTimers(std::int64_t now) {
    // Entries can be stale: the connection closed, its number went to a newer one with another id,
    // or the stream no longer waits; such entries are skipped.
    while (!timers.empty() && timers.top().due <= now) {
        const Timer t = timers.top();
        timers.pop();
        const auto it = conns.find(t.fd);
        if (it == conns.end() || it->second->id != t.id)
            continue;
        Conn& c = *it->second;
        if (c.delayed) {
            Reply reply = std::move(*c.delayed);
            c.delayed.reset();
            startReply(c, std::move(reply));
            continue;
        }
        if (!c.streamWaiting)
            continue;
        c.streamWaiting = false;
        // Time spent waiting does not count against the write timeout.
        c.deadline = now + limits.writeTimeoutMs;
        onWritable(c);
    }
}

void HttpServer::Impl::finishReply(Conn& c) {
    if (c.fileFd >= 0) {
        ::close(c.fileFd);
        c.fileFd = -1;
    }
    c.stream = nullptr;
    c.chunked = false;
    // While stopping, no connection is kept open.
    if (stopping) {
        closeConn(c);
        return;
    }
    if (c.streamFailed) {
        // Without the final chunk the client knows the answer is incomplete; an HTTP/1.0 answer (whose
        // end is the connection's end) is cut with a reset instead of a normal close.
        if (c.http10) {
            // l_onoff 1 with l_linger 0 makes close() send a reset.
            const linger reset{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        closeConn(c);
        return;
    }
    if (!c.keepAlive) {
        // Close gently: a client still sending (a huge head) would otherwise get a reset instead of the
        // answer. What it still sends is read and dropped for a moment.
        ::shutdown(c.fd, SHUT_WR);
        // drain() reads and drops input; EOF or an error closes sooner, otherwise scanDeadlines
        // closes after one second.
        c.state = State::Closing;
        c.deadline = nowMs() + 1000;
        giveBack(c.in);
        c.in.clear();
        setInterest(c, EPOLLIN);
        return;
    }
    // Keep-alive goes back to reading a head. Leftover input, a pipelined request, is already a
    // started request under the request timeout; otherwise the connection is idle under the
    // keep-alive timeout.
    c.state = State::Head;
    c.requestStarted = !c.in.empty();
    c.deadline = nowMs() + (c.requestStarted ? limits.requestTimeoutMs : limits.keepAliveTimeoutMs);
    if (c.in.empty()) {
        giveBack(c.in);
        markIdle(c);
    }
    // Restores input interest, which eventLoop may have dropped while the request was worked on.
    setInterest(c, EPOLLIN);
    if (!c.in.empty())
        tryParse(c); // a pipelined request
}

void HttpServer::Impl::drain(Conn& c) {
    char buf[16384];
    // At most 16 reads per event, so one client cannot hold the event thread; level-triggered
    // epoll reports the rest later.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeConn(c);
        return;
    }
}

void HttpServer::Impl::scanDeadlines(std::int64_t now) {
    // Collected first and looked up again, because closing a connection erases it from conns,
    // which the first loop walks.
    std::vector<int> late;
    // Working connections, and streams waiting on their timer, are never timed out: a handler's
    // time is not limited here.
    for (const auto& [fd, c] : conns)
        if (c->state != State::Working && !c->streamWaiting && now >= c->deadline)
            late.push_back(fd);
    for (const int fd : late) {
        const auto it = conns.find(fd);
        if (it == conns.end())
            continue;
        Conn& c = *it->second;
        // Idle keep-alive connections and gentle closes end silently; a half-read request gets
        // 408; a connection in Writing whose reader stalled is closed.
        if ((c.state == State::Head && !c.requestStarted) || c.state == State::Closing)
            closeConn(c); // idle keep-alive connection, or the end of a gentle close
        else if (c.state == State::Head || c.state == State::Body)
            fail(c, 408, "request timeout");
        else
            closeConn(c); // the client stopped taking its answer
    }
    // Give freed buffers back to the system once an attack or a burst is over.
    if (released > (8u << 20) && now - lastTrim >= 1000) {
        // Trimmed at most once a second and only after more than 8 MiB were given back; the count
        // then restarts at zero.
        released = 0;
        lastTrim = now;
        ::malloc_trim(0);
    }
}

} // namespace lumaro::webservice
