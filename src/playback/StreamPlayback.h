#pragma once

#include "catalogue/StationList.h"
#include "playback/StreamRequest.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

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

// Whether a view plays the address in the stream player rather than loading it as a page. `kind` is the
// entry's Player byte when the address is the entry's own, Auto otherwise. Entries marked as streams may
// also name udp, rtp and rtsp addresses; nothing else (no file: or javascript:) ever plays.
bool playsAsStream(const QString& address, PlayerKind kind);

// Whether an address's scheme is one a stream-marked entry may play: http, https, udp, rtp, rtsp.
bool isStreamScheme(const QString& address);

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

// What the stream player is given for one stream.
struct StreamPlayerConfig {
    StreamRequest request; // the address and the headers the engine sends
    QString stationName;   // the entry's name: recordings, the media keys' title
    QString
        stationLogo; // the entry's logo as a file (shown beside the name, the media keys' art); may be empty
    PlayerVolume volume;
    QStringList audioLanguages; // track language tags, preferred first
    QStringList subtitleLanguages;
    QString recordFolder; // the user's videos folder
    QJsonObject texts;    // the player's texts in the working language, by key
};

// Something the stream player tells the program: the event's name and its data.
struct PlayerMessage {
    QString event;
    QJsonObject data;
};

} // namespace lumaro
