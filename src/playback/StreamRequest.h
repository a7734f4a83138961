#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumaro {

// Request headers a channel needs (User-Agent, Referer, Origin, Cookie), in the order they were given.
struct StreamHeaders {
    QList<QPair<QString, QString>> fields;

    // The value of a header, the name's letter case ignored; empty when absent.
    QString value(const QString& name) const;
    bool contains(const QString& name) const;
    // Sets a header, replacing one of the same name.
    void set(const QString& name, const QString& value);
    bool isEmpty() const { return fields.isEmpty(); }
};

// Where the channel's own headers come from: the stored headers of the entry with this address. The
// default knows none.
using StreamHeaderLookup = std::function<StreamHeaders(const QString& address)>;

// What the stream engine is asked to play: the address and the headers to send with every request.
struct StreamRequest {
    QString address;
    StreamHeaders headers;
};

// The agent sent for a channel without one of its own: a current desktop browser's, not the program's.
QString desktopBrowserUserAgent();

// The request for an address: the looked-up headers, with the desktop browser's agent when they name none.
StreamRequest streamRequestFor(const QString& address, const StreamHeaderLookup& lookup);

// The request as the engine sends it. Host names under "localhost" (and "localhost" itself) are sent to
// the loopback address with the original name in the Host header, as browsers resolve them; the system's
// resolver may not.
struct EngineRequest {
    QString address;     // what the engine opens
    QString userAgent;   // empty: the engine's own (never the case for requests built here)
    QString referrer;    // empty: none
    QStringList headers; // further "Name: value" lines (Host, Origin, Cookie, others)
};
EngineRequest engineRequestFor(const StreamRequest& request);

// Whether a header value may be sent: no line breaks or other controls that could add headers.
bool isSafeHeaderValue(const QString& value);

} // namespace lumaro
