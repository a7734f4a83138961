/*
 * Sorts station entries into TV, newspaper, webcam and music-video categories. Marker lists from
 * the build settings are loaded once into a shared, lazily built Markers object that holds both
 * the lists and a MarkerMatcher built over them. resetClassificationMarkers drops that object so
 * the next call rebuilds it. The QString functions state the general rules; classify applies the
 * same rules directly to an entry's stored bytes, lower-casing ASCII itself. It falls back to the
 * QString path when a byte is not ASCII or the system language is Turkic.
 */
#include "catalogue/Classification.h"

#include "common/Helpers.h"
#include "settings/BuildSettings.h"

#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumaro {
namespace {

constexpr std::uint8_t kSetTV = 0x1;
constexpr std::uint8_t kSetMusic = 0x2; // music-video page markers and MTV media ids

// Finds which marker sets occur in a lower-case ASCII text. Markers that are not ASCII cannot occur in
// such a text and are left out. The scan looks at the last two bytes of a window as long as the shortest
// marker and skips ahead as far as no marker can end earlier (a shift table over hashed byte pairs);
// only where the shift is 0 are the markers with that pair compared.
class MarkerMatcher {
public:
    // Any marker with a non-ASCII character is dropped. An empty marker matches every text
    // (m_always), and one-byte markers go into a per-byte table. Longer markers become patterns
    // that match() searches only after finish() has set the window.
    void add(const QString& marker, std::uint8_t set) {
        for (QChar c : marker) {
            if (c.unicode() >= 0x80)
                return;
        }
        const std::string text = marker.toStdString();
        if (text.empty()) {
            m_always |= set;
        } else if (text.size() == 1) {
            m_single[std::uint8_t(text[0])] |= set;
            m_anySingle = true;
        } else {
            m_patterns.push_back({text, set, 0});
        }
    }

    // The window w is the shortest pattern length, capped at 200 so shifts fit in a byte. Each
    // byte pair within a pattern's first w bytes lowers its shift to the distance from that pair
    // to the window end. With w = 4, 'abcd' gives 'ab' 2, 'bc' 1 and 'cd' 0, while pairs in no
    // pattern skip w - 1. Patterns are then sorted by the hash of their last window pair, so each
    // hash owns one contiguous bucket.
    void finish() {
        if (m_patterns.empty())
            return;
        std::size_t shortest = m_patterns.front().text.size();
        for (const Pattern& p : m_patterns)
            shortest = std::min(shortest, p.text.size());
        m_window = int(std::min<std::size_t>(shortest, 200));
        m_shift.fill(std::uint8_t(m_window - 1));
        for (Pattern& p : m_patterns) {
            const auto* t = reinterpret_cast<const std::uint8_t*>(p.text.data());
            for (int j = 1; j < m_window; ++j) {
                std::uint8_t& sh = m_shift[hashPair(t + j - 1)];
                sh = std::min(sh, std::uint8_t(m_window - 1 - j));
            }
            p.hash = hashPair(t + m_window - 2);
        }
        std::stable_sort(m_patterns.begin(), m_patterns.end(),
                         [](const Pattern& a, const Pattern& b) { return a.hash < b.hash; });
        for (std::size_t i = 0; i < m_patterns.size(); ++i) {
            Range& r = m_buckets[m_patterns[i].hash];
            if (r.begin == r.end)
                r.begin = std::uint16_t(i);
            r.end = std::uint16_t(i + 1);
        }
    }

    // Returns the subset of wanted found in s and stops as soon as all of it is found. end is the
    // last byte of the current window. A zero shift means some pattern's window ends on this pair,
    // so each pattern in that hash bucket whose set is still missing is compared in full from the
    // window start; a pattern longer than w must still fit within len. memcmp settles hash
    // collisions.
    std::uint8_t match(const std::uint8_t* s, int len, std::uint8_t wanted) const {
        std::uint8_t found = m_always & wanted;
        if (found == wanted)
            return found;
        if (m_anySingle) {
            for (int i = 0; i < len; ++i)
                found |= m_single[s[i]] & wanted;
            if (found == wanted)
                return found;
        }
        if (m_window == 0)
            return found;
        for (int end = m_window - 1; end < len;) {
            const std::uint16_t h = hashPair(s + end - 1);
            const int shift = m_shift[h];
            if (shift > 0) {
                end += shift;
                continue;
            }
            const int start = end - m_window + 1;
            const Range& r = m_buckets[h];
            for (int p = r.begin; p < r.end; ++p) {
                const Pattern& pat = m_patterns[std::size_t(p)];
                if (!(pat.set & wanted & ~found))
                    continue;
                if (start + int(pat.text.size()) <= len &&
                    std::memcmp(s + start, pat.text.data(), pat.text.size()) == 0) {
                    found |= pat.set;
                    if (found == wanted)
                        return found;
                }
            }
            ++end;
        }
        return found;
    }

private:
    static constexpr int kTableBits = 12;
    // Twelve-bit hash of a byte pair: the first byte shifted left by five, XOR the second, masked
    // to 0..4095. Different pairs can share a value.
    static std::uint16_t hashPair(const std::uint8_t* p) {
        return std::uint16_t(((unsigned(p[0]) << 5) ^ p[1]) & ((1u << kTableBits) - 1));
    }

