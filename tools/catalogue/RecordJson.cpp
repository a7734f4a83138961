/*
 * Converts one fixed-layout REntries record to and from a single-line JSON object, using one table
 * of field descriptors that gives each field's name, kind, byte offset and width. recordToJson
 * walks that table in order and reads the raw bytes at each offset. recordFromJson first checks
 * every key against the same table. It then fills a fresh entry in two passes: numbers and hex
 * first, texts second, because the address text depends on IsEncrypted being set already. Texts
 * are a length byte followed by Windows-1252 bytes, and the unused bytes after the text travel as
 * a "Tail" hex string so they survive the round trip.
 */
#include "RecordJson.h"

#include "catalogue/Scrambler.h"
#include "common/Cp1252.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace lumaro::tool {
namespace {

// Encoding per kind: Text is a length byte plus characters; Byte and Bool are one byte shown as a
// number; Word is two bytes, low byte first; Hex is raw bytes shown as a hex string.
enum class Kind { Text, Byte, Word, Bool, Hex };

// The offset is a byte offset into REntries and the width is the number of bytes the field spans.
// For Text the width includes the leading length byte, so Klasse (51) holds at most 50 characters.
struct Field {
    const char* name;
    Kind kind;
    int offset;
    int width;
};

// The table order is the key order of every JSON line written, and the order fields are filled
// when reading. Bytes are read and written from offset to offset+width, so each width has to agree
// with the struct layout.
const Field kFields[] = {
    {"Klasse", Kind::Text, offsetof(REntries, Klasse), 51},
    {"Kategorie", Kind::Text, offsetof(REntries, Kategorie), 51},
    {"Sendername", Kind::Text, offsetof(REntries, Sendername), 51},
    {"Adress", Kind::Text, offsetof(REntries, Adress), 221},
    {"MediaTyp", Kind::Byte, offsetof(REntries, MediaTyp), 1},
    {"Padding", Kind::Hex, offsetof(REntries, Padding), 1},
    {"ReqBuild", Kind::Word, offsetof(REntries, ReqBuild), 2},
    {"SystemFlag", Kind::Byte, offsetof(REntries, SystemFlag), 1},
    {"Reserved", Kind::Hex, offsetof(REntries, Reserved), 62},
    {"IsEncrypted", Kind::Bool, offsetof(REntries, IsEncrypted), 1},
    {"PlayLenSek", Kind::Word, offsetof(REntries, PlayLenSek), 2},
    {"VisitBefore", Kind::Hex, offsetof(REntries, VisitBefore), 121},
    {"ESDFlag", Kind::Byte, offsetof(REntries, ESDFlag), 1},
    {"DeleteFlag", Kind::Bool, offsetof(REntries, DeleteFlag), 1},
    {"OnlyPlus", Kind::Bool, offsetof(REntries, OnlyPlus), 1},
    {"Ident", Kind::Word, offsetof(REntries, Ident), 2},
    {"Unused1", Kind::Word, offsetof(REntries, Unused1), 2},
    {"RefreshSek", Kind::Byte, offsetof(REntries, RefreshSek), 1},
    {"Unused2", Kind::Byte, offsetof(REntries, Unused2), 1},
    {"Favorite", Kind::Bool, offsetof(REntries, Favorite), 1},
    {"Player", Kind::Byte, offsetof(REntries, Player), 1},
};

// Adress is recognised by its offset, not its name. It is the only text passed through
// SimpleCryptDecrypt.
bool isAddress(const Field& f) {
    return f.offset == int(offsetof(REntries, Adress));
}

void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += QString(ch).toUtf8();
            }
        }
    }
    out += '"';
}

// A comma goes in only when the output already holds more than the opening '{'. This means the
// first key gets none, and it relies on out having started with '{'.
void appendKey(QByteArray& out, const char* name, const char* suffix = "") {
    if (out.size() > 1)
        out += ',';
    out += '"';
    out += name;
    out += suffix;
    out += "\":";
}

// On success, bytes may be shorter than capacity, and an empty string gives zero bytes. Callers
// copy only bytes.size(), so the rest of the field keeps its earlier content.
bool parseHex(const QJsonValue& v, const QString& name, int capacity, QByteArray& bytes, QString& error) {
    if (!v.isString()) {
        error = QStringLiteral("field %1: expected a hex string").arg(name);
        return false;
    }
    const QString s = v.toString();
    if (s.size() % 2 != 0) {
        error = QStringLiteral("field %1: odd number of hex digits").arg(name);
        return false;
    }
    // Digits are checked here, before fromHex, so that a stray character gets its own error
    // instead of passing through the conversion unreported.
    for (QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            error = QStringLiteral("field %1: \"%2\" is not a hex digit").arg(name, QString(c));
            return false;
        }
    }
    bytes = QByteArray::fromHex(s.toLatin1());
    // Example: Reserved has capacity 62, so 126 hex digits (63 bytes) are rejected, while 124
    // digits or fewer pass.
    if (bytes.size() > capacity) {
        error =
            QStringLiteral("field %1: %2 bytes, at most %3 fit").arg(name).arg(bytes.size()).arg(capacity);
        return false;
    }
    return true;
}

