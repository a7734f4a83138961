#pragma once

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "service/HttpClient.h"
#include "service/HttpRequester.h"

#include <QFile>
#include <QStringList>

#include <deque>
#include <vector>

// The test doubles shared by every test folder.
namespace lumaro::test {

// Message boxes answered by the test: every text is recorded, questions take the queued answers (No when
// none is left).
class ScriptedDialogs final : public Dialogs {
public:
    struct Message {
        QString kind, text;
    };
    std::vector<Message> messages;
    std::deque<bool> answers;

    void showError(const QString& text) override { messages.push_back({"error", text}); }
    void showInformation(const QString& text) override { messages.push_back({"information", text}); }
    bool confirm(const QString& text) override {
        messages.push_back({"confirm", text});
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

class RecordingUrlOpener final : public UrlOpener {
public:
    QStringList opened;
    bool OpenURL(const QString& address) override {
        opened << address;
        return true;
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
