/*
 * Issues and checks guest session tokens signed with a secret key, and keeps that key in a file of
 * its own. issue() writes the issue second and a random nonce as 16 hex digits and appends mac()
 * of them. issuedMs() splits a token the same way and recomputes the MAC with the same key, and
 * only then trusts the time written in it. loadOrCreateKey() creates the key file at most once,
 * even when instances race. Every caller then reads the key back from that file, so instances
 * sharing one file sign and check with the same key.
 */
#include "GuestTokens.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro::webservice {

namespace {

// Key length in bytes; the key file holds it as twice as many hex digits.
constexpr int kKeyBytes = 32;

// Only '0'-'9' and 'a'-'f' pass, so an upper-case spelling of a genuine token is refused, since
// mac() produces lower case only.
bool isLowerHex(const QString& s) {
    for (const QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

GuestTokens::GuestTokens(QByteArray key, qint64 lifetimeMs)
    : m_key(std::move(key)), m_lifetimeMs(lifetimeMs) {}

// The first 8 bytes of HMAC-SHA-256 over the head, as 16 lower-case hex digits: the last half of a
// 32-digit token.
QByteArray GuestTokens::mac(QByteArrayView head) const {
    return QMessageAuthenticationCode::hash(head.toByteArray(), m_key, QCryptographicHash::Sha256)
        .left(8)
        .toHex();
}

QString GuestTokens::issue(qint64 nowMs) const {
    // Cut to whole seconds and 32 bits so it fits 8 hex digits; issuedMs() gives back the second,
    // e.g. nowMs 1'700'000'123'456 comes back as 1'700'000'123'000.
    const quint32 seconds = quint32(nowMs / 1000);
    const quint32 nonce = QRandomGenerator::system()->generate();
    // Both numbers are zero-padded to 8 digits, e.g. nonce 0xabc becomes "00000abc", so the head
    // is always 16 characters.
    const QByteArray head = QByteArray::number(seconds, 16).rightJustified(8, '0') +
                            QByteArray::number(nonce, 16).rightJustified(8, '0');
    return QString::fromLatin1(head + mac(head));
}

std::optional<qint64> GuestTokens::issuedMs(const QString& id, qint64 nowMs) const {
    // The format check comes first, so toLatin1 and the fixed offsets below only ever see 32 ASCII
    // hex digits.
    if (id.size() != 32 || !isLowerHex(id))
        return std::nullopt;
    const QByteArray text = id.toLatin1();
    const QByteArray expected = mac(QByteArrayView(text).first(16));
    // Compared in constant time: the answer's timing tells nothing about how much of a forgery was right.
    unsigned char diff = 0;
    for (int i = 0; i < 16; ++i)
        diff |= static_cast<unsigned char>(text.at(16 + i) ^ expected.at(i));
    if (diff != 0)
        return std::nullopt;
    // The issue second from the first 8 digits, turned into milliseconds.
    const qint64 issued = qint64(text.first(8).toUInt(nullptr, 16)) * 1000;
    // Up to 60 s ahead of nowMs is still accepted; expired means nowMs has reached issued plus the
    // lifetime.
    if (issued > nowMs + 60'000 || nowMs >= expiresMs(issued))
        return std::nullopt; // from the future (another clock) or expired
    return issued;
}

QByteArray GuestTokens::randomKey() {
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    // 32 bytes, filled as 8 words of 32 bits from the system's random source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), kKeyBytes / 4);
    return key;
}

QString GuestTokens::defaultKeyFile() {
    const QByteArray state = qgetenv("STATE_DIRECTORY"); // systemd's StateDirectory=
    // STATE_DIRECTORY may name several folders separated by ':'; the key goes into the first.
    if (!state.isEmpty())
        return QString::fromLocal8Bit(state.split(':').first()) + QStringLiteral("/session.key");
    // Otherwise XDG_STATE_HOME, or ~/.local/state when that is unset or empty.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/lumaro-webservice/session.key");
}

std::optional<QByteArray> GuestTokens::loadOrCreateKey(const QString& path, QString* error) {
    auto fail = [&](const QString& m) -> std::optional<QByteArray> {
        if (error)
            *error = QStringLiteral("session key %1: %2").arg(path, m);
        return std::nullopt;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make its folder"));
    const QByteArray name = QFile::encodeName(path);
    // Made at once with owner-only permissions; O_EXCL: of two instances starting together, one makes it.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // This instance made the file: it writes the key as hex plus a newline and syncs it to disk;
    // on any failure the file is removed so no partial key is left for the next start.
    if (fd >= 0) {
        const QByteArray hex = randomKey().toHex() + '\n';
        const bool written = ::write(fd, hex.constData(), std::size_t(hex.size())) == hex.size();
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!written || !synced) {
            ::unlink(name.constData());
            return fail(QStringLiteral("cannot write it: ") + errnoText());
        }
    } else if (errno != EEXIST) {
        // Any error but EEXIST ends here; EEXIST means another instance or an earlier run made the
        // file, which is then read like a new one.
        return fail(errnoText());
    }
    // Every path, including the one that just wrote the key, reads it back from the file;
    // O_NOFOLLOW refuses a symbolic link in its place.
    fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(errnoText());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // Group and other permission bits must all be clear, and the owner must be the effective user.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return fail(QStringLiteral("must belong to this user and be readable by it only (chmod 600)"));
    }
    char buf[256];
    QByteArray text;
    // A second instance may read while the first still writes: wait for the whole line.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Only the first 256 bytes are read, from offset 0 each time; 50 tries 10 ms apart give a
        // writer about half a second.
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        text = QByteArray(buf, n > 0 ? int(n) : 0).trimmed();
        if (text.size() >= kKeyBytes * 2)
            break;
        ::usleep(10'000);
    }
    ::close(fd);
    const QByteArray key = QByteArray::fromHex(text);
    // At least 64 digits, and the decoded key must be exactly half the text's length, which
    // refuses non-hex characters and odd digit counts.
    if (text.size() < kKeyBytes * 2 || key.size() * 2 != text.size())
        return fail(QStringLiteral("holds no key of at least %1 hexadecimal digits").arg(kKeyBytes * 2));
    return key;
}

} // namespace lumaro::webservice
