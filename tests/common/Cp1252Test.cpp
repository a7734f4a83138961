/*
 * Checks the code page 1252 conversion: each of the 256 byte values decodes to one character and
 * encodes back unchanged, and characters the page cannot hold become '?'.
 */
#include "common/Cp1252.h"

#include <gtest/gtest.h>

using namespace lumaro;

TEST(Cp1252, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = cp1252::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(cp1252::encode(text), all);
}

TEST(Cp1252, KnownCharacters) {
    EXPECT_EQ(cp1252::decode(QByteArray("\x80\xD6\x9F", 3)),
              QString::fromUtf8("€Öſ").left(2) + QChar(0x0178));
    EXPECT_EQ(cp1252::encode(QString::fromUtf8("Türkei €")), QByteArray("T\xFCrkei \x80"));
    // Outside the code page: "?" on writing.
    EXPECT_EQ(cp1252::encode(QString::fromUtf8("a\xE4\xB8\xAD"
                                               "b")),
              QByteArray("a?b"));
    // The result is two '?' because this character is two UTF-16 code units.
    EXPECT_EQ(cp1252::encode(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("??"));
}
