#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <QList>

#include <atomic>
#include <utility>

namespace lumaro {

// Header fields of a request or an answer, in their order.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of the first field called name (letter case ignored); empty when there is none.
QByteArray headerValue(const HttpHeaders& headers, const QByteArray& name);

// The program's one HTTP client. Every request is a GET of the address exactly as given. An answer with
// an error status (4xx, 5xx) is no failure: its body is dropped and the status stays readable. Nothing
// throws.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    virtual void setUserAgent(const QString& agent) = 0;
    virtual QString userAgent() const = 0;
    virtual void setTimeouts(int connectMs, int readMs) = 0;

    // Sent as "If-Modified-Since" with every following request while above 0 (seconds since the epoch);
    // 0 sends none.
    virtual void setIfModifiedSince(qint64 secondsSinceEpoch) = 0;
    virtual qint64 ifModifiedSince() const = 0;

    // Sent besides the client's own fields with every following request while set (a field of the same
    // name replaces the client's). A field whose name is empty or holds a colon, space or line break, or
    // whose value holds a line break, is left out. A client that cannot send fields ignores them.
    virtual void setRequestHeaders(const HttpHeaders& headers) { Q_UNUSED(headers); }
    // The fields of the last answer (the final one after redirects); empty when none arrived.
    virtual HttpHeaders lastHeaders() const { return {}; }
    // Above 0: a body longer than this many bytes ends the transfer as failed (status 0), for every
    // following request; 0: no limit.
    virtual void setMaxBodyBytes(qint64 bytes) { Q_UNUSED(bytes); }

    // The body; empty on an error status or when the transfer failed.
    virtual QByteArray get(const QString& address) = 0;
    // Writes the body into a new file at path (created even when nothing arrives); false when the transfer
    // failed or the file could not be written.
    virtual bool getToFile(const QString& address, const QString& path) = 0;

    // The status code of the last answer; 0 when no answer arrived.
    virtual int lastStatus() const = 0;

    // A transfer ends as failed (status 0) soon after *flag becomes true; the flag may be set from any
    // thread. nullptr: transfers are never cut short.
    virtual void setCancelFlag(const std::atomic<bool>* flag) { Q_UNUSED(flag); }
};

} // namespace lumaro
