#pragma once

#include <QString>

namespace lumaro {

// Reversible address scrambling: code units below 32 stay, all others are XORed with the key. A key of
// 32 or more gives an empty result. The same call scrambles and unscrambles.
QString SimpleCryptDecrypt(const QString& text, int key);

} // namespace lumaro
