#include "browser/StationLists.h"

#include "common/Helpers.h"

#include <QCollator>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace lumaro {

std::shared_ptr<const CatalogueIndex>
CatalogueIndex::build(const StationList& list, const Classifier& classify, const TextMap& translateCabel) {
    auto index = std::make_shared<CatalogueIndex>();
    index->data_ = list.data();
    index->size_ = list.size();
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
        index->entries_.push_back(std::move(e));
    }

    const auto& entries = index->entries_;
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = QString::compare(entries[a].name, entries[b].name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a < b;
    });
    for (int c = 0; c < kCategoryCount; ++c) {
        const unsigned bit = categoryBit(Category(c));
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[i].categories & bit)
                index->members_[c].push_back(i);
        for (int i : order)
            if (entries[i].categories & bit)
                index->byName_[c].push_back(i);
    }
    return index;
}

bool CatalogueIndex::describes(const StationList& list) const {
    return list.data() == data_ && list.size() == size_;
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
    const QString* lastAdded = nullptr;
    const auto& entries = index.entries();
    for (int pos : index.membersByName(category)) {
        const CatalogueIndex::Entry& e = entries[pos];
        const bool favorite = list[e.position].Favorite != 0;
        if (!(everyCountry || (favourites && favorite) || (label >= 0 && e.label == label)))
            continue;
        if (!lowFilter.isEmpty() && !e.lowerName.contains(lowFilter))
            continue;
        // Equal names are adjacent in name order: a row with this name can only be the last one added.
        if (lastAdded && *lastAdded == e.name)
            continue;
        if (!e.listable)
            continue;
        rows.push_back({pos, favorite});
        lastAdded = &e.name;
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
