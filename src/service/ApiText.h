#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace lumaro {

// Base64 with the 8-bit rule: one character is one byte (character codes 0 to 255; others become "?").
QByteArray base64Encode8Bit(const QString& text);
// Whitespace around and inside the text is skipped; nullopt when the rest is not Base64.
std::optional<QString> base64Decode8Bit(const QByteArray& encoded);

// Requests whose empty answer is asked for once more and whose status 401 ends the session.
bool isRetryableRequest(const QString& command);

// A value from outside made safe for an address: every byte of its UTF-8 form outside [A-Za-z0-9._~-]
// as "%XX"; ordinary values stay unchanged.
QString encodeAddressValue(const QString& value);

// A base address from outside made safe to put in front of a path: characters that would end the path
// or start a query or fragment (and spaces, controls, non-ASCII) are percent-encoded; valid "%XX" escapes
// and the characters of an ordinary address stay.
QString sanitiseBaseAddress(const QString& address);

// "http://" in front unless the first four characters, lower-cased, are "http"; "/" at the end if missing.
QString normaliseScriptsServer(QString address);

// An http or https address with a host, strictly formed, starting with its scheme.
bool isWebBaseAddress(const QString& address);

// The scripts server named by a server-list answer (already lower-cased), starting from current. pick(n)
// chooses one of n alternatives (0 <= result < n). Answers of 20 characters or fewer change nothing, and
// so does a list whose result is no web address (isWebBaseAddress).
QString applyServerList(const QString& answer, const QString& current, const std::function<int(int)>& pick);

// The address with the values of its sid, username and password parameters replaced, for logs.
QString redactAddress(const QString& address);

// Characters 5 to 8 of the version answer are "7866".
bool versionAnswerIsNewer(const QString& answer);

} // namespace lumaro
