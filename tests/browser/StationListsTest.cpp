/*
 * Tests the station list helpers. CatalogueIndex::build turns a StationList into an index of
 * entries and group labels, and buildCountryItems, buildStationRows, movedFavouriteOrder,
 * countLabelText, toggleFavourite and stationCellToolTip read that index together with the list.
 * Most tests build the index with byKlasse, which picks categories from the Klasse text, and
 * cabel, which strips "(Kabel)" from group labels. ListMarks adds hidden, recently played and
 * favourite-order identifiers on top. The index is built once and read later, so several tests
 * change the list afterwards and check describes and stillDescribes, which tell whether an index
 * still matches the list it is read with.
 */
#include "browser/StationLists.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <functional>

using namespace lumaro;

// Declaring PrintTo inside Qt's namespace lets gtest find it by argument lookup, so failure
// messages show QString values as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Starts from emptyEntry and writes each text through setFieldText. The favourite flag becomes the
// byte 0 or 1, and ident defaults to 0.
REntries entry(const QString& klasse, const QString& group, const QString& name, const QString& address,
               bool favourite = false, quint16 ident = 0) {
    REntries e = emptyEntry();
    setFieldText(e.Klasse, klasse);
    setFieldText(e.Kategorie, group);
    setFieldText(e.Sendername, name);
    setFieldText(e.Adress, address);
    e.Favorite = favourite ? 1 : 0;
    e.Ident = ident;
    return e;
}

// Membership by Klasse keeps these tests independent of the address markers.
unsigned byKlasse(const RecordFields& e) {
    // Any other Klasse, such as "Webcams", gives 0, so that entry belongs to no category at all.
    // "Both" sets two bits, to test one entry listed in two categories.
    const QString k = e.klasse.text();
    if (k == "TV")
        return categoryBit(Category::TV);
    if (k == "Zeitungen")
        return categoryBit(Category::Zeitungen);
    if (k == "Both")
        return categoryBit(Category::TV) | categoryBit(Category::Webcam);
    return 0;
}

// Removes only the marker and keeps the space before it, so "X (Kabel)" becomes "X ". The cable
// case in the country test depends on that trailing space.
QString cabel(const QString& s) {
    QString r = s;
    r.remove("(Kabel)");
    return r;
}

// The two fixed country texts: the item that lists every entry and the favourites item. Tests pass
// them as expected labels and also as the country argument.
const CountryTexts kTexts{"Alle Sender", "Meine Favoriten"};

// Maps rows back to names through row.entry, an index into index.entries(), and keeps the row
// order so the comparisons also check sorting.
QStringList names(const CatalogueIndex& index, const std::vector<StationRow>& rows) {
    QStringList out;
    for (const StationRow& r : rows)
        out << index.entries()[r.entry].name.toString();
    return out;
}

// List positions 0 to 10 carry idents 1 to 11. The duplicates are deliberate: two "Beta" in groups
// "de" and "AT", and two "Empty", of which the DE one has a blank address. There is also an entry
// with an empty group and name, and a "Webcams" entry that byKlasse puts in no category. Zeta (TV)
// and Radio X (Zeitungen) are the only favourites.
StationList catalogue() {
    return {
        entry("TV", "DE", "Zeta", "http://z/", true, 1),
        entry("TV", "DE", "alpha", "http://a/", false, 2),
        entry("TV", "de", "Beta", "http://b1/", false, 3),
        entry("TV", "AT", "Beta", "http://b2/", false, 4),
        entry("TV", "DE", QString::fromUtf8("Émile"), "http://e/", false, 5),
        entry("TV", "AT", "Two Words", "http://t/", false, 6),
        entry("TV", "DE", "Empty", " \t", false, 7),
        entry("TV", "AT", "Empty", "http://empty/", false, 8),
        entry("Zeitungen", "DE", "Radio X", "http://x/", true, 9),
        entry("TV", "", "", "http://noname/", false, 10),
        entry("Webcams", "CH", "Nowhere", "http://n/", false, 11),
    };
}

} // namespace

