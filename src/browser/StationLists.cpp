/*
 * Prepares a station list for the category pages and builds what they show. CatalogueIndex::build
 * puts each entry that falls into some category into one index: names and addresses in one shared
 * text, groups reduced to label ids, folded names in one byte buffer for substring search, and per
 * category the members in list order and name order. buildCountryItems and buildStationRows read
 * that index and take favourite flags from the list through each entry's position. The remaining
 * functions reorder or toggle favourites and make count texts and tool tips.
 */
#include "browser/StationLists.h"

#include "common/Helpers.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace lumaro {

namespace {

// Only the stored bytes at indexes 1 to storedTextBytes() are checked; one byte of 0x80 or above
// sends the field through text() instead of the direct Latin-1 copy.
bool isAscii(const FieldBytes& field) {
    const int stored = field.storedTextBytes();
    for (int i = 1; i <= stored; ++i)
        if (field.bytes[i] >= 0x80)
            return false;
    return true;
}

// Appends the field's text to text, plain ASCII taken over directly (Windows-1252 agrees with ASCII there);
// the start and length of the appended text.
std::pair<qsizetype, qsizetype> appendFieldText(QString& text, const FieldBytes& field, bool ascii) {
    // Example: with 10 code units in text and a field of length 5 storing "ABC", "ABC" and two
    // zero characters are appended and {10, 5} is returned.
    const qsizetype at = text.size();
    if (ascii) {
        const int stored = field.storedTextBytes();
        text.append(QLatin1StringView(reinterpret_cast<const char*>(field.bytes + 1), stored));
        // Bytes of the length not stored are zero.
        text.append(QString(field.length() - stored, QChar(0)));
    } else {
        text.append(field.text());
    }
    return {at, text.size() - at};
}

// Not empty after trimming (trimText's rule: code units up to the space count as blank).
bool hasVisible(QStringView text) {
    for (QChar c : text)
        if (c.unicode() > 0x20)
            return true;
    return false;
}

} // namespace

