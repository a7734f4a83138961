/*
 * Checks that the station classifier sorts entries into TV, newspaper, webcam and music-video
 * categories the same way through both paths: the four text predicates, and classify on a record.
 * Marker hosts and pages come from BuildSettings lists, so addresses are built from the first
 * configured marker instead of from fixed strings. A table of named cases pins down the rules, and
 * a seeded random run compares classify with the predicates on many mixed inputs. One test shows
 * the marker cache refreshes only on resetClassificationMarkers, and the last feeds raw field
 * bytes with misleading length bytes through a StationList.
 */
#include "catalogue/Classification.h"
#include "catalogue/StationList.h"
#include "settings/BuildSettings.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace lumaro;

namespace {

// Builds a record from emptyEntry with the given texts and a fixed station name; mediaTyp is
// narrowed to one byte, so only values 0 to 255 pass through unchanged.
REntries makeEntry(const QString& klasse, const QString& kategorie, int mediaTyp, const QString& url) {
    REntries e = emptyEntry();
    setFieldText(e.Klasse, klasse);
    setFieldText(e.Kategorie, kategorie);
    setFieldText(e.Sendername, u"Name");
    setFieldText(e.Adress, url);
    e.MediaTyp = std::uint8_t(mediaTyp);
    return e;
}

// Reference result that classify must match exactly: each predicate adds its own flag, so one
// input can carry several categories, and UrlIsSecret alone decides CategoryTV.
Categories predicates(const QString& klasse, const QString& kategorie, int mediaTyp, const QString& url) {
    Categories c;
    if (UrlIsSecret(klasse, kategorie, url))
        c |= CategoryTV;
    if (UrlIsZeitung(mediaTyp, klasse, url))
        c |= CategoryZeitung;
    if (UrlIsWebcam(mediaTyp, klasse, url))
        c |= CategoryWebcam;
    if (UrlIsMusicVideo(klasse, url))
        c |= CategoryMusicVideo;
    return c;
}

// Turns the flag set into names so a failing EXPECT_EQ prints readable categories, e.g. TV plus
// MusicVideo gives "TV MusicVideo "; the empty set prints "none", and both sides get the same
// trailing spaces, so the comparison stays exact.
std::string show(Categories c) {
    std::string s;
    if (c & CategoryTV)
        s += "TV ";
    if (c & CategoryZeitung)
        s += "Zeitung ";
    if (c & CategoryWebcam)
        s += "Webcam ";
    if (c & CategoryMusicVideo)
        s += "MusicVideo ";
    return s.empty() ? "none" : s;
}

// Reads the first entry of the current BuildSettings list on every call, so after
// BuildSettings::reload with a changed environment the returned host can differ.
const QString tvHost() {
    return BuildSettings::tvStreamMarkers().at(0);
}
const QString musicPage() {
    return BuildSettings::musicVideoMarkers().at(0);
}
const QString mtvGerman() {
    return BuildSettings::mtvMediaIdMarkers().at(0);
}

} // namespace

