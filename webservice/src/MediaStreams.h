#pragma once

#include "HttpMessage.h"
#include "Routes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace lumaro::webservice {

// The demo streams under "/streams/" on every host (the demo catalogue uses a TV stream host), made by
// media/make-media.sh into a folder:
//   /live/index.m3u8   HLS live: a sliding window over a ring of 2-second segments, for as long as the
//                      service runs (/live/channel answers the same without a stream ending)
//   /vod/index.m3u8    HLS on demand      /plain.ts       MPEG-TS file
//   /dash/manifest.mpd DASH on demand     /radio.mp3      MP3, looped endlessly at its own pace
//   /hevc/master.m3u8  HEVC only          anything else   404
class MediaStreams {
public:
    static constexpr const char* kPrefix = "/streams";
    static constexpr int kWindow = 5; // segments in the live playlist

    // An empty or incomplete folder leaves every address answering 404.
    explicit MediaStreams(const QString& folder);

    bool available() const { return m_ringSize > 0; }
    const QString& folder() const { return m_folder; }

    // The answer for a path below the prefix, `elapsedMs` after the service started.
    Reply answer(const QString& path, qint64 elapsedMs) const;

    // The live playlist `elapsedMs` after the service started: kWindow segments of `segmentMs`; segment k
    // is ring file k % ringSize, and a discontinuity marks each start of the ring.
    static QByteArray livePlaylist(qint64 elapsedMs, int ringSize, int segmentMs);

    // The route of the streams, timed from now.
    static RouteHandler route(const QString& folder);

private:
    QString m_folder;
    int m_ringSize = 0;
    int m_segmentMs = 2000;
};

// The folder the build makes the demo streams in.
QString defaultMediaDir();

} // namespace lumaro::webservice
