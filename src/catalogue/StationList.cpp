/*
 * Stores records as one byte block plus an offset table. encode packs a record's scalar runs as
 * they are and each other field as a length byte and its bytes up to the last non-zero one; decode
 * reverses that with zero fill; encodedLength walks the length bytes to find where a record ends.
 * Mutators append new encodings at the end of the block and only reorder or trim the offset table,
 * so storage order need not match list order. Replaced or removed bytes are counted as garbage
 * until compact rebuilds the block in list order. Every change to order or length calls changed();
 * set moves only the generation.
 */
#include "catalogue/StationList.h"

#include <atomic>
#include <cstring>

namespace lumaro {
namespace {

// The record's layout as stored here: the scalar runs side by side, then each other field as a length
// byte and its bytes up to the last non-zero one.
struct Run {
    std::size_t at;
    std::size_t size;
};
// Together with kTrimmedRuns these must cover every byte of REntries exactly once, which the
// static_assert below checks by total size; encode and decode walk both tables in the same order,
// so reordering an entry changes the stored format.
constexpr Run kScalarRuns[] = {
    {offsetof(REntries, MediaTyp), offsetof(REntries, Reserved) - offsetof(REntries, MediaTyp)},
    {offsetof(REntries, IsEncrypted), offsetof(REntries, VisitBefore) - offsetof(REntries, IsEncrypted)},
    {offsetof(REntries, ESDFlag), sizeof(REntries) - offsetof(REntries, ESDFlag)},
};
constexpr Run kTrimmedRuns[] = {
    {offsetof(REntries, Klasse), sizeof(REntries::Klasse)},
    {offsetof(REntries, Kategorie), sizeof(REntries::Kategorie)},
    {offsetof(REntries, Sendername), sizeof(REntries::Sendername)},
    {offsetof(REntries, Adress), sizeof(REntries::Adress)},
    {offsetof(REntries, Reserved), sizeof(REntries::Reserved)},
    {offsetof(REntries, VisitBefore), sizeof(REntries::VisitBefore)},
};

constexpr std::size_t runBytes(const Run* runs, std::size_t n) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += runs[i].size;
    return total;
}
constexpr std::size_t kScalars = runBytes(kScalarRuns, std::size(kScalarRuns));
constexpr std::size_t kTrimmed = runBytes(kTrimmedRuns, std::size(kTrimmedRuns));
static_assert(kScalars + kTrimmed == sizeof(REntries), "every byte of a record belongs to one run");
// Worst case of one encoding: all scalars, one length byte per trimmed field and every trimmed
// field full; the stack buffers encode writes into are sized by it.
constexpr std::size_t kMaxEncoded = kScalars + std::size(kTrimmedRuns) + kTrimmed;
constexpr std::size_t kCompactAbove = 256 * 1024; // bytes of garbage before a compaction is considered
constexpr std::size_t kReservePerRecord = 128;

// The length of p[0..n) without its trailing zero bytes.
std::size_t significant(const std::uint8_t* p, std::size_t n) {
    // Skips whole zero words from the end first, then single bytes. For n = 20 holding three
    // non-zero bytes at the front: bytes 12..19 and 4..11 are zero words, leaving 4, and the byte
    // loop stops at 3.
    while (n >= 8) {
        quint64 word;
        std::memcpy(&word, p + n - 8, 8);
        if (word != 0)
            break;
        n -= 8;
    }
    while (n > 0 && p[n - 1] == 0)
        --n;
    return n;
}

std::size_t encode(const REntries& record, std::uint8_t* out) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(&record);
    std::uint8_t* p = out;
    for (const Run& r : kScalarRuns) {
        std::memcpy(p, src + r.at, r.size);
        p += r.size;
    }
    // Each length byte precedes its bytes, so decode and encodedLength can step over a field
    // without knowing its content.
    for (const Run& r : kTrimmedRuns) {
        const std::size_t n = significant(src + r.at, r.size);
        *p++ = std::uint8_t(n);
        std::memcpy(p, src + r.at, n);
        p += n;
    }
    return std::size_t(p - out);
}

quint64 nextIdentity() {
    // One counter for every list in the process and for both identity and generation, so no value
    // is handed out twice until the 64-bit counter wraps.
    static std::atomic<quint64> counter{0};
    return ++counter;
}

} // namespace

StationList::StationList() : m_identity(nextIdentity()), m_generation(m_identity) {}

StationList::StationList(std::initializer_list<REntries> records)
    : m_identity(nextIdentity()), m_generation(m_identity) {
    reserve(records.size());
    for (const REntries& e : records)
        m_offsets.push_back(appendEncoded(e));
}