TEST(CountryItems, BuiltInItemsLabelsAndOrder) {
    const StationList list = catalogue();
    // Items come in this order: the fixed texts, then "-", then the labels of the category's
    // entries. The favourites item is present because Zeta is a TV favourite. The empty label
    // appears although its only entry has an empty name and lists no row.
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    // "de" folds into the first spelling "DE"; the empty label is an item of its own; case-insensitive order.
    EXPECT_EQ(buildCountryItems(*index, list, Category::TV, kTexts),
              (QStringList{"Alle Sender", "Meine Favoriten", "-", "", "AT", "DE"}));
    // The favourite of another category does not count; an empty category has only the two fixed items.
    StationList news = {entry("Zeitungen", "b-Land", "N1", "http://1/"),
                        entry("Zeitungen", "A-Land", "N2", "u"), entry("Zeitungen", "a-land", "N3", "u"),
                        entry("TV", "Z", "T", "u", true)};
    // No Zeitungen entry is a favourite here, so the favourites item is left out. "a-land" folds
    // into the first spelling "A-Land", and "A-Land" sorting before "b-Land" shows that the order
    // ignores case.
    const auto newsIndex = CatalogueIndex::build(news, byKlasse, cabel);
    EXPECT_EQ(buildCountryItems(*newsIndex, news, Category::Zeitungen, kTexts),
              (QStringList{"Alle Sender", "-", "A-Land", "b-Land"}));
    EXPECT_EQ(buildCountryItems(*newsIndex, news, Category::Webcam, kTexts),
              (QStringList{"Alle Sender", "-"}));
    // Labels are the translated groups, compared untrimmed: "X (Kabel)" gives "X ", another item than "X".
    StationList cable = {entry("TV", "X (Kabel)", "A", "u"), entry("TV", "X", "B", "u")};
    const auto cableIndex = CatalogueIndex::build(cable, byKlasse, cabel);
    EXPECT_EQ(buildCountryItems(*cableIndex, cable, Category::TV, kTexts),
              (QStringList{"Alle Sender", "-", "X", "X "}));
}

TEST(StationRows, CountryAndFilterTable) {
    const StationList list = catalogue();
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    const QString emile = QString::fromUtf8("Émile");
    // Each case lists TV rows for one country and filter. Countries are matched exactly against
    // each entry's label, so the entry in "de" is listed only under "de", although the country
    // items fold it into "DE". The empty country lists nothing, even though an entry has the empty
    // group. A text that is no label, like "Nowhere", lists nothing. The blank-address "Empty" in
    // DE never shows, so every "Empty" row comes from AT.
    struct Case {
        QString country, filter;
        QStringList expected;
    } cases[] = {
        // Code-unit order: capitals, then small letters, then accented letters.
        {"Alle Sender", "", {"Beta", "Empty", "Two Words", "Zeta", "alpha", emile}},
        {"-", "", {"Beta", "Empty", "Two Words", "Zeta", "alpha", emile}},
        {"Meine Favoriten", "", {"Zeta"}},
        {"DE", "", {"Zeta", "alpha", emile}},
        {"de", "", {"Beta"}},
        {"AT", "", {"Beta", "Empty", "Two Words"}},
        {"", "", {}},
        {"Nowhere", "", {}},
        {"Alle Sender", " ", {"Two Words"}},
        {"Alle Sender", "BE", {"Beta"}},
        // Accents and case do not count: "É" is any e.
        {"Alle Sender", QString::fromUtf8("É"), {"Beta", "Empty", "Zeta", emile}},
        {"Alle Sender", "EMILE", {emile}},
        {"Alle Sender", "xyz", {}},
        {"AT", "e", {"Beta", "Empty"}},
    };
    for (const Case& c : cases) {
        // Without ListMarks no entry is hidden and no recent item exists.
        const auto rows = buildStationRows(*index, list, Category::TV, c.country, c.filter, kTexts);
        EXPECT_EQ(names(*index, rows), c.expected)
            << c.country.toStdString() << " / " << c.filter.toStdString();
    }
}