// Each case is checked twice, through the predicates and through classify on a record built from
// the same texts, so every rule must hold on both paths.
TEST(Classification, Cases) {
    const Categories none;
    struct Case {
        const char* what;
        QString klasse, kategorie;
        int mediaTyp;
        QString url;
        Categories expected;
    };
    // As these cases show, TV needs two things. First, an address whose first four characters are
    // followed by "://" (so https and ftp fail) and that holds a TV marker or a _manifest.f4m
    // ending in any letter case. Second, a Klasse or Kategorie that begins with upper-case "TV",
    // unless one of them is empty. Newspapers need a Klasse starting "Zeitungen" in any case with
    // MediaTyp 3. Webcams need a Klasse starting "Webcam" with MediaTyp 2. Music videos need a
    // music-page or media-id marker anywhere in the address.
    const Case cases[] = {
        {"https is never TV", "TV", "TV - Deutschland", 3, "https://" + tvHost() + "/live", none},
        {"Kategorie begins with TV", "Sender", "TV - Deutschland", 3, "http://" + tvHost() + "/live",
         CategoryTV},
        {"lower-case tv does not count", "tv", "Deutschland", 3, "http://" + tvHost() + "/live", none},
        {"neither begins with TV", "Sender", "Deutschland", 3, "http://" + tvHost() + "/live", none},
        {"empty Klasse skips the TV test", "", "Deutschland", 0, "http://" + tvHost() + "/live", CategoryTV},
        {"empty Kategorie skips the TV test", "Radio", "", 0, "http://" + tvHost() + "/live", CategoryTV},
        {"manifest on any host", "TV", "Irgendwas", 1, "http://any.example/a/b_manifest.f4m", CategoryTV},
        {"manifest in capitals", "TV", "Irgendwas", 1, "http://ANY.example/B_MANIFEST.F4M", CategoryTV},
        {"marker in capitals", "TV", "TV", 3, "HTTP://" + tvHost().toUpper() + "/x", CategoryTV},
        {"marker anywhere", "TV", "TV", 3, "http://proxy.example/?u=" + tvHost(), CategoryTV},
        {"any four-letter scheme", "TV", "TV", 3, "rtmp://" + tvHost() + "/x", CategoryTV},
        {"three-letter scheme", "TV", "TV", 3, "ftp://" + tvHost() + "/x", none},
        {"address of four characters", "TV", "TV", 3, "http", none},
        {"no marker", "TV", "TV", 3, "http://example.com/live", none},
        {"non-ASCII address", "TV", "TV - \u00d6sterreich", 3, "http://" + tvHost() + "/\u00d6RF",
         CategoryTV},
        {"non-ASCII address without marker", "TV", "TV", 3, "http://\u00f6rf.example/", none},
        {"empty address", "TV", "TV", 3, "", none},
        {"ZEITUNGEN with MediaTyp 3", "ZEITUNGEN", "Deutschland", 3, "https://news.example/",
         CategoryZeitung},
        {"Zeitungen with MediaTyp 2", "Zeitungen", "Deutschland", 2, "https://news.example/", none},
        {"seven letters only", "Zeitung", "Deutschland", 3, "https://news.example/", none},
        {"Zeitungen and more", "Zeitungen \u00d6sterreich", "\u00d6sterreich", 3, "", CategoryZeitung},
        {"Klasse with umlaut first", "\u00dcberregionale Zeitungen", "Deutschland", 3, "", none},
        {"Webcams with a place", "Webcams Berlin", "Deutschland", 2, "http://cam.example/1.jpg",
         CategoryWebcam},
        {"WEBCAM with MediaTyp 3", "WEBCAM", "Deutschland", 3, "http://cam.example/1.jpg", none},
        {"five letters", "Webca", "Deutschland", 2, "http://cam.example/1.jpg", none},
        {"music page in capitals", "Musik", "Pop", 4, musicPage().toUpper() + "123", CategoryMusicVideo},
        {"music page inside another address", "Musik", "Pop", 4, "http://x.example/?next=" + musicPage(),
         CategoryMusicVideo},
        {"German MTV media id in a query", "Musik", "Pop", 4,
         "http://player.example/?uri=" + mtvGerman() + ":42", CategoryMusicVideo},
        {"media id of an unknown site", "Musik", "Pop", 4,
         "http://player.example/?uri=mgid:uma:video:other.example:1", none},
        {"newspaper and music video", "Zeitungen", "Deutschland", 3, "http://p.example/?" + mtvGerman(),
         CategoryZeitung | CategoryMusicVideo},
        {"TV and music video", "TV", "TV", 3, "http://" + tvHost() + "/?v=" + mtvGerman(),
         CategoryTV | CategoryMusicVideo},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the case text to both expectations below, so a failure names the
        // case and not just the loop pass.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(show(predicates(c.klasse, c.kategorie, c.mediaTyp, c.url)), show(c.expected));
        EXPECT_EQ(show(classify(makeEntry(c.klasse, c.kategorie, c.mediaTyp, c.url))), show(c.expected));
    }
}

// The media-id check finds a configured marker anywhere in the text and in any letter case; every
// configured marker must match, while the bare generic prefix without a site must not, and neither
// must an empty string.
TEST(Classification, IsMTVServer) {
    EXPECT_TRUE(IsMTVServer(mtvGerman()));
    EXPECT_TRUE(IsMTVServer("x " + mtvGerman().toUpper() + ":1"));
    for (const QString& m : BuildSettings::mtvMediaIdMarkers())
        EXPECT_TRUE(IsMTVServer("?uri=" + m)) << m.toStdString();
    EXPECT_FALSE(IsMTVServer("mgid:uma:video:"));
    EXPECT_FALSE(IsMTVServer(""));
}

