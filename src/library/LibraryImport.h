#pragma once

#include "catalogue/Playlist.h"
#include "catalogue/StationCatalogue.h"
#include "library/Library.h"

#include <QIODevice>
#include <QString>

namespace lumaro {

// What reading a playlist into a source did.
struct PlaylistApplied {
    bool ok = false; // false: the library could not be written; nothing changed
    PlaylistImportReport report;
    Library::Replaced replaced;
    int channels = 0;       // the source's channels now
    int recordsRemoved = 0; // catalogue records of channels that left the list
};

// Makes a parsed playlist the source's channels: entries the catalogue can list become records there as
// before (appendPlaylist); the library keeps each such entry with everything its record cannot hold (full
// name, all groups, logo, guide ids, request headers, catch-up attributes) linked to that record. Channels
// that left the list go, and with them the records that were made for them. A header's guide address is
// taken for a source without one.
PlaylistApplied applyPlaylist(Library& library, StationCatalogue& catalogue, qint64 source,
                              const ParsedPlaylist& playlist, const QString& fallbackGroup);

// What reading a guide into a source did.
struct GuideImported {
    bool ok = false;
    QString error; // why reading stopped or was refused (what was read before stays when ok)
    int guideChannels = 0;
    int programmes = 0;
    int servedChannels = 0; // channels of the source with programmes
};

// Reads an XMLTV document (plain; gzip through openMaybeGzip) for the source's channels: matched by tvg-id,
// then by normalised name; programmes from a day before nowSecs to seven days after. Replaces the source's
// guide in one transaction. Runs on any thread with its own Library.
// A channel's name as it is compared with a guide's display names: without bracketed notes and a trailing
// quality mark ("HD", "FHD", "UHD", "SD", "4K", "HEVC").
QString guideMatchName(const QString& name);

GuideImported importGuide(Library& library, qint64 source, QIODevice& document, qint64 nowSecs);

// Removes a source, its channels with their marks and the catalogue records made for them.
bool removeSourceWithRecords(Library& library, StationCatalogue& catalogue, qint64 source,
                             int* recordsRemoved);

} // namespace lumaro
