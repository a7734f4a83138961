/*
 * Builds a reproducible synthetic station list. One QRandomGenerator seeded by the caller drives
 * every choice: entry kind, names, addresses and flags. The order of the rng calls therefore fixes
 * the result for a given seed. Identifiers come from a shuffled pool of 1..65534, taken in order,
 * which keeps them distinct. Addresses use .localhost names unless the build settings supply TV
 * hosts, music pages or MTV media ids.
 */
#include "catalogue/CatalogueGenerator.h"

#include "settings/BuildSettings.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <numeric>
#include <vector>

namespace lumaro {
namespace {

const char* const kCountries[] = {
    "Deutschland",    "Österreich", "Schweiz",    "Frankreich",   "Italien",  "Spanien",    "Niederlande",
    "Belgien",        "Polen",      "Tschechien", "Dänemark",     "Schweden", "Norwegen",   "Finnland",
    "Großbritannien", "Irland",     "Portugal",   "Griechenland", "Türkei",   "Ungarn",     "Kroatien",
    "Russland",       "USA",        "Kanada",     "Brasilien",    "Japan",    "Australien", "Indien",
    "Ägypten",        "Südafrika",  "Luxemburg",  "Slowenien"};

const char* const kTvWords[] = {"Kanal", "Sport", "Nachrichten", "Kultur", "Musik", "Kinder",
                                "Film",  "Doku",  "Regional",    "Wetter", "Info",  "Serien"};
const char* const kPaperFirst[] = {"Neue",      "Allgemeine", "Freie", "Westliche",
                                   "Nördliche", "Tägliche",   "Kleine"};
const char* const kPaperSecond[] = {"Rundschau", "Presse", "Zeitung", "Nachrichten",
                                    "Post",      "Stimme", "Bote"};
const char* const kCamPlaces[] = {"Hafen",   "Marktplatz", "Strand", "Gipfel",
                                  "Bahnhof", "Altstadt",   "See",    "Brücke"};
const char* const kGenres[] = {"Pop", "Rock", "Hip-Hop", "Dance", "Schlager", "Charts", "Alternative", "R&B"};
const char* const kArtists[] = {"Nordlicht",  "Die Kometen", "Mara Lind", "Echo Park",
                                "Silberband", "Juno Vega",   "Kaskade",   "Polarstern"};

// Picks uniformly from a fixed array. N comes from the array type, so the index is always in
// range.
template <typename T, std::size_t N>
const T& pick(QRandomGenerator& rng, const T (&items)[N]) {
    return items[rng.bounded(quint32(N))];
}

// Lower-cases the text, keeps a-z and 0-9, and turns each run of other characters into a single
// '-', dropping any trailing ones; a leading '-' can remain. For example, 'Kanal 5 Österreich'
// gives 'kanal-5-sterreich'.
QString slug(const QString& text) {
    QString out;
    for (QChar c : text.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out += c;
        else if (!out.endsWith(u'-'))
            out += u'-';
    }
    while (out.endsWith(u'-'))
        out.chop(1);
    return out;
}

void setTexts(REntries& e, const QString& klasse, const QString& kategorie, const QString& name,
              const QString& address) {
    setFieldText(e.Klasse, klasse);
    setFieldText(e.Kategorie, kategorie);
    setFieldText(e.Sendername, name);
    setFieldText(e.Adress, address);
}

} // namespace

StationList generateCatalogue(int count, quint32 seed) {
    // Negative counts give an empty list. The upper bound equals the size of the identifier pool,
    // so each entry gets its own identifier.
    count = std::clamp(count, 0, kMaxCatalogueEntries);
    QRandomGenerator rng(seed);

    const QStringList tvHosts = BuildSettings::list("TV_STREAM_HOSTS");
    const QStringList musicPages = BuildSettings::musicVideoMarkers();
    const QStringList mtvIds = BuildSettings::mtvMediaIdMarkers();

    // Fisher-Yates shuffle of 1..65534. The whole pool is always shuffled, whatever the count, so
    // the shuffle's draws never depend on count. With the same seed and build settings, a smaller
    // count yields a prefix of a larger one.
    std::vector<quint16> idents(kMaxCatalogueEntries);
    std::iota(idents.begin(), idents.end(), quint16(1));
    for (std::size_t i = idents.size() - 1; i > 0; --i)
        std::swap(idents[i], idents[rng.bounded(quint32(i + 1))]);

    StationList out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        REntries e = emptyEntry();
        const QString country = QString::fromUtf8(pick(rng, kCountries));
        // The kind is drawn from 0..99: below 40 is TV (40%), 40..64 newspapers (25%), 65..84
        // webcams (20%), and the rest music videos (15%).
        const quint32 kind = rng.bounded(100u);
        if (kind < 40) {
            // TV
            const QString name = QStringLiteral("%1 %2 %3")
                                     .arg(QString::fromUtf8(pick(rng, kTvWords)))
                                     .arg(i % 97 + 1)
                                     .arg(country);
            // About 3 in 10 TV entries go into the '(Kabel)' group of their country.
            const bool cable = rng.bounded(10u) < 3;
            const QString group =
                QStringLiteral("TV - ") + country + (cable ? QStringLiteral(" (Kabel)") : QString());
            // With no TV hosts configured, a fixed host is used and no rng draw is taken for it,
            // which shifts all later draws.
            const QString host =
                tvHosts.isEmpty()
                    ? QStringLiteral("stream.localhost")
                    : BuildSettings::hostWithPort(tvHosts.at(int(rng.bounded(quint32(tvHosts.size())))));
            const QString address =
                rng.bounded(10u) == 0
                    ? QStringLiteral("http://%1/hds/%2-%3_manifest.f4m").arg(host, slug(name)).arg(i)
                    : QStringLiteral("http://%1/live/%2-%3.m3u8").arg(host, slug(name)).arg(i);
            // Klasse is 'Fernsehen' for one entry in five and 'TV' otherwise. MediaTyp is 1 for an
            // independent one in five and 3 otherwise.
            setTexts(e, rng.bounded(5u) == 0 ? QStringLiteral("Fernsehen") : QStringLiteral("TV"), group,
                     name, address);
            e.MediaTyp = rng.bounded(5u) == 0 ? 1 : 3;
        } else if (kind < 65) {
            // newspapers
            const QString name = QString::fromUtf8(pick(rng, kPaperFirst)) + u' ' +
                                 QString::fromUtf8(pick(rng, kPaperSecond)) +
                                 QStringLiteral(" %1").arg(i % 211 + 1);
            const QString address = QStringLiteral("http://www.%1-%2.localhost/").arg(slug(name)).arg(i);
            setTexts(e, QStringLiteral("Zeitungen"), country, name, address);
            e.MediaTyp = 3;
        } else if (kind < 85) {
            // webcams
            const QString place = QString::fromUtf8(pick(rng, kCamPlaces));
            const QString name = QStringLiteral("%1 %2 %3").arg(place, country).arg(i % 53 + 1);
            const QString address =
                QStringLiteral("http://cam-%1.localhost/%2/current.jpg").arg(i).arg(slug(place));
            setTexts(e,
                     rng.bounded(3u) == 0 ? QStringLiteral("Webcams ") + country : QStringLiteral("Webcams"),
                     country, name, address);
            e.MediaTyp = 2;
            // Refresh interval of 15..60 seconds, since bounded(46) yields 0..45.
            e.RefreshSek = std::uint8_t(15 + rng.bounded(46u));
        } else {
            // music videos
            const QString artist = QString::fromUtf8(pick(rng, kArtists));
            const QString name = QStringLiteral("%1 - Titel %2").arg(artist).arg(i % 389 + 1);
            QString address;
            // bounded(3) is drawn before the emptiness test, so it is consumed even without MTV
            // ids. Without ids the address falls back to a configured music page, then to the
            // placeholder host.
            if (rng.bounded(3u) == 0 && !mtvIds.isEmpty()) {
                address = QStringLiteral("http://player.localhost/embed?uri=%1:%2")
                              .arg(mtvIds.at(int(rng.bounded(quint32(mtvIds.size())))))
                              .arg(100000 + i);
            } else if (!musicPages.isEmpty()) {
                address = musicPages.at(int(rng.bounded(quint32(musicPages.size())))) + slug(name) +
                          QStringLiteral("-%1").arg(i);
            } else {
                address = QStringLiteral("http://music.localhost/%1").arg(i);
            }
            setTexts(e, QStringLiteral("Musikvideos"), QString::fromUtf8(pick(rng, kGenres)), name, address);
            e.MediaTyp = 4;
            // Play length of 120..359 seconds.
            e.PlayLenSek = quint16(120 + rng.bounded(240u));
        }
        // These flags apply to every kind. About one entry in three is encrypted. ReqBuild is 10
        // or 11 for one in twenty each and 0 otherwise. SystemFlag 1 means no entry counts as the
        // user's own. One in fifty entries is a favourite.
        e.IsEncrypted = rng.bounded(3u) == 0 ? 1 : 0;
        const quint32 req = rng.bounded(20u);
        e.ReqBuild = req == 0 ? 10 : req == 1 ? 11 : 0;
        e.SystemFlag = 1;
        e.Favorite = rng.bounded(50u) == 0 ? 1 : 0;
        e.Ident = idents[std::size_t(i)];
        out.push_back(e);
    }
    return out;
}

} // namespace lumaro
