#pragma once

#include "playback/StreamPlayback.h"
#include "playback/ui/engine/StreamEngine.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace lumaro {

class VideoSurface;

// The stream player: the engine's picture with dark controls over it (hidden after 3 s without
// movement), the loading and error messages, keyboard control (Space, M, Left/Right, F11, Esc,
// Ctrl+R) and its own full screen (F11, double-click; Esc leaves).
//
// It tells what happens through `message` with the events "playing", "error" (kind, status), "pause"
// (paused), "stopped", "volume" (volume 0..1, muted), "track" (type, language), "recording" (path,
// active), "recordError" (path) and "logo" (file: the station's logo arrived after the start).
class StreamView : public QWidget {
    Q_OBJECT
public:
    explicit StreamView(QWidget* parent = nullptr);
    ~StreamView() override;

    StreamEngine* engine() const { return m_engine; }
    VideoSurface* surface() const { return m_surface; }

    void play(const StreamPlayerConfig& config);
    void retry();
    void stop();
    bool active() const { return m_engine->active(); }
    QString stationName() const { return m_config.stationName; }
    QString stationLogo() const { return m_config.stationLogo; }
    // The address that plays (or played last).
    QString streamAddress() const { return m_config.request.address; }
    // The station's logo (a file) once it has arrived after the start; shown beside the name.
    void setStationLogo(const QString& file);

    void togglePause();
    void toggleMute();
    void seekBy(double seconds);
    void goLive();

    // Audio or subtitle tracks ("audio", "sub") and the choice of one (0: subtitles off).
    QList<StreamTrack> tracks(const QString& type) const;
    // The tracks of `type` ("audio" or "sub") as checkable entries that select them.
    void fillTrackMenu(QMenu* menu, const QString& type);
    void selectTrack(const QString& type, qint64 id);

    // Recording into the config's folder: starts or ends it; false when it could not start.
    bool toggleRecording();
    bool recording() const { return !m_engine->recordFile().isEmpty(); }

    void setFullScreen(bool on);
    bool fullScreen() const { return m_fullScreen; }

    // What the controls and the message show (for tests and accessibility).
    bool controlsVisible() const;
    QString messageText() const;
    QPushButton* retryButton() const { return m_retry; }

signals:
    void message(const lumaro::PlayerMessage& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString text(const char* key) const;
    void showStationLogo();
    void send(const QString& event, const QJsonObject& data = {});
    void layoutChildren();
    void showControls();
    void hideControlsLater();
    void updateControls();
    void showFailure(StreamFailure failure, int status);

    StreamEngine* m_engine = nullptr;
    VideoSurface* m_surface = nullptr;
    StreamPlayerConfig m_config;
    QWidget* m_controls = nullptr;
    QToolButton* m_playPause = nullptr;
    QLabel* m_liveBadge = nullptr;
    QToolButton* m_live = nullptr;
    QToolButton* m_mute = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_audio = nullptr;
    QToolButton* m_subtitles = nullptr;
    QLabel* m_recordIndicator = nullptr;
    QLabel* m_stationLogo = nullptr;
    QLabel* m_stationName = nullptr;
    QToolButton* m_full = nullptr;
    QWidget* m_messagePanel = nullptr;
    QLabel* m_messageText = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_loading = nullptr;
    QTimer m_hideTimer;
    bool m_fullScreen = false;
    bool m_lastPaused = false;
    QPointer<QWidget> m_home;
};

} // namespace lumaro
