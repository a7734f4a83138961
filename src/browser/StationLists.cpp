#include "browser/StationLists.h"

#include "common/Helpers.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace lumaro {

std::shared_ptr<const CatalogueIndex>
CatalogueIndex::build(const StationList& list, const Classifier& classify, const TextMap& translateCabel) {
    auto index = std::make_shared<CatalogueIndex>();
    index->data_ = list.data();
    index->size_ = list.size();
    index->fingerprint_ = fingerprint(list);
    index->entries_.reserve(list.size());
    QHash<QString, int> labelOfGroup; // raw Kategorie -> label id
    for (std::size_t i = 0; i < list.size(); ++i) {
        const REntries& r = list[i];
        const unsigned cats = classify ? classify(r) : 0u;
        if (cats == 0)
            continue;
        Entry e;
        e.position = int(i);
        e.ident = r.Ident;
        e.categories = cats;
        const QString group = fieldText(r.Kategorie);
        auto known = labelOfGroup.constFind(group);
        if (known == labelOfGroup.constEnd()) {
            const QString label = translateCabel ? translateCabel(group) : group;
            int id = index->labelIds_.value(label, -1);
            if (id < 0) {
                id = int(index->labels_.size());
                index->labels_.append(label);
                index->labelIds_.insert(label, id);
            }
            known = labelOfGroup.insert(group, id);
        }
        e.label = *known;
        e.name = fieldText(r.Sendername);
        e.lowerName = lowerText(e.name);
        e.address = fieldText(r.Adress);
        e.listable = !trimText(e.name).isEmpty() && !trimText(e.address).isEmpty();
        index->lowerNameAt_.push_back(int(index->lowerNames_.size()));
        index->lowerNames_.append(e.lowerName.toUtf8());
        index->lowerNames_.append('\0');
        index->entries_.push_back(std::move(e));
    }

    const auto& entries = index->entries_;
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = QString::compare(entries[a].name, entries[b].name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<int> group(entries.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        group[std::size_t(order[k])] = k > 0 && entries[order[k]].name == entries[order[k - 1]].name
                                           ? group[std::size_t(order[k - 1])]
                                           : int(k);
    for (int c = 0; c < kCategoryCount; ++c) {
        const unsigned bit = categoryBit(Category(c));
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[i].categories & bit)
                index->members_[c].push_back(i);
        for (int i : order) {
            const Entry& e = entries[std::size_t(i)];
            if (e.categories & bit) {
                index->byName_[c].push_back(i);
                index->walk_[c].push_back({i, e.position, e.label, group[std::size_t(i)], e.listable});
            }
        }
    }
    return index;
}

bool CatalogueIndex::describes(const StationList& list) const {
    return list.data() == data_ && list.size() == size_;
}

bool CatalogueIndex::stillDescribes(const StationList& list) const {
    return describes(list) && fingerprint(list) == fingerprint_;
}

quint64 CatalogueIndex::fingerprint(const StationList& list) {
    // A sample of the fields that decide what the lists show (identifier, the start of the name, the
    // group, the class and the address, the media type), not the favourite marks, which change in place
    // and are read at every rebuild.
    quint64 h = 14695981039346656037ull;
    const auto mix = [&h](const void* bytes) {
        quint64 word;
        std::memcpy(&word, bytes, sizeof word);
        h = (h ^ word) * 1099511628211ull;
        h ^= h >> 29;
    };
    for (const REntries& e : list) {
        mix(e.Sendername);
        mix(e.Sendername + 8);
        mix(e.Kategorie);
        mix(e.Klasse);
        mix(e.Adress);
        const quint64 small = quint64(quint16(e.Ident)) | (quint64(e.MediaTyp) << 16);
        mix(&small);
    }
    return h;
}

std::vector<char> CatalogueIndex::namesContaining(const QString& lowerFilter) const {
    std::vector<char> hit(entries_.size(), 0);
    const QByteArray needle = lowerFilter.toUtf8();
    if (needle.isEmpty())
        return hit;
    if (needle.contains('\0')) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            hit[i] = entries_[i].lowerName.contains(lowerFilter);
        return hit;
    }
    // UTF-8 is self-synchronising: a byte match of a whole encoded text is a match of its characters.
    // The 0 byte after each name keeps a match inside one name.
    const char* const begin = lowerNames_.constData();
    const char* const end = begin + lowerNames_.size();
    const char* from = begin;
    std::size_t entry = 0;
    while (from < end) {
        const void* found =
            ::memmem(from, std::size_t(end - from), needle.constData(), std::size_t(needle.size()));
        if (!found)
            break;
        const int at = int(static_cast<const char*>(found) - begin);
        while (entry + 1 < lowerNameAt_.size() && lowerNameAt_[entry + 1] <= at)
            ++entry;
        hit[entry] = 1;
        // Go on after this name: one hit per entry is enough.
        from = entry + 1 < lowerNameAt_.size() ? begin + lowerNameAt_[entry + 1] : end;
    }
    return hit;
}

