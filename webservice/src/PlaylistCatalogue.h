#pragma once

#include "catalogue/StationCatalogue.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumaro::webservice {

// Stations from M3U playlists for the service's catalogue.
struct PlaylistStations {
    StationList entries; // stream entries with plain addresses
    QStringList tvgIds;  // parallel to entries; empty where the playlist gave none
    QStringList summary; // one line per file: added and skipped entries
};

// Reads the playlists in order with the program's rules (one entry per address, letter case ignored, also
// against existing). Each entry's identifier follows from its address, so it is the same at every start
// for the same lists; identifiers in taken are avoided. Nullopt with a message when a file cannot be read
// or is no playlist.
std::optional<PlaylistStations> loadPlaylistStations(const QStringList& files, const StationList& existing,
                                                     QString* error);

// The identifier of an address: a hash of its case-folded text in 1..65534, the next free one on a
// collision (marked in used). 0 when none is free.
quint16 stableIdent(const QString& address, IdentSet& used);

} // namespace lumaro::webservice