// The byte-level classify must agree with the predicates on every kind of entry.
TEST(Classification, ClassifyAgreesWithThePredicates) {
    // A fixed seed makes the 20000 random inputs identical on every run, so a failure can be
    // reproduced from its printed inputs.
    QRandomGenerator rng(2024);
    // Classes and groups mix the exact prefixes with lower-case, upper-case, one-letter, empty and
    // non-ASCII variants, so every prefix comparison meets its near misses.
    const QStringList klassen{"TV",      "tv",         "Fernsehen",       "Zeitungen", "ZEITUNGEN",
                              "zeitung", "Webcams",    "WEBCAM x",        "Musik",     "",
                              "T",       "\u00c4rger", "Zeitungen \u00e9"};
    const QStringList kategorien{"TV - Deutschland", "Deutschland", "", "TV", "T",
                                 "\u00d6sterreich",  "tv - x"};
    // Address pieces cover accepted and refused schemes, an incomplete scheme, the manifest ending
    // in both cases, non-ASCII letters, a control byte and lower-case "tv".
    QStringList pieces{"http://",
                       "https://",
                       "rtmp://",
                       "ftp://",
                       "/",
                       "?x=",
                       "http:",
                       "a",
                       "Z",
                       "\u00e4",
                       "\u00c9",
                       "\x01",
                       "_manifest.f4m",
                       "_MANIFEST.F4M",
                       "mgid:uma:video:",
                       "HTTP://",
                       "tv"};
    // Each configured marker is added whole, upper-cased and with its last character dropped, so
    // random addresses hit exact matches, case-insensitive matches and one-character misses.
    for (const QString& m : BuildSettings::tvStreamMarkers() + BuildSettings::musicVideoMarkers() +
                                BuildSettings::mtvMediaIdMarkers()) {
        pieces << m << m.toUpper() << m.left(m.size() - 1);
    }
    for (int i = 0; i < 20000; ++i) {
        const QString klasse = klassen.at(int(rng.bounded(quint32(klassen.size()))));
        const QString kategorie = kategorien.at(int(rng.bounded(quint32(kategorien.size()))));
        // bounded(5u) yields 0 to 4, which covers webcam type 2, newspaper type 3 and the types
        // that match neither.
        const int mediaTyp = int(rng.bounded(5u));
        QString url;
        // From zero to five pieces per address, so an empty address comes up in about one draw of
        // six.
        const int n = int(rng.bounded(6u));
        for (int k = 0; k < n; ++k)
            url += pieces.at(int(rng.bounded(quint32(pieces.size()))));
        // The 220-character cut bounds the text; the record field may keep fewer characters, which
        // the comparison below accounts for.
        url = url.left(220);
        const REntries e = makeEntry(klasse, kategorie, mediaTyp, url);
        // Compare with what the record holds (texts are cut to their fields).
        const Categories expected =
            predicates(fieldText(e.Klasse), fieldText(e.Kategorie), mediaTyp, fieldText(e.Adress));
        // ASSERT_EQ stops at the first disagreement and prints the original, uncut inputs.
        ASSERT_EQ(show(classify(e)), show(expected))
            << "Klasse '" << klasse.toStdString() << "' Kategorie '" << kategorie.toStdString()
            << "' MediaTyp " << mediaTyp << " URL '" << url.toStdString() << "'";
    }
}

// Markers are read once and then cached: a changed environment plus BuildSettings::reload is not
// enough, and only resetClassificationMarkers makes the next call see the new host, both in
// UrlIsSecret and in classify.
TEST(Classification, MarkersAreCachedUntilReset) {
    const QString url = QStringLiteral("http://custom.example/live");
    EXPECT_FALSE(UrlIsSecret("TV", "TV", url)); // fills the cache
    qputenv("LUMARO_TV_STREAM_HOSTS", "custom.example");
    BuildSettings::reload();
    EXPECT_FALSE(UrlIsSecret("TV", "TV", url)) << "not re-read on a call";
    resetClassificationMarkers();
    EXPECT_TRUE(UrlIsSecret("TV", "TV", url));
    EXPECT_TRUE(classify(makeEntry("TV", "TV", 3, url)) & CategoryTV);
    // Restores the environment, reloads and resets the cache in this order so later tests see the
    // default markers; without the final reset the custom host would stay cached.
    qunsetenv("LUMARO_TV_STREAM_HOSTS");
    BuildSettings::reload();
    resetClassificationMarkers();
    EXPECT_FALSE(UrlIsSecret("TV", "TV", url));
    EXPECT_TRUE(UrlIsSecret("TV", "TV", "http://" + tvHost() + "/"));
}