TEST(StationRows, HiddenRecentlyPlayedAndTheFavouritesOrder) {
    StationList list = catalogue();
    // The marks are changed before the index is built here, unlike in the stale-index test below.
    list.modify(1, [&](REntries& e) { e.Favorite = 1; }); // alpha
    list.modify(5, [&](REntries& e) { e.Favorite = 1; }); // Two Words
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    const QString emile = QString::fromUtf8("Émile");
    ListMarks marks;
    marks.hidden = {2, 3};                 // alpha; the first "Beta" (the AT one stays listed)
    marks.recent = {9, 5, 7, 2, 99, 6, 1}; // Radio X is no TV entry, 7 not listable, 99 unknown
    marks.favouriteOrder = {6, 42, 1};     // Two Words, (gone), Zeta; alpha unordered
    // A recent list holding at least one listable entry of the category adds "Zuletzt gesehen"
    // after the favourites item. That text is not passed in through kTexts.
    EXPECT_EQ(buildCountryItems(*index, list, Category::TV, kTexts, &marks),
              (QStringList{"Alle Sender", "Meine Favoriten", "Zuletzt gesehen", "-", "", "AT", "DE"}));
    // Only with an entry of the category played.
    EXPECT_EQ(buildCountryItems(*index, list, Category::Zeitungen, kTexts, &marks),
              (QStringList{"Alle Sender", "Meine Favoriten", "Zuletzt gesehen", "-", "DE"}));
    // Without ident 9, no Zeitungen entry was played, so the recent item goes while the favourites
    // item stays.
    marks.recent = {5, 7, 2, 99, 6, 1};
    EXPECT_EQ(buildCountryItems(*index, list, Category::Zeitungen, kTexts, &marks),
              (QStringList{"Alle Sender", "Meine Favoriten", "-", "DE"}));
    marks.recent = {9, 5, 7, 2, 99, 6, 1};
    // With showHidden false, hidden entries are dropped, and the AT "Beta" fills the place of the
    // hidden "de" one. With showHidden true, the hidden entries are listed in their usual place
    // with row.hidden set, so the first "Beta" is listed again. The recent item keeps the order of
    // marks.recent and skips idents 9, 7 and 99. The favourites item follows favouriteOrder, skips
    // 42, and puts the unordered alpha last.
    struct Case {
        QString country, filter;
        bool showHidden;
        QStringList expected;
        std::vector<bool> hidden;
    } cases[] = {
        {"Alle Sender", "", false, {"Beta", "Empty", "Two Words", "Zeta", emile}, {}},
        {"Alle Sender",
         "",
         true,
         {"Beta", "Empty", "Two Words", "Zeta", "alpha", emile},
         {true, false, false, false, true, false}},
        {"DE", "", false, {"Zeta", emile}, {}},
        {"Zuletzt gesehen", "", false, {emile, "Two Words", "Zeta"}, {}},
        {"Zuletzt gesehen", "", true, {emile, "alpha", "Two Words", "Zeta"}, {false, true, false, false}},
        {"Zuletzt gesehen", "e", false, {emile, "Zeta"}, {}},
        {"Meine Favoriten", "", false, {"Two Words", "Zeta"}, {}},
        {"Meine Favoriten", "", true, {"Two Words", "Zeta", "alpha"}, {false, false, true}},
    };
    for (const Case& c : cases) {
        marks.showHidden = c.showHidden;
        const auto rows = buildStationRows(*index, list, Category::TV, c.country, c.filter, kTexts, &marks);
        EXPECT_EQ(names(*index, rows), c.expected) << c.country.toStdString() << " / " << c.showHidden;
        // An empty hidden vector means the case does not check row.hidden.
        if (!c.hidden.empty()) {
            std::vector<bool> hidden;
            for (const StationRow& r : rows)
                hidden.push_back(r.hidden);
            EXPECT_EQ(hidden, c.hidden) << c.country.toStdString();
        }
    }
    // Only the last 20 played are listed.
    marks = {};
    for (int i = 0; i < 30; ++i)
        list.push_back(entry("TV", "DE", QStringLiteral("S%1").arg(i), "http://s/", false, quint16(100 + i)));
    // The old index no longer describes the grown list, so a new one is built.
    const auto big = CatalogueIndex::build(list, byKlasse, cabel);
    // recent is read from the front: the first kRecentShown idents, 129 down to 110, are listed.
    // S29 therefore leads, S10 closes, and S9 to S0 are dropped.
    for (int i = 29; i >= 0; --i)
        marks.recent.push_back(100 + i);
    const auto recent = buildStationRows(*big, list, Category::TV, "Zuletzt gesehen", "", kTexts, &marks);
    ASSERT_EQ(recent.size(), std::size_t(ListMarks::kRecentShown));
    EXPECT_EQ(big->entries()[recent.front().entry].name.toString(), "S29");
    EXPECT_EQ(big->entries()[recent.back().entry].name.toString(), "S10");
}

