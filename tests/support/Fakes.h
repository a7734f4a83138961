#pragma once

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "service/ArchiveReader.h"
#include "service/HttpClient.h"
#include "service/HttpRequester.h"

#include <QFile>
#include <QIODevice>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// The test doubles shared by the tests and the benchmarks, one of each with one default. A test that
// needs more derives its own from the one here.
namespace lumaro::test {

// Message boxes answered by the test. Every message is recorded with its kind ("error", "information",
// "confirm", "warning"); questions take the queued answers, and once they are used up `otherwise` (No
// unless the test says Yes).
class ScriptedDialogs : public Dialogs {
public:
    struct Message {
        QString kind, text;
    };
    std::vector<Message> messages;
    std::deque<bool> answers;
    bool otherwise = false;

    void showError(const QString& text) override { messages.push_back({"error", text}); }
    void showInformation(const QString& text) override { messages.push_back({"information", text}); }
    bool confirm(const QString& text) override { return answer("confirm", text); }
    bool confirmWarning(const QString& text) override { return answer("warning", text); }

    // Every message as "kind: text", in order.
    QStringList log() const {
        QStringList out;
        for (const Message& m : messages)
            out << m.kind + QStringLiteral(": ") + m.text;
        return out;
    }
    // The texts of the messages of one kind, in order.
    QStringList texts(const QString& kind) const {
        QStringList out;
        for (const Message& m : messages)
            if (m.kind == kind)
                out << m.text;
        return out;
    }
    QStringList errors() const { return texts(QStringLiteral("error")); }

private:
    bool answer(const QString& kind, const QString& text) {
        messages.push_back({kind, text});
        if (answers.empty())
            return otherwise;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Records every address it is given; reports it opened unless the test sets opens to false.
class RecordingUrlOpener : public UrlOpener {
public:
    QStringList opened;
    bool opens = true;
    bool OpenURL(const QString& address) override {
        opened << address;
        return opens;
    }
};

// A clock the test sets. Stopped (the default) it stands at ticks 0 and 2026-01-15 12:00 UTC in the zone
// UTC until the test moves it. Running it is the system's clock (ticks, moment and zone) shifted by what the
// test sets, so that waits counting ticks still end.
class ManualClock final : public Clock {
public:
    enum class Mode { Stopped, Running };

    explicit ManualClock(Mode mode = Mode::Stopped)
        : m_running(mode == Mode::Running),
          m_zone(m_running ? QTimeZone::systemTimeZone() : QTimeZone::utc()) {}
    // Stopped at the moment nowUtc in zone.
    ManualClock(const QDateTime& nowUtc, const QTimeZone& zone) : m_zone(zone) { setNowUtc(nowUtc); }

    quint32 ticks() const override { return baseTicks() + m_tickShift; }
    QDateTime nowUtc() const override { return baseNow().addMSecs(m_timeShiftMs); }
    QTimeZone zone() const override { return m_zone; }

    void setTicks(quint32 ticks) { m_tickShift = ticks - baseTicks(); }
    void setNowUtc(const QDateTime& moment) { m_timeShiftMs = baseNow().msecsTo(moment); }
    void setZone(const QTimeZone& zone) { m_zone = zone; }
    // Moves ticks and moment on by ms (back when negative; the ticks wrap as the real ones do).
    void advance(qint64 ms) {
        m_tickShift += quint32(ms);
        m_timeShiftMs += ms;
    }

private:
    quint32 baseTicks() const { return m_running ? m_system.ticks() : 0u; }
    QDateTime baseNow() const {
        return m_running ? m_system.nowUtc() : QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
    }

    bool m_running = false;
    SystemClock m_system;
    QTimeZone m_zone;
    quint32 m_tickShift = 0;
    qint64 m_timeShiftMs = 0;
};

// The requests an HTTP client double saw. The client may run on HttpWorker's thread while the test reads:
// the record is locked.
class RequestLog {
public:
    struct Request {
        QString address;
        bool toFile = false;
        QString agent;
        qint64 ifModifiedSince = 0;
        int status = 0; // the answer's status (0: none yet, or no answer)
        QThread* thread = nullptr;
    };

    std::vector<Request> requests() const {
        const QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // The addresses, in order; only those fetched into memory when bodiesOnly.
    QStringList addresses(bool bodiesOnly = false) const {
        const QMutexLocker lock(&m_mutex);
        QStringList out;
        for (const Request& r : m_requests)
            if (!bodiesOnly || !r.toFile)
                out << r.address;
        return out;
    }
    void clearRequests() {
        const QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }

protected:
    // Adds a request; its index for setStatus.
    std::size_t record(Request r) {
        r.thread = QThread::currentThread();
        const QMutexLocker lock(&m_mutex);
        m_requests.push_back(std::move(r));
        return m_requests.size() - 1;
    }
    void setStatus(std::size_t index, int status) {
        const QMutexLocker lock(&m_mutex);
        if (index < m_requests.size())
            m_requests[index].status = status;
    }

private:
    mutable QMutex m_mutex;
    std::vector<Request> m_requests;
};

// An HTTP client that answers from a script and records every request (RequestLog). Each request takes
// the next reply of `replies`; once they are used up every request gets `otherwise` (status 200, an empty
// body, unless the test sets it). As with the real client, an error status (400 and above) drops the
// body; a file request writes the body into its file. The script is set before requests run.
class ScriptedHttpClient : public HttpClient, public RequestLog {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    std::deque<Reply> replies;
    Reply otherwise;

    // The script becomes one 200 answer for each body.
    void setBodies(std::initializer_list<QByteArray> bodies) {
        replies.clear();
        for (const QByteArray& b : bodies)
            replies.push_back({200, b});
    }

    void setUserAgent(const QString& agent) override { m_agent = agent; }
    QString userAgent() const override { return m_agent; }
    void setTimeouts(int connectMs, int readMs) override {
        m_connectMs = connectMs;
        m_readMs = readMs;
    }
    void setIfModifiedSince(qint64 s) override { m_since = s; }
    qint64 ifModifiedSince() const override { return m_since; }
    QByteArray get(const QString& address) override {
        const Reply r = run(address, false);
        return r.status >= 400 ? QByteArray() : r.body;
    }
    bool getToFile(const QString& address, const QString& path) override {
        const Reply r = run(address, true);
        QFile f(path);
        return r.status > 0 && f.open(QIODevice::WriteOnly) &&
               f.write(r.status >= 400 ? QByteArray() : r.body) >= 0;
    }
    int lastStatus() const override { return m_status; }
    int connectMs() const { return m_connectMs; }
    int readMs() const { return m_readMs; }

protected:
    // The reply to a request (after it was recorded): the script's next one.
    virtual Reply answer(const QString& address) {
        Q_UNUSED(address);
        if (replies.empty())
            return otherwise;
        Reply r = replies.front();
        replies.pop_front();
        return r;
    }

private:
    Reply run(const QString& address, bool toFile) {
        const std::size_t index =
            record({.address = address, .toFile = toFile, .agent = m_agent, .ifModifiedSince = m_since});
        const Reply r = answer(address);
        m_status = r.status;
        setStatus(index, r.status);
        return r;
    }

    QString m_agent;
    qint64 m_since = 0;
    int m_status = 0;
    int m_connectMs = 0;
    int m_readMs = 0;
};

// Another client (the real one in tests against the service) with a record of its requests (RequestLog).
class RecordingHttpClient : public HttpClient, public RequestLog {
public:
    using Factory = std::function<std::unique_ptr<HttpClient>()>;
    explicit RecordingHttpClient(Factory make) : m_make(std::move(make)), m_http(m_make()) {}

    void setUserAgent(const QString& agent) override { m_http->setUserAgent(agent); }
    QString userAgent() const override { return m_http->userAgent(); }
    void setTimeouts(int connectMs, int readMs) override {
        m_connectMs = connectMs;
        m_readMs = readMs;
        m_http->setTimeouts(connectMs, readMs);
    }
    void setIfModifiedSince(qint64 s) override { m_http->setIfModifiedSince(s); }
    qint64 ifModifiedSince() const override { return m_http->ifModifiedSince(); }
    void setRequestHeaders(const HttpHeaders& headers) override { m_http->setRequestHeaders(headers); }
    HttpHeaders lastHeaders() const override { return m_http->lastHeaders(); }
    QByteArray get(const QString& address) override {
        const std::size_t index = record(
            {.address = address, .agent = m_http->userAgent(), .ifModifiedSince = m_http->ifModifiedSince()});
        QByteArray body = m_http->get(address);
        setStatus(index, m_http->lastStatus());
        return body;
    }
    bool getToFile(const QString& address, const QString& path) override {
        const std::size_t index = record({.address = address,
                                          .toFile = true,
                                          .agent = m_http->userAgent(),
                                          .ifModifiedSince = m_http->ifModifiedSince()});
        const bool ok = m_http->getToFile(address, path);
        setStatus(index, m_http->lastStatus());
        return ok;
    }
    int lastStatus() const override { return m_http->lastStatus(); }
    void setCancelFlag(const std::atomic<bool>* flag) override {
        m_cancel = flag;
        m_http->setCancelFlag(flag);
    }

    // A fresh inner client with the same settings: the old one's open connections close (a service that
    // still has one open takes a second to stop).
    void reconnect() {
        std::unique_ptr<HttpClient> fresh = m_make();
        fresh->setUserAgent(m_http->userAgent());
        fresh->setTimeouts(m_connectMs, m_readMs);
        fresh->setIfModifiedSince(m_http->ifModifiedSince());
        fresh->setCancelFlag(m_cancel);
        m_http = std::move(fresh);
    }
    int connectMs() const { return m_connectMs; }
    int readMs() const { return m_readMs; }

private:
    Factory m_make;
    std::unique_ptr<HttpClient> m_http;
    const std::atomic<bool>* m_cancel = nullptr;
    int m_connectMs = 10000;
    int m_readMs = 10000;
};

// An archive reader that reads nothing: every file is no archive unless the test sets `valid` and the
// `result` of extractions. It records the archives asked about.
class ScriptedArchiveReader : public ArchiveReader {
public:
    bool valid = false;
    Result result = Result::NotAnArchive;
    QStringList asked;

    bool isValidArchive(const QString& archivePath) override {
        asked << archivePath;
        return valid;
    }
    Result extractEntry(const QString& archivePath, const QString&, const QString&) override {
        asked << archivePath;
        return result;
    }
};

// A device that delivers the first `good` bytes of data, then fails every read; writes always fail.
class FailingDevice : public QIODevice {
public:
    FailingDevice(QByteArray data, qint64 good) : m_data(std::move(data)), m_good(good) {}

protected:
    qint64 readData(char* out, qint64 max) override {
        if (m_pos >= m_good)
            return -1;
        const qint64 n = std::min(max, m_good - m_pos);
        std::memcpy(out, m_data.constData() + m_pos, std::size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    QByteArray m_data;
    qint64 m_good;
    qint64 m_pos = 0;
};

// Requests that wait until the test answers them, first come first served. File requests get the body
// written to their file.
class HeldRequester final : public HttpRequester {
public:
    struct Pending {
        HttpRequest request;
        Done done;
    };
    std::deque<Pending> pending;
    std::vector<HttpRequest> made; // every request, answered or not
    int cancels = 0;
    QString agent;

    void setUserAgent(const QString& a) override { agent = a; }
    QString userAgent() const override { return agent; }
    void request(const HttpRequest& request, Done done) override {
        made.push_back(request);
        pending.push_back({request, std::move(done)});
    }
    void cancelAll() override {
        ++cancels;
        pending.clear();
    }

    // The address of the oldest request still out; empty when none is.
    QString next() const { return pending.empty() ? QString() : pending.front().request.address; }
    // Answers the oldest request; false when none was out.
    bool answer(const QByteArray& body, int status = 200) {
        if (pending.empty())
            return false;
        Pending p = std::move(pending.front());
        pending.pop_front();
        HttpReply reply;
        reply.status = status;
        reply.ok = status > 0;
        if (p.request.filePath.isEmpty()) {
            if (status < 400)
                reply.body = body;
        } else {
            QFile f(p.request.filePath);
            reply.ok = f.open(QIODevice::WriteOnly) && f.write(status == 200 ? body : QByteArray()) >= 0;
        }
        if (p.done)
            p.done(reply);
        return true;
    }
};

} // namespace lumaro::test
