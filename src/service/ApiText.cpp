/*
 * Helpers for service requests: Latin-1 Base64 in both directions, percent-encoding of values and
 * of base addresses, choosing a scripts server from a server list, hiding secret query parameters,
 * and checks on command names and version answers. Each function stands alone and works on plain
 * strings, with no shared state.
 */
#include "service/ApiText.h"

#include "common/Helpers.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace lumaro {

namespace {

// Upper-case digits for escapes, indexed by each half of a byte.
constexpr char kHex[] = "0123456789ABCDEF";

// The unreserved characters of RFC 3986, which are never escaped.
bool isUnreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' ||
           b == '_' || b == '~' || b == '-';
}

bool isHexDigit(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

void appendEscaped(QString& out, unsigned char b) {
    out += u'%';
    // High half first, then low half: byte 0xE4 becomes %E4.
    out += QChar(kHex[b >> 4]);
    out += QChar(kHex[b & 0xF]);
}

} // namespace

QByteArray base64Encode8Bit(const QString& text) {
    // Characters outside Latin-1 cannot survive toLatin1 and do not come back on decoding.
    return text.toLatin1().toBase64();
}

std::optional<QString> base64Decode8Bit(const QByteArray& encoded) {
    QByteArray compact;
    compact.reserve(encoded.size());
    // Whitespace, such as line breaks in wrapped Base64, is removed before strict decoding.
    for (const char c : encoded) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact += c;
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // Any invalid character makes the whole decode fail, giving nullopt rather than partial text.
    if (!decoded)
        return std::nullopt;
    return QString::fromLatin1(*decoded);
}

bool isRetryableRequest(const QString& command) {
    // Prefix match: any command that begins with one of these names counts.
    return command.startsWith(QLatin1String("keepalive")) ||
           command.startsWith(QLatin1String("logoutprog")) || command.startsWith(QLatin1String("loginprog"));
}

QString encodeAddressValue(const QString& value) {
    // Works on UTF-8 bytes, so a non-ASCII character becomes several escapes: ä becomes %C3%A4.
    const QByteArray utf8 = value.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (isUnreserved(b))
            out += QChar(b);
        else
            appendEscaped(out, b);
    }
    return out;
}

QString sanitiseBaseAddress(const QString& address) {
    // Reserved characters that stay as they are in a base address; among others & ? # ; and space
    // are escaped.
    static const QByteArray kept = ":/@!$'()*+,=[]";
    const QByteArray utf8 = address.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (isUnreserved(b) || kept.contains(char(b))) {
            out += QChar(b);
        } else if (b == '%' && i + 2 < utf8.size() && isHexDigit(static_cast<unsigned char>(utf8[i + 1])) &&
                   isHexDigit(static_cast<unsigned char>(utf8[i + 2]))) {
            out += u'%';
        } else {
            appendEscaped(out, b);
        }
    }
    return out;
}

QString normaliseScriptsServer(QString address) {
    if (lowerText(strLeft(address, 4)) != QLatin1String("http"))
        address.prepend(QLatin1String("http://"));
    if (!address.endsWith(u'/'))
        address += u'/';
    return address;
}

bool isWebBaseAddress(const QString& address) {
    // Strict parsing, and the text itself must begin with the scheme and ://, so a form such as
    // http:host is refused.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() &&
           address.startsWith(url.scheme() + QStringLiteral("://"), Qt::CaseInsensitive);
}

QString applyServerList(const QString& answer, const QString& current, const std::function<int(int)>& pick) {
    // Answers of 20 characters or fewer leave the current server unchanged.
    if (answer.size() <= 20)
        return current;
    QString server = current;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& raw : answer.split(lineBreak)) {
        const QString line = trimText(raw);
        // Only lines starting with 2 carry a list; each such line replaces the choice made by an
        // earlier one.
        if (line.isEmpty() || line.front() != u'2')
            continue;
        QString rest = line;
        strToken(rest, u'{');
        QString inBraces = strToken(rest, u'{');
        const QString list = strToken(inBraces, u'}');

        QStringList pieces;
        QString remaining = list;
        while (!remaining.isEmpty())
            pieces << strToken(remaining, u';');
        int index = 0;
        // pick receives the number of pieces and returns an index; no pick, or an index out of
        // range, falls back to the first piece.
        if (!pieces.isEmpty() && pick) {
            index = pick(int(pieces.size()));
            if (index < 0 || index >= pieces.size())
                index = 0;
        }
        const QString chosen = trimText(pieces.value(index));
        // An empty choice keeps the previous server, which is still normalised and sanitised
        // below.
        if (!chosen.isEmpty())
            server = chosen;
        server = sanitiseBaseAddress(normaliseScriptsServer(server));
    }
    // A list that leads to anything but an http or https address with a host counts as failed.
    if (server != current && !isWebBaseAddress(server))
        return current;
    return server;
}

QString redactAddress(const QString& address) {
    // The value of sid, username or password in any letter case, up to the next & or #, is
    // replaced by *** while the parameter name stays.
    static const QRegularExpression secret(QStringLiteral("([?&](?:sid|username|password)=)[^&#]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = address;
    out.replace(secret, QStringLiteral("\\1***"));
    return out;
}

bool versionAnswerIsNewer(const QString& answer) {
    // Only the four characters at positions 4 to 7 are compared; answers shorter than 8 characters
    // never count as newer.
    return answer.size() >= 8 && QStringView(answer).mid(4, 4) == QLatin1String("7866");
}

} // namespace lumaro
