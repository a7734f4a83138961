/*
 * Brings parsed playlists and XMLTV guides into the library and keeps the station catalogue in
 * step with it. applyPlaylist appends the entries to the catalogue first, then replaces the
 * source's library channels; if the library refuses, the catalogue is cut back to its earlier
 * size. removeRecords runs after a replace and inside removeSourceWithRecords, and deletes only
 * non-system catalogue records whose identifiers no library channel lists any more. importGuide
 * writes programmes through a Library::GuideWriter while the reader streams them, then links each
 * source channel to its matched guide channel and drops guide channels nothing uses, before one
 * commit.
 */
#include "library/LibraryImport.h"

#include "guide/Xmltv.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace lumaro {

namespace {

// Drops the records with these identifiers unless another library channel still refers to them.
int removeRecords(const Library& library, StationCatalogue& catalogue, const std::vector<int>& idents) {
    if (idents.empty())
        return 0;
    // Read after the library has changed, so an identifier that another source's channel still
    // uses survives.
    const QSet<int> stillListed = library.listedIdents();
    QSet<int> drop;
    for (int ident : idents) {
        if (!stillListed.contains(ident))
            drop.insert(ident);
    }
    StationList& list = catalogue.stations();
    const auto before = list.size();
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](const REntries& e) { return e.SystemFlag == 0 && drop.contains(int(e.Ident)); }),
        list.end());
    // The difference in size is the count erased; the data file is marked changed only when
    // something actually went.
    const int removed = int(before - list.size());
    if (removed > 0)
        catalogue.setDataFileChanged(true);
    return removed;
}

} // namespace

PlaylistApplied applyPlaylist(Library& library, StationCatalogue& catalogue, qint64 source,
                              const ParsedPlaylist& playlist, const QString& fallbackGroup) {
    PlaylistApplied result;
    // Keeping the count lets a refused library write resize the catalogue back to it and so drop
    // whatever appendPlaylist added.
    const std::size_t recordsBefore = catalogue.stations().size();
    // Identifiers present before the append; a channel whose identifier is not among them gets
    // ownRecord, meaning this import made its record.
    QSet<int> existingIdents;
    for (const REntries& e : catalogue.stations())
        existingIdents.insert(int(e.Ident));
    PlaylistImportOptions options;
    options.fallbackGroup = fallbackGroup;
    result.report = appendPlaylist(catalogue, playlist.entries, options);

    std::vector<LibraryChannel> channels;
    channels.reserve(playlist.entries.size());
    for (std::size_t i = 0; i < playlist.entries.size(); ++i) {
        // report.idents runs parallel to playlist.entries; a negative value is an entry the
        // catalogue did not list, and it gets no library channel.
        const int ident = result.report.idents[i];
        if (ident < 0)
            continue;
        const PlaylistEntry& p = playlist.entries[i];
        LibraryChannel c;
        c.ident = ident;
        c.ownRecord = !existingIdents.contains(ident);
        // An entry without a display name is named by its tvg-name.
        c.name = p.name.isEmpty() ? p.tvgName : p.name;
        // The fallback group is used only when the entry has no groups and a fallback was given;
        // otherwise the entry's groups stay as they are, even if empty.
        c.groups = p.groups.isEmpty() && !fallbackGroup.isEmpty() ? QStringList{fallbackGroup} : p.groups;
        c.logo = p.tvgLogo;
        c.tvgId = p.tvgId;
        c.tvgName = p.tvgName;
        QString stored;
        // When checkStreamAddress returns true the address is kept as given; otherwise the form it
        // wrote into stored is kept.
        c.address = checkStreamAddress(p.address, &stored) ? p.address : stored;
        c.headers = p.headers;
        c.radio = p.radio;
        c.catchup = p.catchup;
        c.catchupSource = p.catchupSource;
        c.catchupDays = p.catchupDays;
        channels.push_back(std::move(c));
    }
    const std::optional<Library::Replaced> replaced = library.replaceChannels(source, channels);
    if (!replaced) {
        // The library stays as it was; so does the catalogue.
        catalogue.stations().resize(recordsBefore);
        return result;
    }
    result.ok = true;
    result.replaced = *replaced;
    result.channels = int(channels.size());
    if (result.report.added > 0)
        catalogue.setDataFileChanged(true);
    // Only identifiers the replace reports as removed are candidates, and removeRecords still
    // spares those another channel lists.
    result.recordsRemoved = removeRecords(library, catalogue, replaced->removedIdents);
    if (!playlist.guideAddress.isEmpty()) {
        // A guide address from the playlist header fills only an empty one, so an address already
        // set on the source is never overwritten.
        if (std::optional<LibrarySource> s = library.source(source); s && s->guideAddress.isEmpty()) {
            s->guideAddress = playlist.guideAddress;
            library.updateSource(*s);
        }
    }
    return result;
}

