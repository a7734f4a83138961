#pragma once

#include "catalogue/StationCatalogue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace lumaro {

// Request headers a stream's server expects, as a playlist gives them for one entry.
struct RequestHeaders {
    QString userAgent;
    QString referrer;
    QString origin;
    QString cookie;

    bool isEmpty() const {
        return userAgent.isEmpty() && referrer.isEmpty() && origin.isEmpty() && cookie.isEmpty();
    }
    bool operator==(const RequestHeaders&) const = default;
};

// One entry of an M3U playlist as written in the file.
struct PlaylistEntry {
    QString name;    // the text after the #EXTINF comma, trimmed
    QString tvgName; // attributes of #EXTINF; empty when missing
    QString tvgId;
    QString tvgLogo;
    QString group;      // group-title, else the last #EXTGRP before the address
    QStringList groups; // every group the entry is listed in (group-title split at ';'), the first is group
    QString address;    // the address line, trimmed, without a "|Header=value&..." tail; empty when none
    RequestHeaders headers; // from #EXTVLCOPT:http-user-agent= / http-referrer= lines or the address's tail
    QString catchup;        // catch-up attributes, kept as given
    QString catchupSource;
    int catchupDays = 0;
    bool radio = false;
    bool infoTooLong = false;    // the #EXTINF line exceeded kMaxPlaylistLineBytes (not read)
    bool addressTooLong = false; // the address line exceeded it (address left empty)
    int line = 0;                // line of the #EXTINF (or of the address without one), from 1
};

struct ParsedPlaylist {
    bool isPlaylist = false; // "#EXTM3U" header, or plain text when plain lists are allowed
    bool utf8 = true;        // false: read as Windows-1252 (Latin-1)
    QString guideAddress;    // x-tvg-url (else url-tvg) of the header: its first address
    std::vector<PlaylistEntry> entries;
};

inline constexpr int kMaxPlaylistLineBytes = 64 * 1024;
// Files above this size are refused before reading.
inline constexpr qint64 kMaxPlaylistFileBytes = 64LL * 1024 * 1024;

// Parses playlist text. Extended playlists begin with "#EXTM3U" (after an optional UTF-8 byte-order
// mark and white space); with plainAllowed, text without a header and without NUL bytes counts as a
// plain list of addresses. Line ends CR LF, LF or CR. The text is UTF-8 when it is valid UTF-8, otherwise
// Windows-1252. Lines longer than kMaxPlaylistLineBytes are not interpreted.
ParsedPlaylist parsePlaylist(QByteArrayView bytes, bool plainAllowed);

// A playlist file by its name: ".m3u" or ".m3u8" in any letter case.
bool isPlaylistFileName(const QString& fileName);

// Why a playlist entry did not become a record.
enum class PlaylistSkip {
    NoName,
    NoAddress,
    NotHttp,        // scheme other than http/https/udp/rtp/rtsp, or not an address at all
    AddressTooLong, // over 220 characters (as stored)
    LineTooLong,
    KnownAddress, // already in the catalogue (letter case ignored), or earlier in the same list
    NoFreeIdent,
};
inline constexpr int kPlaylistSkipReasons = 7;

struct PlaylistImportReport {
    int entries = 0;
    int added = 0;
    int shortened = 0; // names or groups cut to 50 characters
    int skipped[kPlaylistSkipReasons] = {};
    // Per entry the identifier of the record that lists it: the new one, or for a known address the
    // record that has it; -1 when the entry was skipped for another reason.
    std::vector<int> idents;

    int skippedTotal() const;
    int count(PlaylistSkip reason) const { return skipped[int(reason)]; }
};

struct PlaylistImportOptions {
    QString fallbackGroup; // Kategorie for entries without a group
    bool allRadio = false; // treat every entry as radio
};

// The address as stored when it is an absolute http or https address with a host, or a receiver's
// (udp:// or rtp:// with host and port, rtsp:// with a host): non-ASCII parts encoded, at most 220
// characters; otherwise the reason it is refused.
std::optional<PlaylistSkip> checkStreamAddress(const QString& address, QString* stored);

// Shortens text to at most max characters without splitting a character (composed first).
QString shortenToField(const QString& text, int max, bool* shortened = nullptr);

// Appends the playlist's acceptable entries to the catalogue as own stream entries: Klasse "TV" (or
// "Radio"), Kategorie the group (or fallbackGroup), Sendername the name (else tvg-name), the address,
// MediaTyp 3, Player Stream, SystemFlag 0, a new identifier.
PlaylistImportReport appendPlaylist(StationCatalogue& catalogue, const std::vector<PlaylistEntry>& entries,
                                    const PlaylistImportOptions& options);

// The group used for entries without one: the file's base name.
QString playlistFallbackGroup(const QString& fileName);

// Splits "address|User-Agent=a&Referer=b&Origin=c&Cookie=d" (values percent-encoded or plain) into the
// address and its headers; an address without such a tail is returned as it is.
QString splitAddressHeaders(const QString& line, RequestHeaders* headers);

// What an exported entry carries beyond its record, when the program knows more about it (a library).
struct PlaylistExtras {
    QString name; // the full name; empty: the record's
    QStringList groups;
    QString logo;
    QString tvgId;
    RequestHeaders headers;
};
using PlaylistExtrasLookup = std::function<std::optional<PlaylistExtras>(const REntries&)>;

// An extended M3U playlist (UTF-8) of the entries: name, group and, for Klasse "Radio", radio="true"; with
// extras also the full name, every group, logo, tvg-id and request headers (#EXTVLCOPT lines for the
// agent and referrer; the address's "|..." tail when an origin or cookie is needed). Entries without a name
// or with an address that is not http/https are left out (counted in *omitted).
QByteArray writePlaylist(const std::vector<const REntries*>& entries, int* omitted = nullptr,
                         const PlaylistExtrasLookup& extras = {});
// Writes that playlist to path, the whole file or nothing. The number of entries written, or -1 with a
// message in *error.
int exportPlaylist(const QString& path, const std::vector<const REntries*>& entries, int* omitted = nullptr,
                   QString* error = nullptr, const PlaylistExtrasLookup& extras = {});

} // namespace lumaro
