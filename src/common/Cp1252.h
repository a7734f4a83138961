#pragma once

#include <QByteArray>
#include <QString>

namespace lumaro::cp1252 {

// Byte to UTF-16 code unit. The five bytes that the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same value, so every byte value round-trips.
char16_t toUnicode(unsigned char byte);
// UTF-16 code unit to byte; false when the code page has no such character.
bool fromUnicode(char16_t ch, unsigned char& byte);

QString decode(const char* data, int length);
inline QString decode(const QByteArray& bytes) {
    return decode(bytes.constData(), int(bytes.size()));
}
// Characters outside the code page become "?".
QByteArray encode(QStringView text);

} // namespace lumaro::cp1252