// Accepts a JSON number that is whole and within 0..max. When allowBool is set it also accepts
// true or false as 1 or 0. So 255.5, -1 and 256 all fail for a Byte, and true fails for a Word.
bool parseNumber(const QJsonValue& v, const QString& name, int max, bool allowBool, int& out,
                 QString& error) {
    if (allowBool && v.isBool()) {
        out = v.toBool() ? 1 : 0;
        return true;
    }
    // The default of -1 makes a missing or non-numeric value fail the range test as well as the
    // isDouble test.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > max || std::floor(d) != d) {
        error = QStringLiteral("field %1: expected a whole number from 0 to %2").arg(name).arg(max);
        return false;
    }
    out = int(d);
    return true;
}

} // namespace

QByteArray recordToJson(const REntries& record, int scrambleKey) {
    const auto* rec = reinterpret_cast<const std::uint8_t*>(&record);
    QByteArray out;
    out.reserve(1400);
    out += '{';
    for (const Field& f : kFields) {
        const std::uint8_t* p = rec + f.offset;
        switch (f.kind) {
        case Kind::Text: {
            // The length byte is clamped to the capacity so the read never leaves the field.
            // Example: Klasse with length byte 200 reads n=50 characters and then emits
            // "KlasseLength":200.
            const int capacity = f.width - 1;
            const int n = p[0] < capacity ? p[0] : capacity;
            QString text = cp1252::decode(reinterpret_cast<const char*>(p + 1), n);
            // IsEncrypted is read from the record itself, so only an address flagged as encrypted
            // is unscrambled with scrambleKey.
            if (isAddress(f) && record.IsEncrypted)
                text = SimpleCryptDecrypt(text, scrambleKey);
            appendKey(out, f.name);
            appendJsonString(out, text);
            // "<Field>Length" is written only when the stored byte exceeds the capacity. In every
            // other case it equals the number of characters written.
            if (p[0] > capacity) {
                appendKey(out, f.name, "Length");
                out += QByteArray::number(p[0]);
            }
            // A Tail is always written and covers the capacity-n bytes after the text. Example:
            // Kategorie holding 5 characters leaves 45 bytes, which is 90 hex digits.
            appendKey(out, f.name, "Tail");
            out += '"';
            out += QByteArray(reinterpret_cast<const char*>(p + 1 + n), capacity - n).toHex();
            out += '"';
            break;
        }
        case Kind::Byte:
        case Kind::Bool:
            appendKey(out, f.name);
            out += QByteArray::number(p[0]);
            break;
        case Kind::Word:
            appendKey(out, f.name);
            // Little-endian: the bytes 0x34, 0x12 give 0x1234 = 4660.
            out += QByteArray::number(p[0] | (p[1] << 8));
            break;
        case Kind::Hex:
            appendKey(out, f.name);
            out += '"';
            // The whole field is written, so VisitBefore (121 bytes) always yields 242 hex digits.
            out += QByteArray(reinterpret_cast<const char*>(p), f.width).toHex();
            out += '"';
            break;
        }
    }
    out += '}';
    return out;
}

