#pragma once

#include "HttpMessage.h"
#include "ServiceConfig.h"
#include "WebService.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace lumaro::webservice::test {

struct Answer {
    int status = 0;
    std::string body;
    HeaderList headers;
    std::string header(const char* name) const;
};

// One in-process service on a free port with a clock the test moves. get() and the helpers built on it
// hand the request straight to the routes; rawHead() goes through the socket.
class ServiceFixture : public ::testing::Test {
protected:
    // 2026-03-10 12:00:00 UTC, a Tuesday in winter time (Berlin is UTC+1).
    static constexpr qint64 kStartMs = 1773144000000;

    void TearDown() override;

    // Starts (or restarts) the service with the config; the clock is the fixture's.
    void start(ServiceConfig config = {});

    Answer get(const std::string& target, const HeaderList& headers = {});
    // A link-master request with the program's option string; extra is appended as it is.
    Answer action(const std::string& action, const std::string& extra = {}, const std::string& sid = {});
    Answer api(const std::string& request, const std::string& extra = {}, const std::string& sid = {});
    // The login as the program sends it; the decoded answer.
    QString login(const QString& user, const QString& password);
    // A session id from a successful guest login.
    std::string loginGuest();
    // A medium's address fetched from its own host.
    Answer fetchAddress(const QString& address);
    // The answer's head exactly as sent (the HTTP client decodes header values).
    std::string rawHead(const std::string& target);

    static QString decode(const std::string& base64);

    std::unique_ptr<WebService> service;
    std::atomic<qint64> nowMs{kStartMs};
    std::string clientAddress = "127.0.0.1"; // the peer get() claims to be
    int port = 0;
};

// The entries of a zip archive held in memory; nullopt when it is no zip archive.
std::optional<QMap<QString, QByteArray>> unzip(const std::string& bytes);

// Sections of an INI text, in order: name -> key -> value.
struct IniSection {
    QString name;
    QMap<QString, QString> values;
};
std::vector<IniSection> parseIni(const QString& text);

} // namespace lumaro::webservice::test
