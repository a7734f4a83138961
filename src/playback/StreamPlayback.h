#pragma once

#include "catalogue/REntries.h"

#include <QJsonObject>
#include <QString>

namespace lumaro {

// How the built-in stream player plays an address.
enum class StreamFormat {
    None,   // not a stream: the view loads the address as a page
    Hls,    // HLS playlist (.m3u8, .m3u)
    MpegTs, // plain MPEG-TS (.ts)
    Dash,   // DASH manifest (.mpd)
    Video,  // a file the engine plays itself (.mp4, .webm)
    Audio   // an audio file or radio stream (.mp3, .aac, .ogg, .opus)
};

// The format the form of an http or https address names: the ending of its path, letter case ignored;
// query and fragment do not count. None for any other address.
StreamFormat streamFormatOf(const QString& address);

// Whether a view loads the address in the built-in stream player rather than as a page. `kind` is the
// entry's Player byte when the address is the entry's own, Auto otherwise.
bool playsAsStream(const QString& address, PlayerKind kind);

// The format the player uses for a stream address: by its form, HLS when the form tells nothing.
StreamFormat playerFormatFor(const QString& address);

// "hls", "mpegts", "dash", "video", "audio" (empty for None).
QString streamFormatName(StreamFormat format);

// What playback reads of an entry's record besides name and address.
struct EntryPlayback {
    PlayerKind player = PlayerKind::Auto; // values other than Stream and Page count as Auto
    int refreshSeconds = 0;               // RefreshSek: a webcam's image is fetched again this often; 0 once
};

// The playback fields of the first entry with this Ident; defaults when none has it.
EntryPlayback entryPlaybackOf(const StationList& list, int ident);

// The player's volume in percent (0 to 100) and its mute switch, as kept in the settings file.
struct PlayerVolume {
    int percent = 100;
    bool muted = false;
};

// Texts, volume and stream of one player page.
struct PlayerPageConfig {
    QString source; // the stream address
    StreamFormat format = StreamFormat::Hls;
    PlayerVolume volume;
    QString token;     // marks the page's messages to the program
    QJsonObject texts; // the page's texts in the working language, by key
};

// The player page: `templ` with the marker "/*LUMARO_CONFIG*/" replaced by the configuration as a
// script object literal. Nothing in the configuration can end the script element early.
QString playerPageMarkup(const QString& templ, const PlayerPageConfig& config);

// The prefix of the console messages the player page sends to the program: prefix, token, " ", JSON.
inline constexpr const char* kPlayerMessagePrefix = "lumaro-player:";

// A message of the player page, or an empty event when `message` is not one of this page's (wrong
// prefix, wrong token, not a JSON object with a text "event").
struct PlayerMessage {
    QString event;
    QJsonObject data;
};
PlayerMessage parsePlayerMessage(const QString& message, const QString& token);

} // namespace lumaro
