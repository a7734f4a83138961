#pragma once

#include "common/Dialogs.h"
#include "common/TickSource.h"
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
    void OpenURL(const QString& address) override { opened << address; }
};

// A tick counter the test sets.
class ManualTicks final : public TickSource {
public:
    quint32 ticks() const override { return now; }
    quint32 now = 0;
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
