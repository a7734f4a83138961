#pragma once

#include "catalogue/RecordFields.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace lumaro {

// The catalogue's records held compactly: each record is stored as its significant bytes only (its
// scalar fields as they are, each other field up to its last non-zero byte) in one block, found through a
// table of offsets. Reading a record decodes it into a full REntries (zero-filled, then the stored bytes),
// so a record read from a file comes back byte for byte. Changing a record re-encodes it; the space it
// leaves behind is reclaimed now and then.
//
// identity() names one state of the list's order and length: it changes when records are added, removed
// or the list is replaced, not when a record is changed in place. A moved-to list takes it over.
// generation() also changes when a record changes in place in anything but its favourite mark.
class StationList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = REntries;
        using difference_type = std::ptrdiff_t;
        using reference = const REntries;
        struct Arrow {
            REntries e;
            const REntries* operator->() const { return &e; }
        };
        using pointer = Arrow;

        const_iterator() = default;
        reference operator*() const { return (*m_list)[m_index]; }
        Arrow operator->() const { return {(*m_list)[m_index]}; }
        reference operator[](difference_type n) const {
            return (*m_list)[std::size_t(difference_type(m_index) + n)];
        }
        std::size_t index() const { return m_index; }

        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        const_iterator& operator--() {
            --m_index;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --m_index;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            m_index = std::size_t(difference_type(m_index) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.m_index <=> b.m_index;
        }

    private:
        friend class StationList;
        const_iterator(const StationList* list, std::size_t index) : m_list(list), m_index(index) {}
        const StationList* m_list = nullptr;
        std::size_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = REntries;
    using size_type = std::size_t;

    StationList();
    StationList(std::initializer_list<REntries> records);
    StationList(const StationList& other);
    StationList(StationList&& other) noexcept;
    StationList& operator=(const StationList& other);
    StationList& operator=(StationList&& other) noexcept;
    ~StationList() = default;

    std::size_t size() const { return m_offsets.size(); }
    bool empty() const { return m_offsets.empty(); }

    // The record at i, decoded.
    const REntries operator[](std::size_t i) const {
        REntries e;
        decode(i, e);
        return e;
    }
    const REntries front() const { return (*this)[0]; }
    const REntries back() const { return (*this)[size() - 1]; }
    void decode(std::size_t i, REntries& out) const;

    // Scalar fields read without decoding the record, for the per-row paths.
    std::uint8_t mediaTyp(std::size_t i) const { return m_bytes[m_offsets[i]]; }
    std::uint8_t favorite(std::size_t i) const { return m_bytes[m_offsets[i] + kFavoriteAt]; }
    quint16 ident(std::size_t i) const {
        const std::uint8_t* p = m_bytes.data() + m_offsets[i] + kIdentAt;
        return quint16(p[0] | (p[1] << 8));
    }
    // The fields the lists read, where the record is stored.
    RecordFields fields(std::size_t i) const {
        const std::uint8_t* p = m_bytes.data() + m_offsets[i];
        RecordFields f;
        f.mediaTyp = p[0];
        f.player = p[kPlayerAt];
        p += kScalarBytes;
        const auto next = [&p](int capacity) {
            const FieldBytes field{p + 1, p[0], capacity};
            p += 1 + p[0];
            return field;
        };
        f.klasse = next(int(sizeof(REntries::Klasse)));
        f.kategorie = next(int(sizeof(REntries::Kategorie)));
        f.sendername = next(int(sizeof(REntries::Sendername)));
        f.adress = next(int(sizeof(REntries::Adress)));
        return f;
    }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Replaces the record at i.
    void set(std::size_t i, const REntries& record);
    // Calls fn with a decoded copy of the record at i (REntries&) and stores the result.
    template <typename Fn>
    void modify(std::size_t i, Fn&& fn) {
        REntries e;
        decode(i, e);
        std::forward<Fn>(fn)(e);
        set(i, e);
    }

    void push_back(const REntries& record);
    // Appends count records stored one after the other (as in the file).
    void append(const void* records, std::size_t count);
    void append(const StationList& other);
    void insert(std::size_t at, const REntries& record);
    void erase(std::size_t i) { erase(i, i + 1); }
    void erase(std::size_t first, std::size_t last);
    // Removes the records for which pred(const REntries&) is true, keeping the others' order; the number
    // removed.
    template <typename Pred>
    std::size_t eraseIf(Pred&& pred) {
        std::size_t kept = 0;
        REntries e;
        for (std::size_t i = 0; i < m_offsets.size(); ++i) {
            decode(i, e);
            if (pred(static_cast<const REntries&>(e))) {
                m_garbage += encodedLength(m_offsets[i]);
                continue;
            }
            m_offsets[kept++] = m_offsets[i];
        }
        const std::size_t removed = m_offsets.size() - kept;
        if (removed > 0) {
            m_offsets.resize(kept);
            changed();
            compactIfWasteful();
        }
        return removed;
    }
    // Shrinks to n records, or grows with zero-filled ones.
    void resize(std::size_t n);
    void clear();
    void reserve(std::size_t records);
    // Reclaims the space of replaced and removed records and releases unused capacity.
    void squeeze();

    quint64 identity() const { return m_identity; }
    // Changes with identity() and whenever a record's bytes other than its favourite mark change: what
    // is read from the records besides the marks is what it was while the generation is the same.
    quint64 generation() const { return m_generation; }
    // The bytes the records take here (their encoded form and the offset table).
    std::size_t heapBytes() const { return m_bytes.capacity() + m_offsets.capacity() * sizeof(quint32); }

    // Same records, byte for byte.
    bool operator==(const StationList& other) const;

private:
    static constexpr std::size_t kScalarBytes = 19;
    static constexpr std::size_t kFavoriteAt =
        8 + (offsetof(REntries, Favorite) - offsetof(REntries, ESDFlag));
    static constexpr std::size_t kIdentAt = 8 + (offsetof(REntries, Ident) - offsetof(REntries, ESDFlag));
    static constexpr std::size_t kPlayerAt = 8 + (offsetof(REntries, Player) - offsetof(REntries, ESDFlag));

    std::size_t encodedLength(quint32 offset) const;
    // Encodes the record at the end of m_bytes; its offset.
    quint32 appendEncoded(const REntries& record);
    void changed();
    void compactIfWasteful();
    void compact();

    std::vector<std::uint8_t> m_bytes;
    std::vector<quint32> m_offsets;
    std::size_t m_garbage = 0; // bytes in m_bytes that no record uses
    quint64 m_identity = 0;
    quint64 m_generation = 0;
};

} // namespace lumaro
