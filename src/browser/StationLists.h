#pragma once

#include "catalogue/StationList.h"
#include "common/Category.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumaro {

// The categories an entry belongs to, one bit per Category (categoryBit), from the fields where they are
// stored (RecordFields::of for a decoded record).
using Classifier = std::function<unsigned(const RecordFields&)>;
using TextMap = std::function<QString(const QString&)>;

// A decoded, read-only view of the catalogue for list building: per listed entry its name (also
// folded for search, as UTF-8, for the filter), address, translated group label and categories, with the
// members of each category in catalogue order and in name order. Built once per catalogue state (on any
// thread: it only reads the list and calls the two functions given) and shared by the rows that refer to it,
// so a keystroke only walks prepared data. Names and addresses are decoded into one block of text owned by
// the index.
class CatalogueIndex {
public:
    struct Entry {
        int position = 0; // index in the StationList
        quint16 ident = 0;
        int label = 0; // into labels()
        unsigned categories = 0;
        bool listable = false;    // name and address are not empty after trimming
        bool fromLibrary = false; // the name is the library's full name of the entry
        QStringView name;         // into the index's text, valid as long as the index
        QStringView address;
    };

    // fullNames: names the library keeps for entries (by identifier) in place of the record's.
    static std::shared_ptr<const CatalogueIndex> build(const StationList& list, const Classifier& classify,
                                                       const TextMap& translateCabel,
                                                       const QHash<int, QString>* fullNames = nullptr);

    const std::vector<Entry>& entries() const { return m_entries; }
    // Positions in entries() of a category's members, in catalogue order.
    const std::vector<int>& members(Category c) const { return m_members[int(c)]; }
    // The same members ordered by name (code unit by code unit), equal names in catalogue order.
    const std::vector<int>& membersByName(Category c) const { return m_byName[int(c)]; }
    // What the list walk reads of each member in name order, side by side.
    struct Member {
        int entry;    // into entries()
        int position; // into the StationList
        int label;
        int nameGroup; // equal for equal names
        bool listable;
        bool fromLibrary;
    };
    const std::vector<Member>& walkByName(Category c) const { return m_walk[int(c)]; }
    const QStringList& labels() const { return m_labels; }
    // The id of a label spelled exactly like text, or -1.
    int labelId(const QString& text) const { return m_labelIds.value(text, -1); }
    // True while list is the catalogue state this index was built from (same identity and size).
    bool describes(const StationList& list) const;
    // describes(), and no record changed in place since the build in more than its favourite mark (the
    // marks are read from the list at each rebuild).
    bool stillDescribes(const StationList& list) const;
    // For each entry, whether its folded name (searchFold) contains the folded filter (which must not be
    // empty): one pass over all names kept side by side as UTF-8.
    std::vector<char> namesContaining(const QString& foldedFilter) const;

private:
    std::vector<Entry> m_entries;
    std::array<std::vector<int>, kCategoryCount> m_members;
    std::array<std::vector<int>, kCategoryCount> m_byName;
    std::array<std::vector<Member>, kCategoryCount> m_walk;
    QStringList m_labels;
    QHash<QString, int> m_labelIds;
    QString m_text;                  // the names and addresses of all entries, one after the other
    QByteArray m_foldedNames;        // the folded names (searchFold) as UTF-8, each ended by a 0 byte
    std::vector<int> m_foldedNameAt; // start of each entry's name in m_foldedNames
    quint64 m_identity = 0;          // StationList::identity()
    std::size_t m_size = 0;
    quint64 m_generation = 0; // StationList::generation()
};

// The built-in first items of every country box.
struct CountryTexts {
    QString all;     // Str_All
    QString favorit; // Str_Favorit
    QString recent = QStringLiteral("Zuletzt gesehen");
};

// What the user marked beyond the records, by identifier: hidden entries, the entries played last (most
// recent first) and the favourites' own order.
struct ListMarks {
    static constexpr int kRecentShown = 20;
    QSet<int> hidden;
    bool showHidden = false; // hidden entries are listed (greyed) instead of left out
    std::vector<int> recent;
    std::vector<int> favouriteOrder;
};

// The country box of a category: Str_All, Str_Favorit (only when one of the category's entries is a
// favourite), the recently played (only when one of them is listed in the category), "-", then each
// translated label once (case-insensitive, the first spelling wins), sorted case-insensitively by the
// locale's collation.
QStringList buildCountryItems(const CatalogueIndex& index, const StationList& list, Category category,
                              const CountryTexts& texts, const ListMarks* marks = nullptr);

// One row of a station table: the entry (position in CatalogueIndex::entries()), its favourite mark as the
// row shows it, and whether it is hidden (listed only while hidden entries are shown).
struct StationRow {
    int entry = 0;
    bool favorite = false;
    bool hidden = false;
};

// The rows of a category's station table for a chosen country item and the filter text: one row per
// distinct name (the first entry in catalogue order that passes wins) among the catalogue's own entries,
// every entry of the library besides, sorted by name code unit by code unit. The filter is folded
// (searchFold: case and accents do not count), not trimmed, and matches anywhere in the folded name. With
// marks: hidden entries are left out (or marked while shown); the favourites follow their own order (the
// others after them by name); the recently played item lists the last kRecentShown played entries of the
// category, most recent first.
std::vector<StationRow> buildStationRows(const CatalogueIndex& index, const StationList& list,
                                         Category category, const QString& country, const QString& filter,
                                         const CountryTexts& texts, const ListMarks* marks = nullptr);

// The favourites' order after the entry `ident` was moved before the row `before` (rows.size(): to the
// end) of the shown favourites: the identifiers of the rows, in their new order.
std::vector<int> movedFavouriteOrder(const CatalogueIndex& index, const std::vector<StationRow>& rows,
                                     int ident, int before);

// The count label: "Alle Einträge" with an empty filter, else "%d Eintrag" for one row, "%d Einträge"
// otherwise; translate gets the German pattern.
QString countLabelText(const QString& filter, int rowCount, const TextMap& translate);

// Inverts the Favorite of the first entry with this Ident; the new mark, or nothing when ident is negative
// or no entry has it.
std::optional<bool> toggleFavourite(StationList& list, int ident);

// The tool tip of a station table cell: column 0 asks "Favorit?" ("Favorite?" unless the working language
// is "de"), column 1 is the full name, other columns keep the tip they had.
QString stationCellToolTip(int column, const QString& name, const QString& workingLanguage,
                           const QString& current);

} // namespace lumaro