std::shared_ptr<const CatalogueIndex> CatalogueIndex::build(const StationList& list,
                                                            const Classifier& classify,
                                                            const TextMap& translateCabel,
                                                            const QHash<int, QString>* fullNames) {
    auto index = std::make_shared<CatalogueIndex>();
    index->m_identity = list.identity();
    index->m_size = list.size();
    index->m_generation = list.generation();
    index->m_entries.reserve(list.size());
    index->m_foldedNameAt.reserve(list.size() + 1);
    index->m_foldedNames.reserve(qsizetype(list.size()) * 16);
    QHash<QByteArray, int> labelOfGroup; // raw Kategorie bytes -> label id
    // Where each entry's name and address are in the text, set as views once the text no longer grows.
    struct Span {
        qsizetype nameAt, nameLength, addressAt, addressLength;
    };
    // Offsets are kept rather than views because appending to m_text can reallocate it and leave
    // earlier views dangling.
    std::vector<Span> spans;
    spans.reserve(list.size());
    index->m_text.reserve(qsizetype(list.size()) * 40);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const RecordFields r = list.fields(i);
        const unsigned cats = classify ? classify(r) : 0u;
        // Entries in no category, or every entry when there is no classifier, are left out, so
        // index positions differ from list positions; e.position leads back to the list.
        if (cats == 0)
            continue;
        Entry e;
        e.position = int(i);
        e.ident = list.ident(i);
        e.categories = cats;
        const int groupStored = r.kategorie.storedTextBytes();
        // fromRawData does not copy; padding with zero bytes up to the field's length matches how
        // appendFieldText fills the unstored part.
        QByteArray groupKey =
            QByteArray::fromRawData(reinterpret_cast<const char*>(r.kategorie.bytes + 1), groupStored);
        if (groupStored < r.kategorie.length())
            groupKey = groupKey + QByteArray(r.kategorie.length() - groupStored, '\0');
        // Each distinct raw group is decoded and translated once; groups with equal translations
        // share one label id through m_labelIds.
        auto known = labelOfGroup.constFind(groupKey);
        if (known == labelOfGroup.constEnd()) {
            const QString group = r.kategorie.text();
            const QString label = translateCabel ? translateCabel(group) : group;
            int id = index->m_labelIds.value(label, -1);
            if (id < 0) {
                id = int(index->m_labels.size());
                index->m_labels.append(label);
                index->m_labelIds.insert(label, id);
            }
            // The stored key must not point into the record: keep a copy.
            known = labelOfGroup.insert(QByteArray(groupKey.constData(), groupKey.size()), id);
        }
        e.label = *known;
        const auto full =
            fullNames ? fullNames->constFind(int(e.ident)) : QHash<int, QString>::const_iterator();
        // A full name found under the entry's ident replaces the record's name and marks it
        // fromLibrary, which exempts it from name merging later.
        e.fromLibrary = fullNames && full != fullNames->constEnd();
        const bool asciiName = !e.fromLibrary && isAscii(r.sendername);
        std::pair<qsizetype, qsizetype> name;
        if (e.fromLibrary) {
            name = {index->m_text.size(), full.value().size()};
            index->m_text.append(full.value());
        } else {
            name = appendFieldText(index->m_text, r.sendername, asciiName);
        }
        const auto address = appendFieldText(index->m_text, r.adress, isAscii(r.adress));
        spans.push_back({name.first, name.second, address.first, address.second});
        const QStringView text(index->m_text);
        // An entry is listable only if both name and address have a character above the space;
        // unlistable entries stay indexed but never get a row.
        e.listable = hasVisible(text.sliced(name.first, name.second)) &&
                     hasVisible(text.sliced(address.first, address.second));
        // Where each entry's folded name starts in m_foldedNames; namesContaining maps a byte hit
        // back to its entry through these offsets.
        index->m_foldedNameAt.push_back(int(index->m_foldedNames.size()));
        // ASCII names are lowered byte by byte, only A to Z changing; other names, library names
        // included, go through searchFold and are stored as UTF-8.
        if (asciiName) {
            const int len = r.sendername.length();
            for (int k = 1; k <= len; ++k) {
                const char c = char(r.sendername[k]);
                index->m_foldedNames.append(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
            }
        } else {
            index->m_foldedNames.append(searchFold(text.sliced(name.first, name.second)).toUtf8());
        }
        index->m_foldedNames.append('\0');
        index->m_entries.push_back(e);
    }
    // The text is complete: from here on it does not move.
    index->m_text.squeeze();
    {
        const QStringView text(index->m_text);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            index->m_entries[i].name = text.sliced(spans[i].nameAt, spans[i].nameLength);
            index->m_entries[i].address = text.sliced(spans[i].addressAt, spans[i].addressLength);
        }
    }

    const auto& entries = index->m_entries;
    // Name order, code unit by code unit. The first twelve code units packed into three numbers order
    // the names as their texts do (a missing unit counts as 0, below every character), so most
    // comparisons are integer comparisons on contiguous keys.
    struct SortKey {
        // Each code unit takes 16 bits, four per word. Example: "Abc" gives k[0] =
        // 0x0041006200630000 and k[1] = k[2] = 0, so it sorts before "Abcd", whose fourth unit
        // 0x64 is above the 0 of the missing one.
        quint64 k[3];
        int entry;
    };
    std::vector<SortKey> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QStringView n = entries[i].name;
        SortKey& key = keys[i];
        key.entry = int(i);
        for (int w = 0; w < 3; ++w) {
            quint64 v = 0;
            for (int k = 4 * w; k < 4 * w + 4; ++k)
                v = (v << 16) | (k < n.size() ? n.at(k).unicode() : 0u);
            key.k[w] = v;
        }
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        for (int w = 0; w < 3; ++w)
            if (a.k[w] != b.k[w])
                return a.k[w] < b.k[w];
        // Keys equal in all twelve units fall back to a full code-unit comparison; equal names
        // then go by entry index, so the order is total.
        const int c =
            entries[std::size_t(a.entry)].name.compare(entries[std::size_t(b.entry)].name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.entry < b.entry;
    });
    std::vector<int> order(entries.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].entry;
    std::vector<int> group(entries.size());
    // Each entry gets the sorted position of the first name in its run of equal names. Example:
    // names A, B, B, C in order give groups 0, 1, 1, 3.
    for (std::size_t k = 0; k < order.size(); ++k)
        group[std::size_t(order[k])] = k > 0 && entries[order[k]].name == entries[order[k - 1]].name
                                           ? group[std::size_t(order[k - 1])]
                                           : int(k);
    // Per category, m_members keeps entry order while m_byName and m_walk keep name order; m_walk
    // also carries each member's position, label, name group and flags.
    for (int c = 0; c < kCategoryCount; ++c) {
        const unsigned bit = categoryBit(Category(c));
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[i].categories & bit)
                index->m_members[c].push_back(i);
        for (int i : order) {
            const Entry& e = entries[std::size_t(i)];
            if (e.categories & bit) {
                index->m_byName[c].push_back(i);
                index->m_walk[c].push_back(
                    {i, e.position, e.label, group[std::size_t(i)], e.listable, e.fromLibrary});
            }
        }
    }
    return index;
}