// Parses, rejects unknown keys, then starts from emptyEntry() and fills it. On any failure it
// returns false with error set, and record may already be partly filled.
bool recordFromJson(const QByteArray& line, int scrambleKey, REntries& record, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // parseError.offset counts from zero; adding 1 gives the 1-based character a user would
        // count.
        error = QStringLiteral("invalid JSON at character %1: %2")
                    .arg(parseError.offset + 1)
                    .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("expected a JSON object");
        return false;
    }
    const QJsonObject obj = doc.object();

    // Every key must name a field, its tail or its length.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // Each key must equal a field name. For Text fields only, it may also be that name
        // followed by "Tail" or "Length", so "ReservedTail" is unknown.
        bool known = false;
        for (const Field& f : kFields) {
            const QString name = QString::fromLatin1(f.name);
            if (it.key() == name || (f.kind == Kind::Text && (it.key() == name + QStringLiteral("Tail") ||
                                                              it.key() == name + QStringLiteral("Length")))) {
                known = true;
                break;
            }
        }
        if (!known) {
            error = QStringLiteral("unknown field \"%1\"").arg(it.key());
            return false;
        }
    }

    // Fields the JSON leaves out keep the bytes of emptyEntry().
    record = emptyEntry();
    auto* rec = reinterpret_cast<std::uint8_t*>(&record);
    // Numbers first: the address text depends on IsEncrypted.
    for (const Field& f : kFields) {
        const QString name = QString::fromLatin1(f.name);
        const QJsonValue v = obj.value(name);
        // Texts are skipped in this pass; the second loop handles them once IsEncrypted has its
        // final value.
        if (v.isUndefined() || f.kind == Kind::Text)
            continue;
        std::uint8_t* p = rec + f.offset;
        int n = 0;
        switch (f.kind) {
        case Kind::Byte:
        case Kind::Bool:
            // Byte and Bool share the 0..255 limit, so a Bool stored as 2 reads back as 2. Only
            // Bool also takes true or false.
            if (!parseNumber(v, name, 255, f.kind == Kind::Bool, n, error))
                return false;
            p[0] = std::uint8_t(n);
            break;
        case Kind::Word:
            if (!parseNumber(v, name, 65535, false, n, error))
                return false;
            // Written low byte first, matching recordToJson. For example, 4660 becomes 0x34 then
            // 0x12.
            p[0] = std::uint8_t(n & 0xff);
            p[1] = std::uint8_t(n >> 8);
            break;
        case Kind::Hex: {
            QByteArray bytes;
            if (!parseHex(v, name, f.width, bytes, error))
                return false;
            // Only the parsed bytes are copied. A shorter hex string leaves the remainder of the
            // field as emptyEntry() set it.
            std::memcpy(p, bytes.constData(), std::size_t(bytes.size()));
            break;
        }
        case Kind::Text:
            break;
        }
    }
    for (const Field& f : kFields) {
        if (f.kind != Kind::Text)
            continue;
        const QString name = QString::fromLatin1(f.name);
        std::uint8_t* p = rec + f.offset;
        const int capacity = f.width - 1;
        const QJsonValue v = obj.value(name);
        QString text;
        // A text that is left out is treated as empty, so its length byte becomes 0.
        if (!v.isUndefined()) {
            if (!v.isString()) {
                error = QStringLiteral("field %1: expected a text").arg(name);
                return false;
            }
            text = v.toString();
        }
        // The limit counts UTF-16 units of the plain text, for example 220 for Adress, and is
        // checked before any scrambling.
        if (text.size() > capacity) {
            error = QStringLiteral("field %1: %2 characters, at most %3 fit")
                        .arg(name)
                        .arg(text.size())
                        .arg(capacity);
            return false;
        }
        if (isAddress(f) && record.IsEncrypted)
            text = SimpleCryptDecrypt(text, scrambleKey);
        for (int i = 0; i < text.size(); ++i) {
            unsigned char b;
            // Each character must map to a single Windows-1252 byte. The error gives its 1-based
            // position and its code point as four hex digits, for example U+0100.
            if (!cp1252::fromUnicode(text[i].unicode(), b)) {
                error = QStringLiteral("field %1: character %2 (U+%3) is not in Windows-1252")
                            .arg(name)
                            .arg(i + 1)
                            .arg(text[i].unicode(), 4, 16, QLatin1Char('0'));
                return false;
            }
            p[1 + i] = b;
        }
        // The length byte is the character count. A valid "<Field>Length" below may overwrite it.
        p[0] = std::uint8_t(text.size());
        const QJsonValue tail = obj.value(name + QStringLiteral("Tail"));
        if (!tail.isUndefined()) {
            QByteArray bytes;
            // The tail may fill only what the text leaves free. Example: Klasse with 10 characters
            // accepts at most 40 tail bytes.
            if (!parseHex(tail, name + QStringLiteral("Tail"), capacity - int(text.size()), bytes, error))
                return false;
            std::memcpy(p + 1 + text.size(), bytes.constData(), std::size_t(bytes.size()));
        }
        const QJsonValue length = obj.value(name + QStringLiteral("Length"));
        if (!length.isUndefined()) {
            int n = 0;
            if (!parseNumber(length, name + QStringLiteral("Length"), 255, false, n, error))
                return false;
            // This mirrors recordToJson, which emits Length only when the stored byte exceeds the
            // capacity and the text then fills the field. So for Klasse, Length 200 with 50
            // characters is kept, while Length 30, or 200 with 49 characters, is rejected.
            if (n <= capacity || text.size() != capacity) {
                error = QStringLiteral(
                            "field %1Length: only a length above %2 with a text of %2 characters is kept")
                            .arg(name)
                            .arg(capacity);
                return false;
            }
            p[0] = std::uint8_t(n);
        }
    }
    return true;
}

} // namespace lumaro::tool
