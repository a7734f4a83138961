#pragma once

#include "common/Cp1252.h"

#include <QString>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumaro {

// One catalogue entry exactly as stored: 576 bytes, packed, little-endian. Text fields are
// length-prefixed Windows-1252 strings; the bytes after the text are kept as read.
#pragma pack(push, 1)
struct REntries {
    std::uint8_t Klasse[51];
    std::uint8_t Kategorie[51];
    std::uint8_t Sendername[51];
    std::uint8_t Adress[221];
    std::uint8_t MediaTyp;
    std::uint8_t Padding;
    quint16_le ReqBuild;
    std::uint8_t SystemFlag;
    std::uint8_t Reserved[62];
    std::uint8_t IsEncrypted;
    quint16_le PlayLenSek;
    std::uint8_t VisitBefore[121];
    std::uint8_t ESDFlag;
    std::uint8_t DeleteFlag;
    std::uint8_t OnlyPlus;
    quint16_le Ident;
    quint16_le Unused1;
    std::uint8_t RefreshSek;
    std::uint8_t Unused2;
    std::uint8_t Favorite;
    std::uint8_t Player;
};
#pragma pack(pop)

static_assert(sizeof(REntries) == 576);
static_assert(offsetof(REntries, Klasse) == 0);
static_assert(offsetof(REntries, Kategorie) == 51);
static_assert(offsetof(REntries, Sendername) == 102);
static_assert(offsetof(REntries, Adress) == 153);
static_assert(offsetof(REntries, MediaTyp) == 374);
static_assert(offsetof(REntries, Padding) == 375);
static_assert(offsetof(REntries, ReqBuild) == 376);
static_assert(offsetof(REntries, SystemFlag) == 378);
static_assert(offsetof(REntries, Reserved) == 379);
static_assert(offsetof(REntries, IsEncrypted) == 441);
static_assert(offsetof(REntries, PlayLenSek) == 442);
static_assert(offsetof(REntries, VisitBefore) == 444);
static_assert(offsetof(REntries, ESDFlag) == 565);
static_assert(offsetof(REntries, DeleteFlag) == 566);
static_assert(offsetof(REntries, OnlyPlus) == 567);
static_assert(offsetof(REntries, Ident) == 568);
static_assert(offsetof(REntries, Unused1) == 570);
static_assert(offsetof(REntries, RefreshSek) == 572);
static_assert(offsetof(REntries, Unused2) == 573);
static_assert(offsetof(REntries, Favorite) == 574);
static_assert(offsetof(REntries, Player) == 575);

inline constexpr int kRecordSize = 576;

// Meaning of REntries::Player. Auto keeps the address-based behaviour; Stream plays the address in the
// built-in stream player; Page always loads it as a web page. Other values behave as Auto.
enum class PlayerKind : std::uint8_t { Auto = 0, Stream = 1, Page = 2 };

// Text fields: the length byte is clamped to the field's capacity on reading; writing cuts the text to
// the capacity, converts it to Windows-1252 ("?" for characters outside it) and leaves the bytes after
// the new text as they were.
template <std::size_t N>
QString fieldText(const std::uint8_t (&field)[N]) {
    const int len = field[0] < N - 1 ? field[0] : int(N - 1);
    return cp1252::decode(reinterpret_cast<const char*>(field + 1), len);
}

template <std::size_t N>
void setFieldText(std::uint8_t (&field)[N], QStringView text) {
    const QByteArray bytes = cp1252::encode(text.left(qsizetype(N - 1)));
    field[0] = static_cast<std::uint8_t>(bytes.size());
    std::memcpy(field + 1, bytes.constData(), std::size_t(bytes.size()));
}

// A zero-filled record.
inline REntries emptyEntry() {
    REntries e;
    std::memset(&e, 0, sizeof e);
    return e;
}

} // namespace lumaro