bool CatalogueIndex::describes(const StationList& list) const {
    // Only identity and size are compared; stillDescribes also requires the generation the index
    // was built from.
    return list.identity() == m_identity && list.size() == m_size;
}

bool CatalogueIndex::stillDescribes(const StationList& list) const {
    return describes(list) && list.generation() == m_generation;
}

std::vector<char> CatalogueIndex::namesContaining(const QString& foldedFilter) const {
    std::vector<char> hit(m_entries.size(), 0);
    const QByteArray needle = foldedFilter.toUtf8();
    if (needle.isEmpty())
        return hit;
    // A 0 byte in the needle could match across the separators, so each name is folded and
    // searched on its own instead.
    if (needle.contains('\0')) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            hit[i] = searchFold(m_entries[i].name).contains(foldedFilter);
        return hit;
    }
    // UTF-8 is self-synchronising: a byte match of a whole encoded text is a match of its characters.
    // The 0 byte after each name keeps a match inside one name.
    const char* const begin = m_foldedNames.constData();
    const char* const end = begin + m_foldedNames.size();
    const char* from = begin;
    std::size_t entry = 0;
    while (from < end) {
        const void* found =
            ::memmem(from, std::size_t(end - from), needle.constData(), std::size_t(needle.size()));
        if (!found)
            break;
        const int at = int(static_cast<const char*>(found) - begin);
        // Hits arrive in rising order, so entry only moves forward. Example: with name starts 0, 5
        // and 9, a hit at byte 7 stops at entry 1.
        while (entry + 1 < m_foldedNameAt.size() && m_foldedNameAt[entry + 1] <= at)
            ++entry;
        hit[entry] = 1;
        // Go on after this name: one hit per entry is enough.
        from = entry + 1 < m_foldedNameAt.size() ? begin + m_foldedNameAt[entry + 1] : end;
    }
    return hit;
}

namespace {

// The positions in index.entries() of a category's members by identifier (the first one wins).
QHash<int, int> membersByIdent(const CatalogueIndex& index, Category category) {
    QHash<int, int> out;
    for (int pos : index.members(category))
        out.insert(int(index.entries()[std::size_t(pos)].ident), pos);
    return out;
}

// The recently played of a category that a list shows: entries, most recent first.
std::vector<int> recentEntries(const CatalogueIndex& index, Category category, const ListMarks& marks) {
    // Follows marks.recent in its order, skipping idents outside the category, unlistable entries
    // and hidden ones unless hidden entries are shown, and stops after kRecentShown entries.
    std::vector<int> out;
    if (marks.recent.empty())
        return out;
    const QHash<int, int> byIdent = membersByIdent(index, category);
    for (int ident : marks.recent) {
        const auto it = byIdent.constFind(ident);
        if (it == byIdent.constEnd() || !index.entries()[std::size_t(*it)].listable)
            continue;
        if (!marks.showHidden && marks.hidden.contains(ident))
            continue;
        out.push_back(*it);
        if (int(out.size()) == ListMarks::kRecentShown)
            break;
    }
    return out;
}

} // namespace

