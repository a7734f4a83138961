#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusConnection;

namespace lumaro {

// What the media keys act on.
struct MediaKeyActions {
    std::function<void()> playPause;
    std::function<void()> stop;
    std::function<void()> next;     // zapping: the next entry of the shown list
    std::function<void()> previous; // the previous one
    std::function<void()> raise;    // brings the window forward
};

// What the media keys' applet shows.
struct MediaKeyState {
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    QString title;  // the station's name, never the raw address
    QString artUrl; // the station's logo, where known
};

// The program's own media player service on the session bus ("org.mpris.MediaPlayer2.lumaro", object
// "/org/mpris/MediaPlayer2"): PlayPause, Play, Pause, Stop, Next and Previous reach the actions; the
// state is published as PlaybackStatus and Metadata with change signals.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.lumaro";

    explicit MprisService(MediaKeyActions actions, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers on a bus; false when the bus or the name is not to be had.
    bool registerOn(const QDBusConnection& bus);
    bool registerOnSessionBus();
    void unregister();

    void setState(const MediaKeyState& state);
    const MediaKeyState& state() const { return m_state; }
    const MediaKeyActions& actions() const { return m_actions; }

    // The Player interface's PlaybackStatus and Metadata for the current state.
    QString playbackStatus() const;
    QVariantMap metadata() const;

private:
    MediaKeyActions m_actions;
    MediaKeyState m_state;
    QString m_busName; // the connection registered on; empty: none
};

} // namespace lumaro
