#pragma once

#include <QDateTime>
#include <QString>

namespace lumaro::webservice {

// "Sun, 06 Nov 1994 08:49:37 GMT"
QString toHttpDate(const QDateTime& utc);
// Reads the three date forms of HTTP/1.1 (RFC 1123, RFC 850, asctime); an invalid QDateTime when the
// text is none of them.
QDateTime fromHttpDate(const QString& text);

} // namespace lumaro::webservice