// The fields read where a station list stores them classify as the predicates decide on the decoded
// record, also where the stored bytes end before the length byte says or the length byte is too large.
TEST(Classification, StoredFieldsClassifyAsTheDecodedRecord) {
    // Returns a writer that copies the Latin-1 bytes behind the length byte and sets that byte on
    // its own, so a case can claim more characters than it wrote. For example, 2 for the single
    // byte of "T" leaves a zero byte inside the text, and 255 reaches past the field.
    const auto text = [](const QString& s, int length) {
        return [s, length](std::uint8_t* field) {
            const QByteArray bytes = s.toLatin1();
            std::memcpy(field + 1, bytes.constData(), std::size_t(bytes.size()));
            field[0] = std::uint8_t(length);
        };
    };
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*)> klasse, kategorie, adress;
    };
    const QString tvAddress = "http://" + tvHost() + "/live";
    const std::vector<Case> cases = {
        {"plain", text("TV", 2), text("TV - Deutschland", 16), text(tvAddress, int(tvAddress.size()))},
        {"address shorter than its length byte", text("TV", 2), text("DE", 2),
         text(tvAddress, int(tvAddress.size()) + 40)},
        {"length bytes beyond the fields", text("Zeitungen", 255), text("T", 255), text(tvAddress, 255)},
        {"class ends in zeros", text("T", 2), text("Deutschland", 11),
         text(tvAddress, int(tvAddress.size()))},
        {"empty class and group", text("", 0), text("", 0), text(tvAddress, int(tvAddress.size()))},
        {"webcam class with zeros after", text("webcam", 12), text("", 0), text("http://cam/", 11)},
        {"music page", text("Musik", 5), text("", 0),
         text("http://" + musicPage(), 7 + int(musicPage().size()))},
        {"not ASCII", text("TV", 2), text(QString::fromUtf8("\u00d6sterreich"), 10),
         text(QString::fromUtf8("http://\u00e4.example/") + tvHost(), 19 + int(tvHost().size()))},
        {"stream address", text("Radio", 5), text("", 0), text("RTSP://cam/", 11)},
        {"no address", text("TV", 2), text("TV", 2), text("", 0)},
    };
    for (const Case& c : cases) {
        // Every field layout is tried with media types 0, 2 and 3, and with and without the stream
        // player, because the expected TV flag below depends on the player.
        for (int mediaTyp : {0, 2, 3}) {
            for (std::uint8_t player : {std::uint8_t(0), std::uint8_t(PlayerKind::Stream)}) {
                REntries e = emptyEntry();
                c.klasse(e.Klasse);
                c.kategorie(e.Kategorie);
                c.adress(e.Adress);
                setFieldText(e.Sendername, u"Name");
                e.MediaTyp = std::uint8_t(mediaTyp);
                e.Player = player;
                // The expected set is derived from what fieldText reads back, so whatever the
                // record yields for an overlong length byte or embedded zeros is the reference,
                // not the text that was written.
                const QString klasse = fieldText(e.Klasse), kategorie = fieldText(e.Kategorie),
                              address = fieldText(e.Adress);
                // TV is recomputed with the UrlIsSecret overload that also takes the player, since
                // a record carries a Player byte and classify on a record is expected to honour
                // it.
                Categories expected = predicates(klasse, kategorie, mediaTyp, address) & ~CategoryTV;
                if (UrlIsSecret(klasse, kategorie, address, player))
                    expected |= CategoryTV;

                // A one-entry StationList; fields(0) reads the texts where the list stores them,
                // and these must decode to the same strings as fieldText and classify like the raw
                // entry.
                const StationList list{e};
                const RecordFields stored = list.fields(0);
                EXPECT_EQ(stored.klasse.text(), klasse) << c.what;
                EXPECT_EQ(stored.kategorie.text(), kategorie) << c.what;
                EXPECT_EQ(stored.adress.text(), address) << c.what;
                EXPECT_EQ(stored.sendername.text(), QStringLiteral("Name")) << c.what;
                EXPECT_EQ(show(classify(stored)), show(expected))
                    << c.what << ", media type " << mediaTyp << ", player " << int(player);
                EXPECT_EQ(show(classify(e)), show(expected))
                    << c.what << ", media type " << mediaTyp << ", player " << int(player);
            }
        }
    }
}
