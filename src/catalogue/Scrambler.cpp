/*
 * XORs each code unit of 32 or more with a key below 32; the results stay at 32 or more, so
 * calling twice restores the text.
 */
#include "catalogue/Scrambler.h"

namespace lumaro {

QString SimpleCryptDecrypt(const QString& text, int key) {
    if (key >= 32)
        return {};
    QString out(text.size(), Qt::Uninitialized);
    const QChar* src = text.constData();
    QChar* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = src[i].unicode();
        dst[i] = c < 32 ? QChar(c) : QChar(char16_t(c ^ key));
    }
    return out;
}

} // namespace lumaro
