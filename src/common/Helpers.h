#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantList>

namespace lumaro {

// Token helpers. Positions count UTF-16 code units; a separator is one character.
QString strLeft(const QString& text, int count);
QString strRight(const QString& text, int count);
// Removes the first field and its separator from the front of text and returns that field. Without a
// separator the whole text is returned and text becomes empty.
QString strToken(QString& text, QChar separator);
int strTokenCount(const QString& text, QChar separator);
// The field with the 0-based index; empty fields count. Out-of-range indexes give an empty result.
QString strTokenAt(const QString& text, QChar separator, int index);

// URL encoder: UTF-8 bytes; letters, digits and ! $ ' ( ) * - . @ _ unchanged; space as "+"; every other
// byte as "%XX" with upper-case hex digits.
QString HTTPEncode(const QString& text);

// printf-like formatting with the %[index:][-][width][.precision]type syntax (types d u x e f g n m p s).
// Returns the pattern itself when the arguments do not fit it.
QString Format(const QString& pattern, const QVariantList& args);
namespace detail {
inline QVariant formatArg(const char* s) {
    return QString::fromUtf8(s);
}
inline QVariant formatArg(const QString& s) {
    return s;
}
template <typename T>
QVariant formatArg(const T& v) {
    return QVariant::fromValue(v);
}
} // namespace detail
template <typename... Args>
QString Format(const QString& pattern, const Args&... args) {
    return Format(pattern, QVariantList{detail::formatArg(args)...});
}

// Locale-aware full Unicode lower-casing.
QString lowerText(const QString& text);
// Removes spaces and control characters at both ends.
QString trimText(const QString& text);
// The text as a search compares it: accents and other marks dropped (compatibility decomposition), a few
// letters without a decomposition taken as their base letter (ł, đ, ø, ı, ß, æ, œ, ħ), case folded (so
// "Český" and "cesky", "ΑΘΉΝΑ" and "αθηνα" fold alike). Independent of the locale.
QString searchFold(QStringView text);

} // namespace lumaro