    struct Pattern {
        std::string text;
        std::uint8_t set;
        std::uint16_t hash;
    };
    struct Range {
        std::uint16_t begin = 0, end = 0;
    };
    std::vector<Pattern> m_patterns;
    int m_window = 0; // length of the shortest marker of two or more bytes
    std::array<std::uint8_t, 1u << kTableBits> m_shift{};
    std::array<Range, 1u << kTableBits> m_buckets{};
    std::array<std::uint8_t, 256> m_single{};
    bool m_anySingle = false;
    std::uint8_t m_always = 0;
};

struct Markers {
    QStringList tv;
    QStringList music;
    QStringList mtv;
    // Lower-casing depends on the locale only in the Turkic languages; there every text takes the
    // general path.
    bool turkic = false;
    MarkerMatcher matcher;
};

// Published with release and acquire ordering, so a reader that sees the pointer also sees the
// fully built Markers.
std::atomic<const Markers*> g_markers{nullptr};

// Replaced marker sets stay alive: another thread may still be reading one.
QMutex g_retiredMutex;
std::vector<std::unique_ptr<const Markers>>& retired() {
    static std::vector<std::unique_ptr<const Markers>> r;
    return r;
}

// Returns the shared markers and builds them on first use. If two threads build at once, only the
// first compare_exchange wins; the loser's copy is freed and the winner's is returned. Nothing
// here frees the winning object, which keeps every returned reference valid.
const Markers& markers() {
    const Markers* m = g_markers.load(std::memory_order_acquire);
    if (m)
        return *m;
    auto fresh = std::make_unique<Markers>();
    fresh->tv = BuildSettings::tvStreamMarkers();
    fresh->music = BuildSettings::musicVideoMarkers();
    fresh->mtv = BuildSettings::mtvMediaIdMarkers();
    const QLocale::Language lang = QLocale::system().language();
    fresh->turkic = lang == QLocale::Turkish || lang == QLocale::Azerbaijani;
    for (const QString& s : fresh->tv)
        fresh->matcher.add(s, kSetTV);
    for (const QString& s : fresh->music)
        fresh->matcher.add(s, kSetMusic);
    for (const QString& s : fresh->mtv)
        fresh->matcher.add(s, kSetMusic);
    fresh->matcher.finish();
    const Markers* expected = nullptr;
    if (g_markers.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *expected;
}

bool containsAny(const QString& text, const QStringList& list) {
    for (const QString& m : list) {
        if (text.contains(m))
            return true;
    }
    return false;
}

// Field text starts at index 1, as klasseStartsWith also reads, so this tests whether the text
// begins with 'TV'.
bool startsWithTV(const FieldBytes& field) {
    return field.length() >= 2 && field[1] == 'T' && field[2] == 'V';
}

// Adds 32 only to 'A'..'Z'. The unsigned subtraction wraps for bytes below 'A', so 'G' (71)
// becomes 103 ('g') while '@' stays as it is.
inline std::uint8_t asciiLower(std::uint8_t c) {
    return std::uint8_t(c + ((unsigned(c) - 'A' < 26u) << 5));
}

// The first characters of the lower-cased Klasse equal word (lower-case ASCII). Nullopt when a byte of
// that prefix is not ASCII and the general path must decide.
std::optional<bool> klasseStartsWith(const FieldBytes& field, const char* word, int wordLen) {
    // The ASCII check runs before the length check, so a non-ASCII byte within the first wordLen
    // bytes defers to the general path even when the field is too short.
    const int len = field.length();
    const int n = std::min(len, wordLen);
    for (int i = 0; i < n; ++i) {
        if (field[1 + i] >= 0x80)
            return std::nullopt;
    }
    if (len < wordLen)
        return false;
    for (int i = 0; i < wordLen; ++i) {
        if (asciiLower(field[1 + i]) != std::uint8_t(word[i]))
            return false;
    }
    return true;
}

} // namespace

// The old set moves to the retired list instead of being freed. The next markers() call rebuilds
// from the build settings.
void resetClassificationMarkers() {
    const Markers* old = g_markers.exchange(nullptr, std::memory_order_acq_rel);
    if (old) {
        QMutexLocker lock(&g_retiredMutex);
        retired().emplace_back(old);
    }
}

// The scheme must be exactly four characters: 'http:' passes and 'https:' does not. When both
// Klasse and Kategorie are set, one of them must start with 'TV'. Only then must the lower-cased
// address contain a TV stream marker.
bool UrlIsSecret(const QString& Klasse, const QString& Kategorie, const QString& URL) {
    if (URL.isEmpty())
        return false;
    if (URL.size() < 5 || URL.at(4) != u':')
        return false;
    if (!Klasse.isEmpty() && !Kategorie.isEmpty() && !Klasse.startsWith(u"TV") &&
        !Kategorie.startsWith(u"TV"))
        return false;
    return containsAny(lowerText(URL), markers().tv);
}

bool isHttpAddress(QStringView URL) {
    return URL.startsWith(u"http://", Qt::CaseInsensitive) ||
           URL.startsWith(u"https://", Qt::CaseInsensitive);
}

bool isStreamMarkedAddress(QStringView URL) {
    return isHttpAddress(URL) || URL.startsWith(u"udp://", Qt::CaseInsensitive) ||
           URL.startsWith(u"rtp://", Qt::CaseInsensitive) || URL.startsWith(u"rtsp://", Qt::CaseInsensitive);
}

// For stream players, the group and marker rules are skipped completely and the scheme alone
// decides.
bool UrlIsSecret(const QString& Klasse, const QString& Kategorie, const QString& URL, std::uint8_t Player) {
    if (Player == std::uint8_t(PlayerKind::Stream))
        return isStreamMarkedAddress(URL);
    return UrlIsSecret(Klasse, Kategorie, URL);
}

bool UrlIsZeitung(int Mediatyp, const QString& Klasse, const QString&) {
    return Mediatyp == 3 && lowerText(Klasse).startsWith(u"zeitungen");
}

bool UrlIsWebcam(int Mediatyp, const QString& Klasse, const QString&) {
    return Mediatyp == 2 && lowerText(Klasse).startsWith(u"webcam");
}

// An address containing a music-video marker or an MTV media id is a music video; an empty address
// never is.
bool UrlIsMusicVideo(const QString&, const QString& URL) {
    const QString lower = lowerText(URL);
    if (lower.isEmpty())
        return false;
    if (containsAny(lower, markers().music))
        return true;
    return IsMTVServer(lower);
}

bool IsMTVServer(const QString& text) {
    return containsAny(lowerText(text), markers().mtv);
}

Categories classify(const REntries& entry) {
    return classify(RecordFields::of(entry));
}

Categories classify(const RecordFields& e) {
    const Markers& m = markers();
    Categories result;

    // Newspaper and webcam tests need only the Klasse prefix. The byte test runs unless the locale
    // is Turkic; when it is skipped or returns nullopt, the QString rule decides.
    if (e.mediaTyp == 3 || e.mediaTyp == 2) {
        const bool paper = e.mediaTyp == 3;
        std::optional<bool> hit;
        if (!m.turkic)
            hit =
                paper ? klasseStartsWith(e.klasse, "zeitungen", 9) : klasseStartsWith(e.klasse, "webcam", 6);
        if (!hit)
            hit = paper ? UrlIsZeitung(3, e.klasse.text(), {}) : UrlIsWebcam(2, e.klasse.text(), {});
        if (*hit)
            result |= paper ? CategoryZeitung : CategoryWebcam;
    }

    const int len = e.adress.length();
    if (len == 0)
        return result;
    // Lower-cased copy of the address. Bytes past the stored text, up to the length, are zeroed so
    // the prefix tests and the matcher read defined values. high ORs every byte together to detect
    // any byte of 0x80 or above.
    std::uint8_t lower[224];
    std::uint8_t high = 0;
    const int stored = e.adress.storedTextBytes();
    const std::uint8_t* src = e.adress.bytes + 1;
    for (int i = 0; i < stored; ++i) {
        const std::uint8_t c = src[i];
        high |= c;
        lower[i] = asciiLower(c);
    }
    std::memset(lower + stored, 0, std::size_t(len - stored));
    const bool stream = e.player == std::uint8_t(PlayerKind::Stream);
    // Non-ASCII addresses and Turkic locales take the QString rules, whose lower-casing covers
    // those cases.
    if (high >= 0x80 || m.turkic) {
        const QString url = e.adress.text();
        if (UrlIsSecret(e.klasse.text(), e.kategorie.text(), url, e.player))
            result |= CategoryTV;
        if (UrlIsMusicVideo({}, url))
            result |= CategoryMusicVideo;
        return result;
    }

    if (stream) {
        const auto prefix = [&](const char* p, int n) { return len >= n && std::memcmp(lower, p, n) == 0; };
        if (prefix("http://", 7) || prefix("https://", 8) || prefix("udp://", 6) || prefix("rtp://", 6) ||
            prefix("rtsp://", 7))
            result |= CategoryTV;
    }
    // Mirrors UrlIsSecret's four-letter scheme and group test on bytes, with an empty field (byte
    // 0 equal to 0) counting as unset. When TV is impossible, only the music markers are wanted,
    // so match can stop sooner.
    const bool tvPossible =
        !stream && len >= 5 && lower[4] == ':' &&
        (e.klasse[0] == 0 || e.kategorie[0] == 0 || startsWithTV(e.klasse) || startsWithTV(e.kategorie));
    const std::uint8_t found = m.matcher.match(lower, len, tvPossible ? kSetTV | kSetMusic : kSetMusic);
    if (found & kSetTV)
        result |= CategoryTV;
    if (found & kSetMusic)
        result |= CategoryMusicVideo;
    return result;
}

} // namespace lumaro
