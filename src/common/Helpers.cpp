/*
 * Text helpers: field splitting on a separator character, clipping from either end, form-style
 * percent encoding of UTF-8, a printf-like Format taking QVariant arguments, and normalisers for
 * lowering, search matching and trimming. Format parses its pattern in formatAll, which hands each
 * conversion to formatOne. Any parse error or argument mismatch makes the whole call return the
 * pattern unchanged rather than a partial result. The strToken functions treat text as fields
 * split by one character, with strToken consuming the front field of its argument. lowerText and
 * searchFold take an ASCII shortcut before full Unicode handling.
 */
#include "common/Helpers.h"

#include <QLocale>

#include <optional>

namespace lumaro {

// A count beyond the length gives the whole text, as QString::left does.
QString strLeft(const QString& text, int count) {
    if (count <= 0)
        return {};
    return text.left(count);
}

// A count at or past the length returns text itself; a non-positive count gives an empty string.
QString strRight(const QString& text, int count) {
    if (count < text.size()) {
        if (count <= 0)
            return {};
        return text.right(count);
    }
    return text;
}

// Removes the first field and its separator from text and returns the field: "a;b" gives "a" and
// leaves "b". With no separator the whole text is returned and text emptied.
QString strToken(QString& text, QChar separator) {
    const qsizetype pos = text.indexOf(separator);
    if (pos < 0) {
        QString whole = text;
        text.clear();
        return whole;
    }
    QString field = text.left(pos);
    text.remove(0, pos + 1);
    return field;
}

// Counts by consuming a copy field by field, so a trailing separator adds no field: "a;;b" counts
// 3, "a;" counts 1, an empty text 0.
int strTokenCount(const QString& text, QChar separator) {
    QString copy = text;
    int n = 0;
    while (!copy.isEmpty()) {
        strToken(copy, separator);
        ++n;
    }
    return n;
}

// Skips index separators from the front, then returns up to the next one. For "a;b;c", index 2
// starts at 4 and gives "c"; index 3, a negative index or a start at the end of the text gives an
// empty string.
QString strTokenAt(const QString& text, QChar separator, int index) {
    if (index < 0)
        return {};
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype pos = text.indexOf(separator, start);
        if (pos < 0)
            return {};
        start = pos + 1;
    }
    if (start >= text.size())
        return {};
    qsizetype end = text.indexOf(separator, start);
    if (end < 0)
        end = text.size();
    return text.mid(start, end - start);
}

// Works on UTF-8 bytes: letters, digits and ! $ ' ( ) * - . @ _ pass through, space becomes +,
// every other byte becomes %XX in upper-case hex. For example, "a b/" gives "a+b%2F" and "ä" gives
// "%C3%A4".
QString HTTPEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '!' ||
            b == '$' || b == '\'' || b == '(' || b == ')' || b == '*' || b == '-' || b == '.' || b == '@' ||
            b == '_') {
            out += QChar(b);
        } else if (b == ' ') {
            out += u'+';
        } else {
            out += u'%';
            out += QChar(hex[b >> 4]);
            out += QChar(hex[b & 0xF]);
        }
    }
    return out;
}

namespace {

bool isIntegerVariant(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
        return true;
    default:
        return false;
    }
}