TEST(Favourites, MovedOrder) {
    const StationList list = catalogue();
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    // Rows of the entries with identifiers 1, 2, 5, 6 in this order.
    std::vector<StationRow> rows;
    for (int pos : {0, 1, 4, 5})
        rows.push_back({pos, true, false});
    // before counts rows in the order before the move. Moving ident 1 before row 2 (ident 5) takes
    // it out of first place and puts it between 2 and 5, giving 2, 1, 5, 6. A before value past
    // the end appends, and an ident not in the rows returns the current order.
    struct Case {
        int ident, before;
        std::vector<int> expected;
    } cases[] = {
        {6, 0, {6, 1, 2, 5}},  // last to the top
        {1, 4, {2, 5, 6, 1}},  // first to the end
        {1, 2, {2, 1, 5, 6}},  // down: before the row that was third
        {5, 1, {1, 5, 2, 6}},  // up
        {2, 1, {1, 2, 5, 6}},  // onto its own place
        {2, 99, {1, 5, 6, 2}}, // beyond the end
        {77, 0, {1, 2, 5, 6}}, // not listed: unchanged
    };
    for (const Case& c : cases)
        EXPECT_EQ(movedFavouriteOrder(*index, rows, c.ident, c.before), c.expected)
            << c.ident << " " << c.before;
}

TEST(StationRows, FirstEntryOfANameWinsAndRowsCarryTheirValues) {
    const StationList list = catalogue();
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    // Gives the ident of the first row with that name, or -1 when no row has it.
    auto identOf = [&](const std::vector<StationRow>& rows, const QString& name) {
        for (const StationRow& r : rows)
            if (index->entries()[r.entry].name == name)
                return int(index->entries()[r.entry].ident);
        return -1;
    };
    const auto all = buildStationRows(*index, list, Category::TV, "Alle Sender", "", kTexts);
    EXPECT_EQ(identOf(all, "Beta"), 3);  // first in catalogue order
    EXPECT_EQ(identOf(all, "Empty"), 8); // the first "Empty" has a blank address and adds no row
    const auto at = buildStationRows(*index, list, Category::TV, "AT", "", kTexts);
    EXPECT_EQ(identOf(at, "Beta"), 4); // the country excludes the first "Beta"
    EXPECT_EQ(index->entries()[at[0].entry].address.toString(), "http://b2/");
    // A row's favorite copies the entry's mark, and Zeta is the only TV favourite in catalogue().
    for (const StationRow& r : all)
        EXPECT_EQ(r.favorite, index->entries()[r.entry].name == u"Zeta");

    // An entry in two categories is listed in both.
    StationList both = {entry("Both", "G", "Shared", "http://s/")};
    const auto bothIndex = CatalogueIndex::build(both, byKlasse, cabel);
    EXPECT_EQ(buildStationRows(*bothIndex, both, Category::Webcam, "Alle Sender", "", kTexts).size(), 1u);
    EXPECT_EQ(buildStationRows(*bothIndex, both, Category::TV, "Alle Sender", "", kTexts).size(), 1u);
    EXPECT_TRUE(buildStationRows(*bothIndex, both, Category::Zeitungen, "Alle Sender", "", kTexts).empty());
}

TEST(StationRows, FavouriteMarksAreReadFromTheCatalogueAndStaleIndexesListNothing) {
    StationList list = catalogue();
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    // The index was built before this change, so the favourites rows show the mark is read from
    // the list each time rows are built.
    list.modify(1, [&](REntries& e) { e.Favorite = 1; }); // "alpha" marked after the index was built
    const auto favs = buildStationRows(*index, list, Category::TV, "Meine Favoriten", "", kTexts);
    // alpha sorts after Zeta because names are ordered by code units, as in the case table above.
    EXPECT_EQ(names(*index, favs), (QStringList{"Zeta", "alpha"}));
    EXPECT_EQ(buildCountryItems(*index, list, Category::TV, kTexts).at(1), "Meine Favoriten");
    // Adding an entry makes describes fail, and rows built from that index then come out empty.
    list.push_back(entry("TV", "DE", "New", "http://n/"));
    EXPECT_FALSE(index->describes(list));
    EXPECT_TRUE(buildStationRows(*index, list, Category::TV, "Alle Sender", "", kTexts).empty());
}

