/*
 * Turns M3U playlist files into new station entries with identifiers derived from their addresses.
 * Each file's web entries are appended to a StationCatalogue seeded with the existing stations, so
 * appendPlaylist's duplicate rules apply across files and against what is already there. The
 * entries appended after the existing ones then receive identifiers from stableIdent, which hashes
 * the address and probes for a free value in one IdentSet shared by the whole call.
 */
#include "PlaylistCatalogue.h"

#include "catalogue/Classification.h"
#include "catalogue/Playlist.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace lumaro::webservice {

// FNV-1a over the case-folded UTF-8 bytes, mapped to 1..65534 by h % 65534 + 1. On a collision the
// probe steps to the next value and wraps 65534 to 65534 % 65534 + 1 = 1. 0 is never a candidate,
// and after 65534 failed tries 0 is returned.
quint16 stableIdent(const QString& address, IdentSet& used) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (char c : address.toCaseFolded().toUtf8()) {
        h ^= std::uint8_t(c);
        h *= 16777619u;
    }
    quint32 candidate = h % 65534u + 1u;
    for (int tries = 0; tries < 65534; ++tries) {
        if (!used.test(candidate)) {
            used.set(candidate);
            return quint16(candidate);
        }
        candidate = candidate % 65534u + 1u;
    }
    return 0;
}

std::optional<PlaylistStations> loadPlaylistStations(const QStringList& files, const StationList& existing,
                                                     QString* error) {
    const auto fail = [&](const QString& message) -> std::optional<PlaylistStations> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // Seeding with existing lets appendPlaylist skip addresses the service already lists.
    StationCatalogue catalogue{QString()};
    catalogue.stations() = existing;
    QHash<QString, QString> tvgIdByAddress;
    QStringList summary;
    for (const QString& path : files) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1: cannot be read").arg(path));
        if (file.size() > kMaxPlaylistFileBytes)
            return fail(QStringLiteral("%1: larger than %2 bytes").arg(path).arg(kMaxPlaylistFileBytes));
        const ParsedPlaylist playlist = parsePlaylist(file.readAll(), isPlaylistFileName(path));
        if (!playlist.isPlaylist)
            return fail(QStringLiteral("%1: not an M3U playlist").arg(path));
        for (const PlaylistEntry& e : playlist.entries) {
            QString stored;
            // The tvg id is stored under the case-folded form that checkStreamAddress writes to
            // stored, and only when that call returns false; the lookup at the end uses the
            // entry's address in the same form.
            if (!e.tvgId.isEmpty() && !checkStreamAddress(e.address, &stored))
                tvgIdByAddress.insert(stored.toCaseFolded(), e.tvgId);
        }
        PlaylistImportOptions options;
        options.fallbackGroup = playlistFallbackGroup(path);
        // The catalogue's entries lead through the link master, a web redirect: receivers cannot.
        std::vector<PlaylistEntry> web;
        web.reserve(playlist.entries.size());
        for (const PlaylistEntry& e : playlist.entries)
            if (isHttpAddress(e.address.trimmed()))
                web.push_back(e);
        const PlaylistImportReport r = appendPlaylist(catalogue, web, options);
        // Entries dropped for not being web addresses count as skipped, together with the ones
        // appendPlaylist rejected.
        const int skipped = r.skippedTotal() + int(playlist.entries.size() - web.size());
        summary << QStringLiteral("%1: %2 stations, %3 skipped").arg(path).arg(r.added).arg(skipped);
    }

    PlaylistStations out;
    out.summary = summary;
    IdentSet used;
    // Marking 0 keeps stableIdent from handing it out, and existing identifiers are reserved
    // before any new one is chosen.
    used.set(0);
    for (const REntries& e : existing)
        used.set(e.Ident);
    const StationList& all = catalogue.stations();
    // Only entries after the existing ones are new, in the order they came from the files. Once
    // stableIdent returns 0 no value is free, and the remaining entries are left out.
    for (std::size_t i = existing.size(); i < all.size(); ++i) {
        REntries e = all[i];
        const QString address = fieldText(e.Adress);
        e.Ident = stableIdent(address, used);
        if (e.Ident == 0)
            break;
        out.entries.push_back(e);
        // Keeps tvgIds parallel to entries: an address without a tvg id adds an empty string.
        out.tvgIds << tvgIdByAddress.value(address.toCaseFolded());
    }
    return out;
}

} // namespace lumaro::webservice
