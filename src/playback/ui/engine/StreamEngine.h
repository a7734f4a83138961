#pragma once

#include "playback/StreamRequest.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QTimer;
struct mpv_handle;
struct mpv_event;

namespace lumaro {

// One audio or subtitle track of the playing stream.
struct StreamTrack {
    qint64 id = 0;
    QString type;     // "audio", "sub", "video"
    QString language; // as the stream tags it (e.g. "deu", "eng"); may be empty
    QString title;
    bool selected = false;
};

// Why a stream could not be played.
enum class StreamFailure {
    None,
    HttpError,    // the server answered with an error status
    NetworkError, // no connection, or the address is not there
    Codec,        // nothing in the stream can be decoded
    Ended,        // a live stream stopped
    Timeout,      // nothing played in time
};
// "httpError", "networkError", "codec", "ended", "timeout".
QString streamFailureName(StreamFailure failure);

// The media engine (libmpv) of one player: plays one stream request at a time, reports what happens.
// No picture of its own: a video surface renders its frames (see StreamView). Lives on the UI thread;
// the engine's own threads reach it through queued calls.
class StreamEngine : public QObject {
    Q_OBJECT
public:
    explicit StreamEngine(QObject* parent = nullptr);
    ~StreamEngine() override;

    bool isValid() const { return m_mpv != nullptr; }
    mpv_handle* handle() const { return m_mpv; }

    // Audio output for tests ("null"); set before the first play.
    void setAudioOutput(const QString& name);
    // Track languages tried in this order (codes as streams tag them, any spelling).
    void setPreferredLanguages(const QStringList& audio, const QStringList& subtitles);

    void play(const StreamRequest& request);
    // Plays the last request again from its start.
    void retry();
    void stop();
    bool active() const { return m_active; }
    StreamRequest request() const { return m_request; }

    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // Seeks within what is buffered; a live stream cannot go past its edge.
    void seekBy(double seconds);
    // Jumps to the newest buffered moment of a live stream.
    void goLive();
    // Whether the stream has no end (live or radio), and whether the position is behind its edge.
    bool isLive() const { return m_live; }
    bool behindLive() const;

    void setVolume(int percent);
    int volume() const { return m_volume; }
    void setMuted(bool muted);
    bool muted() const { return m_muted; }

    double timePos() const { return m_timePos; }
    // Read from the engine when asked: its reports of these skip a value that went and came back between two
    // looks, as on a zap between streams of one format.
    QString audioFormat() const;
    QString audioCodec() const;
    QSize videoSize() const;
    bool hasVideo() const { return !videoSize().isEmpty(); }
    // Whether a video track is selected (a picture will come).
    bool hasVideoTrack() const;
    // The end of the buffered range, in stream time.
    double bufferedUntil() const { return m_cacheEnd; }
    double bufferedFrom() const { return m_cacheStart; }
    // The newest moment the position can be moved to: the live edge as far as it has arrived.
    double liveEdge() const { return m_seekableEnd; }

    QList<StreamTrack> tracks() const { return m_tracks; }
    // Selects an audio or subtitle track by id; 0 turns subtitles off.
    void selectTrack(const QString& type, qint64 id);

    // Writes the stream as it comes, without re-encoding, to `path`; an empty path ends the recording.
    void setRecordFile(const QString& path);
    QString recordFile() const { return m_recordFile; }

    // The surface rendered a frame (the first one of a stream announces playing).
    void framePresented();

    // An option or property by name, for tests and the surface.
    QVariant property(const QString& name) const;

signals:
    // The first frame (or, without video, the first sound) of the stream.
    void playing();
    void failed(lumaro::StreamFailure failure, int httpStatus);
    // Pause, position, buffer, volume or live state changed.
    void stateChanged();
    void tracksChanged();
    // The recording could not be written.
    void recordingFailed(const QString& path);

private:
    void onWakeup();
    void handle(const mpv_event& event);
    void fail(StreamFailure failure, int status = 0);
    void applyRequest(const StreamRequest& request);
    // Whether the loaded stream can be seeked; nothing while none is loaded.
    std::optional<bool> seekable() const;

    mpv_handle* m_mpv = nullptr;
    StreamRequest m_request;
    bool m_active = false;
    bool m_announced = false;
    bool m_failed = false;
    bool m_paused = false;
    bool m_live = false;
    bool m_muted = false;
    int m_volume = 100;
    double m_timePos = 0;
    double m_cacheEnd = 0;
    double m_cacheStart = 0;
    double m_seekableEnd = 0;
    QList<StreamTrack> m_tracks;
    QString m_recordFile;
    int m_lastHttpStatus = 0;
    bool m_sawDecoderFailure = false;
    quint64 m_loadSerial = 0;
    // The engine's playlist entry of the file the request plays: its end is the request's end.
    static constexpr qint64 kFileUnknown = -1; // the load's reply has not come yet
    static constexpr qint64 kAnyFile = -2;     // the reply named none
    qint64 m_fileId = kFileUnknown;
    QTimer* m_timeout = nullptr;
};

} // namespace lumaro

Q_DECLARE_METATYPE(lumaro::StreamFailure)