QStringList buildCountryItems(const CatalogueIndex& index, const StationList& list, Category category,
                              const CountryTexts& texts, const ListMarks* marks) {
    int favourites = 0;
    QStringList countries;
    std::vector<bool> seenLabel(index.labels().size(), false);
    QSet<QString> folded;
    const bool current = index.describes(list);
    for (int pos : index.members(category)) {
        const CatalogueIndex::Entry& e = index.entries()[pos];
        // Favourites are counted only when the index describes the list, since e.position is used
        // to read the list's favourite flag.
        if (current && list.favorite(std::size_t(e.position)) != 0)
            ++favourites;
        // Labels are deduplicated by id, then by case-folded text, so labels differing only in
        // case appear once, spelled as the first member met spells them.
        if (seenLabel[e.label])
            continue;
        seenLabel[e.label] = true;
        const QString& label = index.labels()[e.label];
        const QString key = label.toCaseFolded();
        if (folded.contains(key))
            continue;
        folded.insert(key);
        countries.append(label);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Locale collation without case; the stable sort keeps labels the collator finds equal in
    // their first-met order.
    std::stable_sort(countries.begin(), countries.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    // Prepending in reverse gives: the all item, the favourite item when there are favourites, the
    // recent item when a recent entry would show, the "-" separator, then the countries.
    countries.prepend(QStringLiteral("-"));
    if (marks && !recentEntries(index, category, *marks).empty())
        countries.prepend(texts.recent);
    if (favourites > 0)
        countries.prepend(texts.favorit);
    countries.prepend(texts.all);
    return countries;
}

std::vector<StationRow> buildStationRows(const CatalogueIndex& index, const StationList& list,
                                         Category category, const QString& country, const QString& filter,
                                         const CountryTexts& texts, const ListMarks* marks) {
    std::vector<StationRow> rows;
    if (!index.describes(list))
        return rows;
    // The "-" separator shows every country like the all item; a country text that is no known
    // label gives no rows.
    const bool everyCountry = country == texts.all || country == QLatin1String("-");
    const bool favourites = country == texts.favorit;
    const bool recent = marks && !texts.recent.isEmpty() && country == texts.recent;
    const int label = country.isEmpty() ? -1 : index.labelId(country);
    if (!everyCountry && !favourites && !recent && label < 0)
        return rows;
    const QString lowFilter = searchFold(filter);
    const std::vector<char> hits =
        lowFilter.isEmpty() ? std::vector<char>() : index.namesContaining(lowFilter);
    const auto isHidden = [&](int entry) {
        return marks && !marks->hidden.isEmpty() &&
               marks->hidden.contains(int(index.entries()[std::size_t(entry)].ident));
    };
    // Recent rows keep their recency order; only the name filter applies to them, not the country.
    if (recent) {
        for (int entry : recentEntries(index, category, *marks)) {
            if (!hits.empty() && !hits[std::size_t(entry)])
                continue;
            const int position = index.entries()[std::size_t(entry)].position;
            rows.push_back({entry, list.favorite(std::size_t(position)) != 0, isHidden(entry)});
        }
        return rows;
    }
    // The name group of the last non-library row added; library rows never change it and are never
    // merged.
    int lastAddedGroup = -1;
    const auto& walk = index.walkByName(category);
    rows.reserve(hits.empty() ? walk.size() : 64);
    for (const CatalogueIndex::Member& m : walk) {
        if (!hits.empty() && !hits[std::size_t(m.entry)])
            continue;
        const bool favorite = list.favorite(std::size_t(m.position)) != 0;
        if (!(everyCountry || (favourites && favorite) || (label >= 0 && m.label == label)))
            continue;
        if (!m.listable)
            continue;
        const bool hidden = isHidden(m.entry);
        if (hidden && !marks->showHidden)
            continue;
        // Equal names are adjacent in name order: a row with this name can only be the last one added.
        if (!m.fromLibrary) {
            if (m.nameGroup == lastAddedGroup)
                continue;
            lastAddedGroup = m.nameGroup;
        }
        rows.push_back({m.entry, favorite, hidden});
    }
    // Example: favouriteOrder 7, 3 and rows with idents 3, 5 and 7 give 7, 3, 5; idents missing
    // from the order get place.size() and stay at the end in name order.
    if (favourites && marks && !marks->favouriteOrder.empty()) {
        QHash<int, int> place;
        for (int i = 0; i < int(marks->favouriteOrder.size()); ++i)
            place.insert(marks->favouriteOrder[std::size_t(i)], i);
        const auto placeOf = [&](const StationRow& r) {
            return place.value(int(index.entries()[std::size_t(r.entry)].ident), int(place.size()));
        };
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const StationRow& a, const StationRow& b) { return placeOf(a) < placeOf(b); });
    }
    return rows;
}

