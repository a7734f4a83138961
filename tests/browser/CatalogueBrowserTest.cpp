// The index the category pages share: kept while the catalogue only changes its favourite marks, built
// again when an entry changes what the lists show.
#include "browser/ui/CategoryPage.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

// Builds a TV entry in the "Deutschland" category whose address carries its ident, so two entries
// made with different idents differ in name, address and Ident.
REntries tvEntry(const QString& name, quint16 ident) {
    REntries e = emptyEntry();
    setFieldText(e.Klasse, QStringLiteral("TV"));
    setFieldText(e.Kategorie, QStringLiteral("Deutschland"));
    setFieldText(e.Sendername, name);
    setFieldText(e.Adress, QStringLiteral("http://a.example/%1").arg(ident));
    e.Ident = ident;
    return e;
}

// The index is compared by identity: the same object comes back after a favourite toggle, and a
// different one once list.modify has renamed an entry.
TEST(CatalogueBrowser, CheckedIndexIsBuiltAgainOnlyWhenAnEntryChanged) {
    StationList list{tvEntry(QStringLiteral("Kanal Eins"), 1), tvEntry(QStringLiteral("Kanal Zwei"), 2)};
    CatalogueBrowser browser;
    browser.stations = [&list]() -> StationList& { return list; };
    browser.classify = [](const RecordFields&) { return categoryBit(Category::TV); };
    browser.translateCabel = [](const QString& s) { return s; };

    const auto first = browser.checkedIndex();
    EXPECT_EQ(browser.checkedIndex(), first);
    // toggleFavourite on ident 2 returns the new mark, true here; the rows then built from the
    // unchanged index under the favourites label hold only that entry, so the mark is read from
    // the list when rows are built.
    ASSERT_EQ(toggleFavourite(list, 2), std::optional<bool>(true));
    EXPECT_EQ(browser.checkedIndex(), first) << "a favourite mark is read from the list";
    const CountryTexts texts = browser.countryTexts();
    const auto rows = buildStationRows(*first, list, Category::TV, texts.favorit, {}, texts);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(first->entries()[std::size_t(rows[0].entry)].name, QStringLiteral("Kanal Zwei"));

    // Renaming entry 0 through modify makes the next checkedIndex build a new index, and the call
    // after that returns this new one again.
    list.modify(0, [](REntries& e) { setFieldText(e.Sendername, QStringLiteral("Kanal Drei")); });
    const auto second = browser.checkedIndex();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->entries()[0].name, QStringLiteral("Kanal Drei"));
    EXPECT_EQ(browser.checkedIndex(), second);
}

} // namespace
} // namespace lumaro