bool isFloatVariant(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// Char and QByteArray count as strings for %s, not as integers.
bool isStringVariant(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar ||
           v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::Char;
}

// Letters match in either case. Each conversion accepts only its own kind of argument; a mismatch
// or unknown letter returns nullopt, which makes Format give back the pattern.
std::optional<QString> formatOne(QChar type, const QVariant& arg, int precision) {
    switch (type.toLower().unicode()) {
    case 'd': {
        if (!isIntegerVariant(arg))
            return std::nullopt;
        const qlonglong n = arg.toLongLong();
        // The sign goes in front after zero padding, so -5 with precision 3 gives "-005".
        QString digits = QString::number(n < 0 ? -n : n);
        if (precision > digits.size())
            digits = QString(precision - digits.size(), u'0') + digits;
        return n < 0 ? u'-' + digits : digits;
    }
    case 'u': {
        if (!isIntegerVariant(arg))
            return std::nullopt;
        QString digits = QString::number(arg.toULongLong());
        if (precision > digits.size())
            digits = QString(precision - digits.size(), u'0') + digits;
        return digits;
    }
    case 'x':
    case 'p': {
        if (!isIntegerVariant(arg))
            return std::nullopt;
        QString digits = QString::number(arg.toULongLong(), 16).toUpper();
        if (precision > digits.size())
            digits = QString(precision - digits.size(), u'0') + digits;
        return digits;
    }
    case 'e':
        if (!isFloatVariant(arg))
            return std::nullopt;
        // Without a precision, e and g use 15 digits and f, n and m use 2.
        return QString::number(arg.toDouble(), 'E', precision < 0 ? 15 : precision);
    case 'f':
        if (!isFloatVariant(arg))
            return std::nullopt;
        return QString::number(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
    case 'g':
        if (!isFloatVariant(arg))
            return std::nullopt;
        return QString::number(arg.toDouble(), 'g', precision < 0 ? 15 : precision);
    case 'n':
    case 'm':
        if (!isFloatVariant(arg))
            return std::nullopt;
        // n and m format through the C locale, whatever the user's locale is.
        return QLocale::c().toString(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
    case 's': {
        if (!isStringVariant(arg))
            return std::nullopt;
        QString s = arg.toString();
        // For %s the precision is a maximum length: "%.2s" of "abc" gives "ab".
        if (precision >= 0 && precision < s.size())
            s.truncate(precision);
        return s;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> formatAll(const QString& pattern, const QVariantList& args) {
    QString out;
    out.reserve(pattern.size() + 16);
    qsizetype next = 0;
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    // Reads a count at i: '*' takes the next argument, which must be an integer; digits beyond
    // 100000 fail the parse; no digits gives -1.
    auto readNumber = [&](int& value) -> bool {
        if (i < n && pattern[i] == u'*') {
            if (next >= args.size() || !isIntegerVariant(args[next]))
                return false;
            value = args[next++].toInt();
            ++i;
            return true;
        }
        bool any = false;
        value = 0;
        while (i < n && pattern[i].isDigit()) {
            value = value * 10 + pattern[i].digitValue();
            if (value > 100000)
                return false;
            ++i;
            any = true;
        }
        if (!any)
            value = -1;
        return true;
    };
    while (i < n) {
        const QChar c = pattern[i++];
        if (c != u'%') {
            out += c;
            continue;
        }
        // A lone % at the end fails; "%%" is a literal %.
        if (i >= n)
            return std::nullopt;
        if (pattern[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Optional argument index "N:".
        qsizetype save = i;
        int index = -1;
        if (!readNumber(index))
            return std::nullopt;
        // "N:" sets the argument position for this and the following conversions: "%1:s %s" with
        // a, b, c gives "b c". Without the colon, i goes back and the digits are read again as the
        // width.
        if (i < n && pattern[i] == u':' && index >= 0) {
            next = index;
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < n && pattern[i] == u'-') {
            left = true;
            ++i;
        }
        int width = -1;
        if (!readNumber(width))
            return std::nullopt;
        int precision = -1;
        if (i < n && pattern[i] == u'.') {
            ++i;
            if (!readNumber(precision))
                return std::nullopt;
            // A '.' with no digits means precision 0.
            if (precision < 0)
                precision = 0;
        }
        if (i >= n)
            return std::nullopt;
        const QChar type = pattern[i++];
        // Running out of arguments fails the whole format.
        if (next >= args.size())
            return std::nullopt;
        std::optional<QString> piece = formatOne(type, args[next++], precision);
        if (!piece)
            return std::nullopt;
        // Width pads with spaces and never truncates: "%-5s|%3.2f" with "ab" and 1.5 gives "ab
        // |1.50", since "1.50" is already wider than 3.
        if (width > piece->size())
            *piece = left ? piece->leftJustified(width) : piece->rightJustified(width);
        out += *piece;
    }
    return out;
}

} // namespace

QString Format(const QString& pattern, const QVariantList& args) {
    std::optional<QString> result = formatAll(pattern, args);
    return result ? *result : pattern;
}

QString lowerText(const QString& text) {
    // Outside the Turkic locales lower-casing of ASCII does not depend on the locale: skip the locale's
    // full case mapping for plain ASCII text.
    static const bool turkic = [] {
        const QLocale::Language l = QLocale::system().language();
        return l == QLocale::Turkish || l == QLocale::Azerbaijani;
    }();
    // The language is checked once, at the first call. Non-ASCII text, or any text under a Turkic
    // system language, goes through the locale's case mapping.
    if (!turkic) {
        bool ascii = true;
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii)
            return text.toLower();
    }
    return QLocale::system().toLower(text);
}

namespace {

// Letters that decomposition leaves whole, and what they fold to.
const char16_t* ownFold(char32_t letter) {
    // Linear search over a short table; nullptr means the letter stays as it is.
    static constexpr struct {
        char32_t letter;
        const char16_t* folded;
    } kFolds[] = {
        {U'ł', u"l"},  {U'Ł', u"l"},  {U'đ', u"d"},  {U'Đ', u"d"},  {U'ø', u"o"},
        {U'Ø', u"o"},  {U'ı', u"i"},  {U'ħ', u"h"},  {U'Ħ', u"h"},  {U'ß', u"ss"},
        {U'ẞ', u"ss"}, {U'æ', u"ae"}, {U'Æ', u"ae"}, {U'œ', u"oe"}, {U'Œ', u"oe"},
    };
    for (const auto& f : kFolds) {
        if (f.letter == letter)
            return f.folded;
    }
    return nullptr;
}

} // namespace

QString searchFold(QStringView text) {
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // The shortcut lowers A-Z only. For ASCII text this matches the full path, since NFKD, mark
    // removal and case folding change no other ASCII character.
    if (ascii) {
        QString out(text.size(), Qt::Uninitialized);
        QChar* o = out.data();
        for (const QChar c : text)
            *o++ = c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + ('a' - 'A')) : c;
        return out;
    }
    // Compatibility decomposition splits letters into base and combining marks, which are dropped
    // below: "Łódź" becomes "lodz" once Ł goes through ownFold.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    const QStringView d(decomposed);
    for (qsizetype i = 0; i < d.size(); ++i) {
        char32_t u = d[i].unicode();
        // A surrogate pair is joined into one code point so category and ownFold see the whole
        // character; an unpaired surrogate passes through as a single unit.
        if (QChar::isHighSurrogate(u) && i + 1 < d.size() && d[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(d[i], d[i + 1]);
            ++i;
        }
        switch (QChar::category(u)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            break;
        }
        if (const char16_t* folded = ownFold(u)) {
            out += QStringView(folded);
            continue;
        }
        if (QChar::requiresSurrogates(u)) {
            out += QChar(QChar::highSurrogate(u));
            out += QChar(QChar::lowSurrogate(u));
        } else {
            out += QChar(char16_t(u));
        }
    }
    // Case folding comes last, so the letters from ownFold and all others fold the same way:
    // "Straße" ends as "strasse".
    return out.toCaseFolded();
}

// Only code units up to 0x20 count as blank, so U+00A0 stays. When nothing is trimmed, text itself
// is returned.
QString trimText(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

} // namespace lumaro
