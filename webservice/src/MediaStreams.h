#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace lumaro::webservice {

// The demo streams of host "streams.localhost", made by media/make-media.sh into a folder:
//   /live/index.m3u8   HLS live: a sliding window over a ring of 2-second segments, for as long as the
//                      service runs (/live/channel answers the same without a stream ending)
//   /vod/index.m3u8    HLS on demand      /plain.ts       MPEG-TS file
//   /dash/manifest.mpd DASH on demand     /radio.mp3      MP3, looped endlessly at its own pace
//   /hevc/master.m3u8  HEVC only          anything else   404
class MediaStreams {
public:
    static constexpr const char* kHost = "streams.localhost";
    static constexpr int kWindow = 5; // segments in the live playlist

    // An empty or incomplete folder leaves every address answering 404.
    explicit MediaStreams(const QString& folder);

    bool available() const { return m_ringSize > 0; }
    const QString& folder() const { return m_folder; }

    // What the service answers for a path of the streams host.
    struct Answer {
        int status = 404;
        QByteArray type;
        QByteArray body;     // the whole answer, unless `file` is set
        QString file;        // a file of the folder to send
        bool endless = false; // `file` is sent over and over, paced to its bit rate
        int bytesPerSecond = 0;
    };
    Answer answer(const QString& path, qint64 elapsedMs) const;

    // The live playlist `elapsedMs` after the service started: kWindow segments of `segmentMs`; segment k
    // is ring file k % ringSize, and a discontinuity marks each start of the ring.
    static QByteArray livePlaylist(qint64 elapsedMs, int ringSize, int segmentMs);

private:
    QString m_folder;
    int m_ringSize = 0;
    int m_segmentMs = 2000;
};

} // namespace lumaro::webservice
