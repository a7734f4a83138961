/*
 * Table tests for the text helpers: clamped left and right substrings, splitting on a delimiter,
 * form-style URL encoding, and a Format that returns its pattern on error. They also cover search
 * folding, lower-casing and trimming. Each test feeds fixed inputs and compares exact results.
 */
#include "common/Helpers.h"

#include <gtest/gtest.h>

using namespace lumaro;

// Counts are clamped: zero or a negative count gives an empty string, and a count past the length
// gives the whole string.
TEST(StrLeftRight, CountsAndBounds) {
    EXPECT_EQ(strLeft("abcdef", 3), "abc");
    EXPECT_EQ(strLeft("abc", 10), "abc");
    EXPECT_EQ(strLeft("abc", 0), "");
    EXPECT_EQ(strLeft("abc", -2), "");
    EXPECT_EQ(strRight("abcdef", 2), "ef");
    EXPECT_EQ(strRight("abc", 3), "abc");
    EXPECT_EQ(strRight("abc", 7), "abc");
    EXPECT_EQ(strRight("abc", 0), "");
    EXPECT_EQ(strRight("abc", -1), "");
    EXPECT_EQ(strRight("", -1), "");
    // UTF-16 code units: a character outside the BMP counts as two.
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                            "b");
    EXPECT_EQ(strLeft(emoji, 3).size(), 3);
    EXPECT_EQ(strRight(emoji, 1), "b");
}

// strToken returns the text before the first delimiter and removes both that text and the
// delimiter from t; with no delimiter left, it returns the rest and empties t.
TEST(StrToken, RemovesFieldInPlace) {
    QString t = "a;b;c";
    EXPECT_EQ(strToken(t, u';'), "a");
    EXPECT_EQ(t, "b;c");
    EXPECT_EQ(strToken(t, u';'), "b");
    EXPECT_EQ(strToken(t, u';'), "c");
    EXPECT_TRUE(t.isEmpty());
    QString empty = ";x";
    EXPECT_EQ(strToken(empty, u';'), "");
    EXPECT_EQ(empty, "x");
}

TEST(StrTokenCount, Table) {
    const struct {
        const char* text;
        int count;
    } cases[] = {{"", 0}, {"a", 1}, {"a;;b", 3}, {";a", 2}, {"a;", 1}, {";", 1}, {";;", 2}, {"a;b;c", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(strTokenCount(c.text, u';'), c.count) << c.text;
}

TEST(StrTokenAt, Table) {
    const struct {
        const char* text;
        int index;
        const char* field;
    } cases[] = {{"a;b;c", 0, "a"}, {"a;b;c", 2, "c"}, {"a;b;c", 3, ""},
                 {"a;b;c", -1, ""}, {"a;;c", 1, ""},   {"a;;c", 2, "c"},
                 {"", 0, ""},       {"abc", 0, "abc"}, {"1|{http://x/}", 1, "{http://x/}"}};
    // The delimiter is '|' for texts containing one and ';' otherwise; an index past the end or
    // below zero gives an empty field.
    for (const auto& c : cases)
        EXPECT_EQ(strTokenAt(c.text, QString(c.text).contains(u'|') ? u'|' : u';', c.index), c.field)
            << c.text << " @" << c.index;
}

TEST(HTTPEncode, KeepsUnreservedAndEncodesTheRest) {
    // Letters, digits and !$'()*-.@_ pass through; a space becomes '+', and every other byte of
    // the UTF-8 form, '~' included, becomes %XX in upper-case hex.
    EXPECT_EQ(HTTPEncode("AZaz09!$'()*-.@_"), "AZaz09!$'()*-.@_");
    EXPECT_EQ(HTTPEncode("a b"), "a+b");
    EXPECT_EQ(HTTPEncode("http://x.de/?a=1&b=2~"), "http%3A%2F%2Fx.de%2F%3Fa%3D1%26b%3D2%7E");
    EXPECT_EQ(HTTPEncode(QString::fromUtf8("Österreich")), "%C3%96sterreich");
    EXPECT_EQ(HTTPEncode("+%#"), "%2B%25%23");
    EXPECT_EQ(HTTPEncode(""), "");
}

TEST(Format, FormatsOrReturnsPattern) {
    EXPECT_EQ(Format("%s - %s", "TV", "ARD"), "TV - ARD");
    EXPECT_EQ(Format("%d Einträge", 12), "12 Einträge");
    EXPECT_EQ(Format("%5d|%-4s|", 42, "ab"), "   42|ab  |");
    EXPECT_EQ(Format("%.3d", 7), "007");
    // %x produces upper-case hex digits.
    EXPECT_EQ(Format("%x", 255), "FF");
    EXPECT_EQ(Format("%.2f", 1.5), "1.50");
    // The number before the colon picks the argument by position, so %1:s takes the second
    // argument.
    EXPECT_EQ(Format("%1:s %0:s", "a", "b"), "b a");
    EXPECT_EQ(Format("100%%"), "100%");
    // Failures: missing argument, wrong type, unknown type, dangling percent.
    EXPECT_EQ(Format("%s - %s", "only one"), "%s - %s");
    EXPECT_EQ(Format("%d Einträge", "zwölf"), "%d Einträge");
    EXPECT_EQ(Format("%s", 3), "%s");
    EXPECT_EQ(Format("%q", 3), "%q");
    EXPECT_EQ(Format("50%", 3), "50%");
}

TEST(TextCase, SearchFold) {
    const struct {
        const char *text, *folded;
    } cases[] = {
        {"Český Rozhlas", "cesky rozhlas"},
        {"ΑΘΉΝΑ Σπορ", "αθηνα σπορ"},
        {"τελος ΤΕΛΟΣ", "τελοσ τελοσ"},
        {"Łódź", "lodz"},
        {"Straße ẞ", "strasse ss"},
        {"İzmir ıi", "izmir ii"},
        {"Øresund Æble Œuvre", "oresund aeble oeuvre"},
        {"ＴＶ ﬁlm ²", "tv film 2"},
        {"Ёлка Й", "елка и"},
        {"😀 Emoji", "😀 emoji"},
        {"plain ASCII 1", "plain ascii 1"},
        {"", ""},
    };
    // Folding lower-cases and drops accents, and it turns a final sigma into σ. It expands ß, ẞ, Æ
    // and Œ to two letters and maps dotted and dotless i to i. Full-width and compatibility forms
    // such as ﬁ and ² become plain letters and digits, and the emoji stays as it is.
    for (const auto& c : cases)
        EXPECT_EQ(searchFold(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded)) << c.text;
}

TEST(TextCase, LowerAndTrim) {
    EXPECT_EQ(lowerText(QString::fromUtf8("ÖSTERREICH TV")), QString::fromUtf8("österreich tv"));
    EXPECT_EQ(lowerText("HTTP://X.DE/A"), "http://x.de/a");
    // Control characters such as \x01 are trimmed along with whitespace at the ends, while the
    // space inside remains.
    EXPECT_EQ(trimText(QString(" \t\x01 ab c \r\n")), "ab c");
    EXPECT_EQ(trimText("   "), "");
    EXPECT_EQ(trimText("x"), "x");
}