QStringList buildCountryItems(const CatalogueIndex& index, const StationList& list, Category category,
                              const CountryTexts& texts) {
    int favourites = 0;
    QStringList countries;
    std::vector<bool> seenLabel(index.labels().size(), false);
    QSet<QString> folded;
    const bool current = index.describes(list);
    for (int pos : index.members(category)) {
        const CatalogueIndex::Entry& e = index.entries()[pos];
        if (current && list[e.position].Favorite != 0)
            ++favourites;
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
    std::stable_sort(countries.begin(), countries.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    countries.prepend(QStringLiteral("-"));
    if (favourites > 0)
        countries.prepend(texts.favorit);
    countries.prepend(texts.all);
    return countries;
}

std::vector<StationRow> buildStationRows(const CatalogueIndex& index, const StationList& list,
                                         Category category, const QString& country, const QString& filter,
                                         const CountryTexts& texts) {
    std::vector<StationRow> rows;
    if (!index.describes(list))
        return rows;
    const bool everyCountry = country == texts.all || country == QLatin1String("-");
    const bool favourites = country == texts.favorit;
    const int label = country.isEmpty() ? -1 : index.labelId(country);
    if (!everyCountry && !favourites && label < 0)
        return rows;
    const QString lowFilter = lowerText(filter);
    const std::vector<char> hits =
        lowFilter.isEmpty() ? std::vector<char>() : index.namesContaining(lowFilter);
    int lastAddedGroup = -1;
    const auto& walk = index.walkByName(category);
    rows.reserve(hits.empty() ? walk.size() : 64);
    for (const CatalogueIndex::Member& m : walk) {
        if (!hits.empty() && !hits[std::size_t(m.entry)])
            continue;
        const bool favorite = list[std::size_t(m.position)].Favorite != 0;
        if (!(everyCountry || (favourites && favorite) || (label >= 0 && m.label == label)))
            continue;
        // Equal names are adjacent in name order: a row with this name can only be the last one added.
        if (m.nameGroup == lastAddedGroup)
            continue;
        if (!m.listable)
            continue;
        rows.push_back({m.entry, favorite});
        lastAddedGroup = m.nameGroup;
    }
    return rows;
}

QString countLabelText(const QString& filter, int rowCount, const TextMap& translate) {
    const auto tr = [&](const QString& s) { return translate ? translate(s) : s; };
    if (filter.isEmpty())
        return tr(QStringLiteral("Alle Einträge"));
    const QString pattern = rowCount == 1 ? QStringLiteral("%d Eintrag") : QStringLiteral("%d Einträge");
    return Format(tr(pattern), rowCount);
}

std::optional<bool> toggleFavourite(StationList& list, int ident) {
    if (ident < 0)
        return std::nullopt;
    for (REntries& e : list) {
        if (int(e.Ident) == ident) {
            e.Favorite = e.Favorite != 0 ? 0 : 1;
            return e.Favorite != 0;
        }
    }
    return std::nullopt;
}

QString stationCellToolTip(int column, const QString& name, const QString& workingLanguage,
                           const QString& current) {
    if (column == 0)
        return workingLanguage == QLatin1String("de") ? QStringLiteral("Favorit?")
                                                      : QStringLiteral("Favorite?");
    if (column == 1)
        return name;
    return current;
}

} // namespace lumaro