TEST(CountLabel, Texts) {
    const TextMap german = [](const QString& s) { return s; };
    const TextMap english = [](const QString& s) {
        if (s == "%d Eintrag")
            return QString("%d entry");
        if (s == "%d Einträge")
            return QString("%d entries");
        if (s == "Alle Einträge")
            return QString("All entries");
        return s;
    };
    // An empty filter gives the all-entries text whatever the row count. Any other filter, even a
    // single space, gives the count: the singular text only for exactly 1, the plural text for 0
    // and for counts above 1. The count replaces %d after the text is translated.
    struct Case {
        QString filter;
        int rows;
        TextMap translate;
        QString expected;
    } cases[] = {
        {"", 0, german, "Alle Einträge"}, {"", 7, german, "Alle Einträge"}, {"x", 0, german, "0 Einträge"},
        {"x", 1, german, "1 Eintrag"},    {"x", 2, german, "2 Einträge"},   {" ", 12, german, "12 Einträge"},
        {"x", 1, english, "1 entry"},     {"", 3, english, "All entries"},  {"x", 5, english, "5 entries"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countLabelText(c.filter, c.rows, c.translate), c.expected)
            << c.filter.toStdString() << c.rows;
}

TEST(Favourites, ToggleByIdent) {
    // Two entries share Ident 5, so the test can show which of them toggleFavourite changes.
    StationList list = {entry("TV", "G", "A", "u", false, 5), entry("TV", "G", "B", "u", true, 6),
                        entry("TV", "G", "A2", "u", false, 5)};
    // The returned value is the new mark of the entry that was flipped.
    EXPECT_EQ(toggleFavourite(list, 5), std::optional<bool>(true));
    EXPECT_EQ(list[0].Favorite, 1);
    EXPECT_EQ(list[2].Favorite, 0); // only the first entry with the Ident
    EXPECT_EQ(toggleFavourite(list, 5), std::optional<bool>(false));
    EXPECT_EQ(list[0].Favorite, 0);
    EXPECT_EQ(toggleFavourite(list, 6), std::optional<bool>(false));
    // An ident that no entry has, and a negative one, give nullopt.
    EXPECT_EQ(toggleFavourite(list, 99), std::nullopt);
    EXPECT_EQ(toggleFavourite(list, -1), std::nullopt);
}

TEST(Favourites, CellToolTips) {
    // Column 0 gives a fixed text that depends only on the language: German for "de", and English
    // for any other code, including the empty one. Column 1 gives the station name. Columns 2 and
    // 3 return the last argument unchanged.
    struct Case {
        int column;
        QString language, expected;
    } cases[] = {
        {0, "de", "Favorit?"},
        {0, "en", "Favorite?"},
        {0, "", "Favorite?"},
        {0, "fr", "Favorite?"},
        {1, "de", "A very long station name"},
        {2, "de", "before"},
        {3, "en", "before"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stationCellToolTip(c.column, "A very long station name", c.language, "before"), c.expected)
            << c.column << c.language.toStdString();
}

#include "catalogue/CatalogueGenerator.h"
#include "common/Helpers.h"

#include <set>

// The prepared walk must list exactly what the plain rules give: every entry in catalogue order, the
// first of each name that passes the country and the filter, rows sorted by name.
TEST(StationRows, PreparedWalkMatchesThePlainRules) {
    StationList list = generateCatalogue(3000, 11);
    // The two names differ only in case. The plain rules keep names apart by exact text, so both
    // must be listed.
    list.push_back(entry("TV", "DE", QString::fromUtf8("Äpfel Kanal"), "http://ae/"));
    list.push_back(entry("TV", "DE", QString::fromUtf8("ÄPFEL kanal"), "http://ae2/"));
    // Every seventh entry becomes a favourite, so the favourites item has entries to list.
    for (std::size_t i = 0; i < list.size(); i += 7)
        list.modify(i, [&](REntries& e) { e.Favorite = 1; });
    // Splits entries between TV and Webcam by the low two bits of the name's hash, so TV holds
    // only part of the catalogue.
    const auto anyCategory = [](const RecordFields& e) {
        return (qHash(e.sendername.text()) & 3u) == 0 ? categoryBit(Category::TV)
                                                      : categoryBit(Category::Webcam);
    };
    const auto index = CatalogueIndex::build(list, anyCategory, cabel);
    QStringList countries = buildCountryItems(*index, list, Category::TV, kTexts);
    ASSERT_GT(countries.size(), 4);
    // Four items from the front and the end of the country list, each tried with eight filters.
    // The filters include empty, a single space, mixed case, an accented prefix and a digit.
    for (const QString& country : {countries[0], countries[1], countries[3], countries.last()}) {
        for (const QString& filter : {QString(), QString("e"), QString("ka"), QString("KANAL"), QString(" "),
                                      QString::fromUtf8("äp"), QString("zzzz"), QString("1")}) {
            std::vector<int> expected; // positions in the StationList
            std::set<QString> names;
            // The plain rules in catalogue order: category, country, filter, first of each name,
            // then a blank name or address skips the entry.
            for (std::size_t i = 0; i < list.size(); ++i) {
                const REntries& e = list[i];
                if (!(anyCategory(RecordFields::of(e)) & categoryBit(Category::TV)))
                    continue;
                const QString label = cabel(fieldText(e.Kategorie));
                // Both fixed items and "-" match everything. The favourites item matches only
                // marked entries, and a label must equal the country exactly. The empty country
                // never matches.
                const bool match = country == kTexts.all || country == "-" ||
                                   (country == kTexts.favorit && e.Favorite) ||
                                   (!country.isEmpty() && country == label);
                const QString name = fieldText(e.Sendername);
                if (!match || (!filter.isEmpty() && !searchFold(name).contains(searchFold(filter))) ||
                    names.count(name))
                    continue;
                // This test runs after the duplicate check but before the insert. An entry that
                // cannot be listed therefore does not claim its name, and a later entry of that
                // name can still be listed, as with "Empty" above.
                if (trimText(name).isEmpty() || trimText(fieldText(e.Adress)).isEmpty())
                    continue;
                names.insert(name);
                expected.push_back(int(i));
            }
            // Names are unique after the set, so no ties arise and the sort's lack of stability
            // does not matter. QString's less-than compares code units, the same order as the case
            // tables.
            std::sort(expected.begin(), expected.end(), [&](int a, int b) {
                return fieldText(list[a].Sendername) < fieldText(list[b].Sendername);
            });
            std::vector<int> actual;
            for (const StationRow& r :
                 buildStationRows(*index, list, Category::TV, country, filter, kTexts)) {
                // position leads from the index entry back to its place in the StationList.
                actual.push_back(index->entries()[r.entry].position);
                EXPECT_EQ(r.favorite, list[actual.back()].Favorite != 0);
            }
            EXPECT_EQ(actual, expected) << country.toStdString() << " / " << filter.toStdString();
        }
    }
}

// The library's full names in any script are found without their accents and in either case.
TEST(StationRows, FilterFoldsCaseAndAccentsOfFullNames) {
    const QStringList fullNames = {QString::fromUtf8("Český rozhlas"),  QString::fromUtf8("ΕΡΤ Ελληνικά"),
                                   QString::fromUtf8("Łódź TV"),        QString::fromUtf8("Straße 1"),
                                   QString::fromUtf8("İstanbul Kanal"), QString::fromUtf8("Ñandú 😀 Kids"),
                                   QString::fromUtf8("ＴＶ Wide"),      QString::fromUtf8("Ostsee TV")};
    StationList list;
    QHash<int, QString> byIdent;
    for (int i = 0; i < fullNames.size(); ++i) {
        list.push_back(entry("TV", "Liste", "?", QString("http://l/%1").arg(i), false, quint16(100 + i)));
        byIdent.insert(100 + i, fullNames[i]);
    }
    // The last argument gives full names by Ident. Every record's own name is "?", so each match
    // shows the full name took the record name's place for both listing and filtering.
    const auto index = CatalogueIndex::build(list, byKlasse, cabel, &byIdent);
    // Fullwidth letters fold to plain ones, so "tv w" finds the fullwidth name. " tv" needs a
    // space before the letters, which only two names have.
    const struct Case {
        const char* filter;
        QStringList expected;
    } cases[] = {
        {"cesky", {QString::fromUtf8("Český rozhlas")}},
        {"ČESKÝ R", {QString::fromUtf8("Český rozhlas")}},
        {"ελληνικα", {QString::fromUtf8("ΕΡΤ Ελληνικά")}},
        {"ΕΛΛΗΝΙΚΆ", {QString::fromUtf8("ΕΡΤ Ελληνικά")}},
        {"ερτ", {QString::fromUtf8("ΕΡΤ Ελληνικά")}},
        {"lodz", {QString::fromUtf8("Łódź TV")}},
        {"strasse", {QString::fromUtf8("Straße 1")}},
        {"STRASSE", {QString::fromUtf8("Straße 1")}},
        {"istanbul", {QString::fromUtf8("İstanbul Kanal")}},
        {"ıstanbul", {QString::fromUtf8("İstanbul Kanal")}},
        {"nandu 😀", {QString::fromUtf8("Ñandú 😀 Kids")}},
        {"tv w", {QString::fromUtf8("ＴＶ Wide")}},
        {" tv", {QString::fromUtf8("Łódź TV"), QString::fromUtf8("Ostsee TV")}},
        {"ÓDŹ", {QString::fromUtf8("Łódź TV")}},
        {"zz", {}},
    };
    for (const Case& c : cases) {
        QStringList shown = names(*index, buildStationRows(*index, list, Category::TV, kTexts.all,
                                                           QString::fromUtf8(c.filter), kTexts));
        // Sorting both sides compares the sets and leaves row order out of this test.
        shown.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(shown, expected) << c.filter;
    }
}

TEST(StationRows, AReloadIntoTheSameStorageIsNoticed) {
    StationList list = catalogue();
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    EXPECT_TRUE(index->stillDescribes(list));
    list.modify(1,
                [&](REntries& e) { e.Favorite = 1; }); // marks change in place and are read at each rebuild
    EXPECT_TRUE(index->stillDescribes(list));
    // set replaces the whole record at position 1 with one of another name. describes still holds,
    // but stillDescribes notices the changed text.
    list.set(1, entry("TV", "DE", "Replaced", "http://r/", false, 2));
    EXPECT_TRUE(index->describes(list));
    EXPECT_FALSE(index->stillDescribes(list));
}

// Whatever the index read from a record changes in place: the index no longer describes the list, and a
// new one shows the change. Favourite marks and rewrites of the same bytes keep it.
TEST(StationRows, AnyListedFieldChangedInPlaceMakesTheIndexStale) {
    struct Change {
        const char* what;
        std::function<void(REntries&)> change;
        QStringList tvNames; // what a new index lists in TV with every country
    };
    const QStringList before{"Beta", "Empty", "Two Words", "Zeta", "alpha", QString::fromUtf8("Émile")};
    // Each change hits position 1, alpha. A new name lists Omega instead, moving the class takes
    // alpha out of TV, and a blank address makes it unlistable. The last four changes do not alter
    // which TV names a new index lists, so only stillDescribes can reveal them.
    const std::vector<Change> changes = {
        {"name",
         [](REntries& e) { setFieldText(e.Sendername, u"Omega"); },
         {"Beta", "Empty", "Omega", "Two Words", "Zeta", QString::fromUtf8("Émile")}},
        {"class",
         [](REntries& e) { setFieldText(e.Klasse, u"Zeitungen"); },
         {"Beta", "Empty", "Two Words", "Zeta", QString::fromUtf8("Émile")}},
        {"address emptied",
         [](REntries& e) { setFieldText(e.Adress, u" "); },
         {"Beta", "Empty", "Two Words", "Zeta", QString::fromUtf8("Émile")}},
        {"group", [](REntries& e) { setFieldText(e.Kategorie, u"CH"); }, before},
        {"ident", [](REntries& e) { e.Ident = 99; }, before},
        {"last byte of the address", [](REntries& e) { e.Adress[220] = 'x'; }, before},
        {"player", [](REntries& e) { e.Player = 1; }, before},
    };
    for (const Change& c : changes) {
        StationList list = catalogue();
        const auto index = CatalogueIndex::build(list, byKlasse, cabel);
        // Before each change, a favourite mark and a rewrite of unchanged bytes must leave the
        // index current.
        list.modify(1, [](REntries& e) { e.Favorite = 1; });
        list.set(2, list[2]);
        ASSERT_TRUE(index->stillDescribes(list)) << c.what;

        list.modify(1, c.change);
        EXPECT_TRUE(index->describes(list)) << c.what;
        EXPECT_FALSE(index->stillDescribes(list)) << c.what;
        // A new index built after the change must match the list again and show its effect on the
        // TV names.
        const auto rebuilt = CatalogueIndex::build(list, byKlasse, cabel);
        EXPECT_TRUE(rebuilt->stillDescribes(list)) << c.what;
        EXPECT_EQ(names(*rebuilt, buildStationRows(*rebuilt, list, Category::TV, kTexts.all, {}, kTexts)),
                  c.tvNames)
            << c.what;
    }
}

// Names and addresses live in one block of the index: each entry's views read the record's text (Windows-1252
// and ASCII alike), also once the list they were built from is gone.
TEST(CatalogueIndexText, EntriesKeepTheirDecodedTextsAfterTheList) {
    std::shared_ptr<const CatalogueIndex> index;
    QStringList expectedNames, expectedAddresses;
    {
        StationList list;
        for (int i = 0; i < 300; ++i) {
            // Every third name and every fifth address carries non-ASCII letters.
            const QString name =
                (i % 3 == 0 ? QString::fromUtf8("Sender Ä€ %1") : QString("Sender %1")).arg(i);
            const QString address =
                (i % 5 == 0 ? QString::fromUtf8("http://é.localhost/%1") : QString("http://s/%1")).arg(i);
            list.push_back(entry("TV", "DE", name, address, false, quint16(i + 1)));
            // Expected texts are read back through fieldText, so the index is compared against
            // what the record actually stores.
            expectedNames << fieldText(list.back().Sendername);
            expectedAddresses << fieldText(list.back().Adress);
        }
        // A name of spaces makes the last entry unlistable, though it still has an index entry.
        list.push_back(entry("TV", "DE", "  ", "http://blank/", false, 400));
        index = CatalogueIndex::build(list, byKlasse, cabel);
    }
    ASSERT_EQ(index->entries().size(), 301u);
    for (int i = 0; i < 300; ++i) {
        const CatalogueIndex::Entry& e = index->entries()[std::size_t(i)];
        EXPECT_EQ(e.name.toString(), expectedNames[i]);
        EXPECT_EQ(e.address.toString(), expectedAddresses[i]);
        EXPECT_TRUE(e.listable);
    }
    // Checks that the stored field kept these letters, so the comparisons above do cover non-ASCII
    // text.
    EXPECT_EQ(expectedNames[3], QString::fromUtf8("Sender Ä€ 3"));
    EXPECT_FALSE(index->entries()[300].listable) << "a blank name is not listed";
}

TEST(CatalogueIndexText, StoredFieldsGiveTheDecodedRecordsTexts) {
    // A length byte may claim more than the text (zeros follow) or more than the field holds.
    const auto set = [](std::uint8_t* field, const QByteArray& bytes, int length) {
        // Copies the bytes after the length byte and then writes the length, which may be larger
        // than the copied text.
        std::memcpy(field + 1, bytes.constData(), std::size_t(bytes.size()));
        field[0] = std::uint8_t(length);
    };
    const struct {
        const char* what;
        QByteArray name;
        int nameLength;
        QByteArray group;
        int groupLength;
        QByteArray address;
        int addressLength;
    } cases[] = {
        {"plain", "Kanal", 5, "DE", 2, "http://k/", 9},
        {"name and address shorter than their length bytes", "Kanal", 8, "DE", 2, "http://k/", 20},
        {"group shorter than its length byte", "Kanal", 5, "DE", 5, "http://k/", 9},
        {"length bytes beyond the fields", "Kanal", 255, "AT", 255, "http://k/", 255},
        {"Windows-1252 letters", "K\xc4nal \x80", 7, "\xd6sterreich (Kabel)", 18, "http://\xe4/", 10},
    };
    StationList list;
    for (const auto& c : cases) {
        // Starts from empty texts, so only the bytes set below fill the three fields.
        REntries e = entry("TV", "", "", "", false, quint16(list.size() + 1));
        set(e.Sendername, c.name, c.nameLength);
        set(e.Kategorie, c.group, c.groupLength);
        set(e.Adress, c.address, c.addressLength);
        list.push_back(e);
    }
    const auto index = CatalogueIndex::build(list, byKlasse, cabel);
    ASSERT_EQ(index->entries().size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const REntries e = list[i];
        const CatalogueIndex::Entry& entry = index->entries()[i];
        EXPECT_EQ(entry.name.toString(), fieldText(e.Sendername)) << cases[i].what;
        EXPECT_EQ(entry.address.toString(), fieldText(e.Adress)) << cases[i].what;
        // The label is looked up through entry.label in labels() and must equal the group with
        // cabel applied.
        EXPECT_EQ(index->labels()[entry.label], cabel(fieldText(e.Kategorie))) << cases[i].what;
        EXPECT_EQ(entry.ident, e.Ident) << cases[i].what;
    }
    // Case 0 stores "DE" with length 2 and case 2 the same bytes with length 5. The label keeps
    // the extra characters, so the two get different label numbers.
    EXPECT_NE(index->entries()[0].label, index->entries()[2].label) << "\"DE\" and \"DE\" with zeros differ";
    EXPECT_EQ(index->entries()[4].name.toString(), QString::fromUtf8("K\u00c4nal \u20ac"));
    // cabel leaves the space that stood before "(Kabel)".
    EXPECT_EQ(index->labels()[index->entries()[4].label], QString::fromUtf8("\u00d6sterreich "));
}
