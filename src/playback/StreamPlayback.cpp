/*
 * Decides from an address alone whether the built-in stream player takes it. streamFormatOf reads
 * the path ending of an http or https address. isStreamScheme accepts the wider set of schemes
 * allowed for entries marked as streams, and playsAsStream picks between the two by the entry's
 * Player byte. entryPlaybackOf finds a record by Ident in the station list and turns its Player
 * and RefreshSek fields into an EntryPlayback.
 */
#include "playback/StreamPlayback.h"

#include <QUrl>

namespace lumaro {

StreamFormat streamFormatOf(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // Invalid addresses, addresses without a host and non-web schemes such as file: are never a
    // stream, whatever their ending.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return StreamFormat::None;
    // The path is decoded and lowercased first, so "/Live/Index.M3U8" ends in "m3u8" and gives
    // Hls.
    const QString path = url.path(QUrl::FullyDecoded).toLower();
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // The last dot must lie in the last path segment: "/live.hls/index" has its dot before the
    // slash and gives None, as does a path with no dot.
    if (dot < 0 || dot < slash)
        return StreamFormat::None;
    const QStringView ending = QStringView(path).mid(dot + 1);
    static const struct {
        const char16_t* ending;
        StreamFormat format;
    } table[] = {{u"m3u8", StreamFormat::Hls},  {u"m3u", StreamFormat::Hls},   {u"mpd", StreamFormat::Dash},
                 {u"ts", StreamFormat::MpegTs}, {u"mp4", StreamFormat::Video}, {u"webm", StreamFormat::Video},
                 {u"mp3", StreamFormat::Audio}, {u"aac", StreamFormat::Audio}, {u"ogg", StreamFormat::Audio},
                 {u"opus", StreamFormat::Audio}};
    // Only exact matches count: "m3u8x" or "ts2" match no row.
    for (const auto& row : table)
        if (ending == QStringView(row.ending))
            return row.format;
    return StreamFormat::None;
}

bool isStreamScheme(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return false;
    if (scheme == u"http" || scheme == u"https" || scheme == u"rtsp")
        return !url.host().isEmpty();
    // Multicast and receiver addresses: "udp://@239.0.0.1:1234" names the group, "udp://@:1234" any sender.
    return (scheme == u"udp" || scheme == u"rtp") && url.port() > 0;
}

bool playsAsStream(const QString& address, PlayerKind kind) {
    switch (kind) {
    case PlayerKind::Page:
        return false;
    case PlayerKind::Stream:
        return isStreamScheme(address);
    case PlayerKind::Auto:
        break;
    }
    // Auto: only an http or https address whose ending is in the table plays as a stream.
    return streamFormatOf(address) != StreamFormat::None;
}

EntryPlayback entryPlaybackOf(const StationList& list, int ident) {
    EntryPlayback e;
    // An Ident of 0 or below names no entry, so the defaults (Auto, no refresh) come back without
    // a search.
    if (ident <= 0)
        return e;
    for (const REntries& r : list) {
        if (int(r.Ident) != ident)
            continue;
        // Other Player byte values leave Auto in place, while RefreshSek is taken in any case.
        if (r.Player == std::uint8_t(PlayerKind::Stream) || r.Player == std::uint8_t(PlayerKind::Page))
            e.player = PlayerKind(r.Player);
        e.refreshSeconds = r.RefreshSek;
        // Only the first record with this Ident counts.
        break;
    }
    return e;
}

} // namespace lumaro