// A copy holds the same records but gets its own identity, so it is not taken for the original's
// state.
StationList::StationList(const StationList& other)
    : m_bytes(other.m_bytes), m_offsets(other.m_offsets), m_garbage(other.m_garbage),
      m_identity(nextIdentity()), m_generation(m_identity) {}

// Members are initialised in declaration order, so when the generation is exchanged
// other.m_identity already holds its fresh value and the moved-from list ends with generation
// equal to its new identity. The vectors are cleared afterwards because a moved-from vector's
// content is unspecified.
StationList::StationList(StationList&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_offsets(std::move(other.m_offsets)),
      m_garbage(std::exchange(other.m_garbage, 0)),
      m_identity(std::exchange(other.m_identity, nextIdentity())),
      m_generation(std::exchange(other.m_generation, other.m_identity)) {
    other.m_bytes.clear();
    other.m_offsets.clear();
}

StationList& StationList::operator=(const StationList& other) {
    if (this != &other) {
        m_bytes = other.m_bytes;
        m_offsets = other.m_offsets;
        m_garbage = other.m_garbage;
        // The copied content is a new state for this list, so it takes a fresh identity rather
        // than other's.
        changed();
    }
    return *this;
}

StationList& StationList::operator=(StationList&& other) noexcept {
    if (this != &other) {
        m_bytes = std::move(other.m_bytes);
        m_offsets = std::move(other.m_offsets);
        m_garbage = std::exchange(other.m_garbage, 0);
        m_identity = std::exchange(other.m_identity, nextIdentity());
        m_generation = std::exchange(other.m_generation, other.m_identity);
        other.m_bytes.clear();
        other.m_offsets.clear();
    }
    return *this;
}

void StationList::decode(std::size_t i, REntries& out) const {
    // Ties the header's constant, from which the favourite, ident and player offsets are counted,
    // to the runs declared here.
    static_assert(kScalarBytes == kScalars);
    const std::uint8_t* p = m_bytes.data() + m_offsets[i];
    auto* dst = reinterpret_cast<std::uint8_t*>(&out);
    for (const Run& r : kScalarRuns) {
        std::memcpy(dst + r.at, p, r.size);
        p += r.size;
    }
    for (const Run& r : kTrimmedRuns) {
        const std::size_t n = *p++;
        std::memcpy(dst + r.at, p, n);
        // Zero-fills what encode trimmed, so a record decodes to the same bytes it was encoded
        // from.
        std::memset(dst + r.at + n, 0, r.size - n);
        p += n;
    }
}

// Example: with trimmed lengths 3, 0, 5, 0, 0, 0 the result is kScalars + 6 length bytes + 8.
std::size_t StationList::encodedLength(quint32 offset) const {
    const std::uint8_t* p = m_bytes.data() + offset + kScalars;
    std::size_t length = kScalars;
    for (std::size_t k = 0; k < std::size(kTrimmedRuns); ++k) {
        length += 1 + p[0];
        p += 1 + p[0];
    }
    return length;
}

quint32 StationList::appendEncoded(const REntries& record) {
    std::uint8_t buffer[kMaxEncoded];
    const std::size_t n = encode(record, buffer);
    // The offset is taken before the insert; callers place it in m_offsets and decide whether
    // identity changes.
    const auto offset = quint32(m_bytes.size());
    m_bytes.insert(m_bytes.end(), buffer, buffer + n);
    return offset;
}

void StationList::set(std::size_t i, const REntries& record) {
    std::uint8_t buffer[kMaxEncoded];
    const std::size_t n = encode(record, buffer);
    const std::size_t old = encodedLength(m_offsets[i]);
    // was is read only before the insert below, which may move the block.
    const std::uint8_t* was = m_bytes.data() + m_offsets[i];
    // The favourite mark is the one byte whose change leaves the generation as it is.
    if (n != old || std::memcmp(was, buffer, kFavoriteAt) != 0 ||
        std::memcmp(was + kFavoriteAt + 1, buffer + kFavoriteAt + 1, n - kFavoriteAt - 1) != 0)
        m_generation = nextIdentity();
    // A shorter or equal encoding overwrites the old one in place and its tail becomes garbage:
    // old 40 bytes, new 35 keeps the offset and adds 5 to garbage. A longer one is appended and
    // the whole old encoding becomes garbage.
    if (n <= old) {
        std::memcpy(m_bytes.data() + m_offsets[i], buffer, n);
        m_garbage += old - n;
    } else {
        m_garbage += old;
        m_offsets[i] = quint32(m_bytes.size());
        m_bytes.insert(m_bytes.end(), buffer, buffer + n);
    }
    compactIfWasteful();
}

void StationList::push_back(const REntries& record) {
    m_offsets.push_back(appendEncoded(record));
    changed();
}

// records must point at count REntries laid out one after the other; each is encoded separately,
// and count 0 returns without touching identity.
void StationList::append(const void* records, std::size_t count) {
    if (count == 0)
        return;
    const auto* first = static_cast<const REntries*>(records);
    m_offsets.reserve(m_offsets.size() + count);
    for (std::size_t i = 0; i < count; ++i)
        m_offsets.push_back(appendEncoded(first[i]));
    changed();
}

// Copies other's encodings as they are, without decoding; going through its offset table skips its
// garbage, so only live bytes are reserved.
void StationList::append(const StationList& other) {
    if (other.empty())
        return;
    m_offsets.reserve(m_offsets.size() + other.size());
    m_bytes.reserve(m_bytes.size() + other.m_bytes.size() - other.m_garbage);
    for (quint32 offset : other.m_offsets) {
        const std::size_t n = other.encodedLength(offset);
        m_offsets.push_back(quint32(m_bytes.size()));
        m_bytes.insert(m_bytes.end(), other.m_bytes.begin() + offset,
                       other.m_bytes.begin() + offset + std::ptrdiff_t(n));
    }
    changed();
}

// The encoding goes to the end of the block; only the offset table takes position at, which must
// be at most size().
void StationList::insert(std::size_t at, const REntries& record) {
    const quint32 offset = appendEncoded(record);
    m_offsets.insert(m_offsets.begin() + std::ptrdiff_t(at), offset);
    changed();
}

void StationList::erase(std::size_t first, std::size_t last) {
    // An empty or reversed range returns here and leaves identity unchanged.
    if (first >= last)
        return;
    // The removed records' bytes stay in the block as garbage until a compaction.
    for (std::size_t i = first; i < last; ++i)
        m_garbage += encodedLength(m_offsets[i]);
    m_offsets.erase(m_offsets.begin() + std::ptrdiff_t(first), m_offsets.begin() + std::ptrdiff_t(last));
    changed();
    compactIfWasteful();
}

void StationList::resize(std::size_t n) {
    if (n < size()) {
        erase(n, size());
        return;
    }
    if (n == size())
        return;
    // Each added record gets its own encoded copy of emptyEntry().
    const REntries empty = emptyEntry();
    m_offsets.reserve(n);
    while (m_offsets.size() < n)
        m_offsets.push_back(appendEncoded(empty));
    changed();
}

void StationList::clear() {
    m_bytes.clear();
    m_offsets.clear();
    m_garbage = 0;
    // changed() runs even on an already empty list, so identity moves on every call.
    changed();
}

void StationList::reserve(std::size_t records) {
    m_offsets.reserve(records);
    // A per-record estimate of the encoded size; the block still grows past it as needed.
    m_bytes.reserve(records * kReservePerRecord);
}

void StationList::squeeze() {
    if (m_garbage > 0)
        compact();
    m_bytes.shrink_to_fit();
    m_offsets.shrink_to_fit();
}

// Only records and their order count: identities, generations, garbage and where encodings sit in
// the block do not.
bool StationList::operator==(const StationList& other) const {
    if (size() != other.size())
        return false;
    // The encoding is canonical: equal records have equal encoded bytes.
    for (std::size_t i = 0; i < size(); ++i) {
        const std::size_t n = encodedLength(m_offsets[i]);
        if (n != other.encodedLength(other.m_offsets[i]) ||
            std::memcmp(m_bytes.data() + m_offsets[i], other.m_bytes.data() + other.m_offsets[i], n) != 0)
            return false;
    }
    return true;
}

void StationList::changed() {
    m_identity = nextIdentity();
    m_generation = m_identity;
}

void StationList::compactIfWasteful() {
    // Both limits must be passed: a 600 KiB block with 280 KiB garbage is over 256 KiB but not
    // over half, so nothing happens.
    if (m_garbage > kCompactAbove && m_garbage > m_bytes.size() / 2)
        compact();
}

// Rebuilds the block in list order with exactly the live bytes and rewrites each offset. Identity
// and generation stay, since no record changes, but any pointer previously taken into m_bytes no
// longer refers to the records.
void StationList::compact() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_bytes.size() - m_garbage);
    for (quint32& offset : m_offsets) {
        const std::size_t n = encodedLength(offset);
        const auto at = quint32(bytes.size());
        bytes.insert(bytes.end(), m_bytes.begin() + offset, m_bytes.begin() + offset + std::ptrdiff_t(n));
        offset = at;
    }
    m_bytes = std::move(bytes);
    m_garbage = 0;
}

} // namespace lumaro