std::vector<int> movedFavouriteOrder(const CatalogueIndex& index, const std::vector<StationRow>& rows,
                                     int ident, int before) {
    // Returns the rows' idents with ident moved before the row at index before, clamped so
    // rows.size() means last. Example: a, b, c, d moving a before 3 erases a, lowers before to 2
    // and gives b, c, a, d. An ident not among the rows returns the order unchanged.
    std::vector<int> order;
    order.reserve(rows.size());
    int from = -1;
    for (const StationRow& r : rows) {
        const int id = int(index.entries()[std::size_t(r.entry)].ident);
        if (id == ident)
            from = int(order.size());
        order.push_back(id);
    }
    if (from < 0)
        return order;
    before = std::clamp(before, 0, int(order.size()));
    order.erase(order.begin() + from);
    if (before > from)
        --before;
    order.insert(order.begin() + before, ident);
    return order;
}

QString countLabelText(const QString& filter, int rowCount, const TextMap& translate) {
    const auto tr = [&](const QString& s) { return translate ? translate(s) : s; };
    // With a filter the singular text is used for exactly one row. Example: 3 rows give the
    // translation of "%d Einträge" with 3 put in.
    if (filter.isEmpty())
        return tr(QStringLiteral("Alle Einträge"));
    const QString pattern = rowCount == 1 ? QStringLiteral("%d Eintrag") : QStringLiteral("%d Einträge");
    return Format(tr(pattern), rowCount);
}

std::optional<bool> toggleFavourite(StationList& list, int ident) {
    if (ident < 0)
        return std::nullopt;
    // Only the first record with the ident changes: Favorite becomes 1 when it was 0 and 0
    // otherwise, and the new state is returned; a negative or unknown ident changes nothing.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (int(list.ident(i)) == ident) {
            const bool mark = list.favorite(i) == 0;
            list.modify(i, [mark](REntries& e) { e.Favorite = mark ? 1 : 0; });
            return mark;
        }
    }
    return std::nullopt;
}

QString stationCellToolTip(int column, const QString& name, const QString& workingLanguage,
                           const QString& current) {
    // The favourite column's tip is German only when the working language is "de"; columns past
    // the name keep the current tip.
    if (column == 0)
        return workingLanguage == QLatin1String("de") ? QStringLiteral("Favorit?")
                                                      : QStringLiteral("Favorite?");
    if (column == 1)
        return name;
    return current;
}

} // namespace lumaro
