#pragma once

#include "catalogue/REntries.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumaro {

// A text field (length byte first) where it is stored: the first `size` of its `capacity` bytes are at
// `bytes`, the others are zero.
struct FieldBytes {
    const std::uint8_t* bytes = nullptr;
    int size = 0;
    int capacity = 0;

    template <std::size_t N>
    static FieldBytes of(const std::uint8_t (&field)[N]) {
        return {field, int(N), int(N)};
    }
    std::uint8_t operator[](int k) const { return k < size ? bytes[k] : 0; }
    // The text's length: the length byte, at most capacity - 1 (as fieldText reads it).
    int length() const {
        const int n = size > 0 ? bytes[0] : 0;
        return n < capacity ? n : capacity - 1;
    }
    // The text's bytes that are stored (the rest of its length() bytes are zero).
    int storedTextBytes() const {
        const int n = length();
        return size - 1 < n ? (size > 0 ? size - 1 : 0) : n;
    }
    // fieldText of the field.
    QString text() const {
        char buffer[256] = {};
        if (const int stored = storedTextBytes(); stored > 0)
            std::memcpy(buffer, bytes + 1, std::size_t(stored));
        return cp1252::decode(buffer, length());
    }
};

// What the lists read of a record, where it is stored: of a record itself, or of a station list's
// compact form without decoding it.
struct RecordFields {
    std::uint8_t mediaTyp = 0;
    std::uint8_t player = 0;
    FieldBytes klasse, kategorie, sendername, adress;

    static RecordFields of(const REntries& e) {
        return {e.MediaTyp,
                e.Player,
                FieldBytes::of(e.Klasse),
                FieldBytes::of(e.Kategorie),
                FieldBytes::of(e.Sendername),
                FieldBytes::of(e.Adress)};
    }
};

} // namespace lumaro