bool removeSourceWithRecords(Library& library, StationCatalogue& catalogue, qint64 source,
                             int* recordsRemoved) {
    std::vector<int> idents;
    // removeSource fills idents; if it fails the catalogue is left untouched and false is
    // returned.
    if (!library.removeSource(source, &idents))
        return false;
    const int removed = removeRecords(library, catalogue, idents);
    // recordsRemoved is optional; null skips the report.
    if (recordsRemoved)
        *recordsRemoved = removed;
    return true;
}

QString guideMatchName(const QString& name) {
    // Bracketed notes ("(720p)", "[Geo-blocked]") and a trailing quality mark are not part of a channel's
    // name in a guide.
    static const QRegularExpression notes(QStringLiteral("\\s*[\\(\\[][^\\)\\]]*[\\)\\]]"));
    static const QRegularExpression quality(QStringLiteral("\\s+(HD|FHD|UHD|SD|4K|HEVC)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString n = name;
    // Example: "News (720p) HD" loses its note and becomes "News HD" after trimming, then the
    // quality pass leaves "News".
    n.remove(notes);
    n = n.trimmed();
    // Two passes remove two stacked marks at the end, as in "Film 4K HEVC" becoming "Film"; a
    // third would stay.
    for (int i = 0; i < 2; ++i)
        n.remove(quality);
    // A name that is nothing but notes, such as "(HD)", would empty out, so the name is returned
    // unchanged.
    return n.isEmpty() ? name : n;
}

GuideImported importGuide(Library& library, qint64 source, QIODevice& document, qint64 nowSecs) {
    GuideImported result;
    const std::vector<LibraryChannel> channels = library.channels(source);
    std::vector<GuideStation> stations;
    stations.reserve(channels.size());
    for (const LibraryChannel& c : channels)
        stations.push_back({guideMatchName(c.name), c.tvgId});
    XmltvOptions options;
    // The window runs from 24 hours before nowSecs to seven days after it, and descriptions are
    // cut to 2000 characters.
    options.windowStart = nowSecs - 24 * 3600;
    options.windowEnd = nowSecs + 7 * 24 * 3600;
    options.maxDescChars = 2000;

    // Programmes go into the library as they are read (the document is never held whole), each channel the
    // reader wants under a guide channel of its own; channels that end up serving none of the source's
    // channels are dropped afterwards. All of it is one transaction.
    Library::GuideWriter writer(library, source);
    std::vector<qint64> guideChannel; // by the reader's channel index; 0: none yet
    std::vector<int> written;         // programmes written, by the reader's channel index
    const XmltvGuide guide = XmltvGuide::read(document, stations, options, [&](const XmltvProgramme& p) {
        const std::size_t ch = std::size_t(p.channel);
        if (ch >= guideChannel.size()) {
            guideChannel.resize(ch + 1, 0);
            written.resize(ch + 1, 0);
        }
        // A guide channel is created on the reader channel's first programme only; when addChannel
        // gives 0 the callback returns false and reading stops.
        if (guideChannel[ch] == 0 && (guideChannel[ch] = writer.addChannel()) == 0)
            return false;
        // Counted per reader channel so the totals below can be taken once per guide channel.
        ++written[ch];
        return writer.addProgramme(guideChannel[ch], p.start, p.stop, p.title, p.subTitle, p.desc,
                                   p.category);
    });
    result.error = guide.error();
    // A refused document returns before commit with ok false and only the error set.
    if (guide.refused())
        return result;
    result.guideChannels = guide.channelCount();
    std::vector<bool> used(guideChannel.size(), false);
    for (std::size_t s = 0; s < channels.size(); ++s) {
        // stations was built in the order of channels, so station s is channel s; a negative
        // index, or a reader channel that never produced a programme, leaves the channel unserved.
        const int ch = guide.stationChannel(int(s));
        if (ch < 0 || std::size_t(ch) >= guideChannel.size() || guideChannel[std::size_t(ch)] == 0)
            continue;
        ++result.servedChannels;
        // Several source channels may share one guide channel; servedChannels counts each of them,
        // but used makes that channel's programmes count once.
        if (!used[std::size_t(ch)]) {
            used[std::size_t(ch)] = true;
            result.programmes += written[std::size_t(ch)];
        }
        writer.serve(channels[s].id, guideChannel[std::size_t(ch)]);
    }
    // Guide channels that got programmes but match none of the source's channels are dropped
    // before the commit.
    for (std::size_t ch = 0; ch < guideChannel.size(); ++ch) {
        if (guideChannel[ch] != 0 && !used[ch])
            writer.dropChannel(guideChannel[ch]);
    }
    result.ok = writer.commit();
    // When the commit fails without a reader error, a fixed message is given.
    if (!result.ok && result.error.isEmpty())
        result.error = QStringLiteral("the library could not be written");
    return result;
}

} // namespace lumaro
