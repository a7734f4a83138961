#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumaro::webservice {

// Guest sessions as self-contained tokens in the contract's id form, 32 lower-case hexadecimal digits:
// the issue time (8 digits, seconds since the epoch), a random part (8) and a keyed MAC over both (16,
// HMAC-SHA-256 truncated to 64 bits). A token is checked by computing its MAC again: no store lookup, and
// no number of logins can fill anything up. A token lives a fixed time after its issue.
class GuestTokens {
public:
    GuestTokens(QByteArray key, qint64 lifetimeMs);

    QString issue(qint64 nowMs) const;
    // The issue time (ms) of a genuine token that has not expired; nullopt for anything else.
    std::optional<qint64> issuedMs(const QString& id, qint64 nowMs) const;
    qint64 expiresMs(qint64 issuedMs) const { return issuedMs + m_lifetimeMs; }

    // The key in `path`, made (32 random bytes, owner-only permissions) when the file does not exist yet.
    // A key file that others may read or write is refused: it would let them sign sessions.
    static std::optional<QByteArray> loadOrCreateKey(const QString& path, QString* error);
    // Where the binary keeps its key by default: $STATE_DIRECTORY, else the user's state folder.
    static QString defaultKeyFile();
    static QByteArray randomKey();

private:
    QByteArray mac(QByteArrayView head) const;

    QByteArray m_key;
    qint64 m_lifetimeMs;
};

} // namespace lumaro::webservice
