/*
 * Publishes the program on D-Bus as an MPRIS media player so that desktop media keys and applets
 * can drive it. Two adaptors, children of the MprisService, are exported with it at one object
 * path: RootAdaptor serves org.mpris.MediaPlayer2 and PlayerAdaptor serves its Player interface,
 * and both read state and call actions through the service. registerOn exports the object, claims
 * the bus name and keeps the connection's name so unregister and setState can reach the same bus
 * later. setState stores the new state and, while registered, sends PropertiesChanged with only
 * the properties that changed.
 */
#include "platform/MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace lumaro {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

// An empty std::function marks an action as not offered, and calling it through here does nothing
// instead of throwing bad_function_call.
void call(const std::function<void()>& f) {
    if (f)
        f();
}

class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit RootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}
    bool canQuit() const { return false; }
    // CanRaise follows whether a raise action was supplied.
    bool canRaise() const { return bool(m_service->actions().raise); }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Lumaro"); }
    QString desktopEntry() const { return QStringLiteral("lumaromac"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() { call(m_service->actions().raise); }
    // CanQuit is false, so a Quit request is accepted and ignored.
    void Quit() {}

private:
    MprisService* m_service;
};

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit PlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), m_service(service) {}
    QString playbackStatus() const { return m_service->playbackStatus(); }
    QVariantMap metadata() const { return m_service->metadata(); }
    // Rate, MinimumRate and MaximumRate all read this getter, so clients see a fixed rate of 1.0.
    double rate() const { return 1.0; }
    double volume() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void PlayPause() { call(m_service->actions().playPause); }
    void Play() {
        // Play and Pause both map onto the single toggle, checked against the stored state.
        // Example: with status Playing, Play does nothing and Pause toggles.
        if (m_service->state().status != MediaKeyState::Status::Playing)
            call(m_service->actions().playPause);
    }
    void Pause() {
        if (m_service->state().status == MediaKeyState::Status::Playing)
            call(m_service->actions().playPause);
    }
    void Stop() { call(m_service->actions().stop); }
    void Next() { call(m_service->actions().next); }
    void Previous() { call(m_service->actions().previous); }
    // CanSeek is false, so Seek, SetPosition and OpenUri are accepted as methods but do nothing.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    MprisService* m_service;
};

} // namespace

MprisService::MprisService(MediaKeyActions actions, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)) {
    // Parented to the service, which owns them; they exist before registerObject so ExportAdaptors
    // can find them.
    new RootAdaptor(this);
    new PlayerAdaptor(this);
}

MprisService::~MprisService() {
    unregister();
}

bool MprisService::registerOnSessionBus() {
    return registerOn(QDBusConnection::sessionBus());
}

bool MprisService::registerOn(const QDBusConnection& bus) {
    // Releases any earlier registration, so calling this again moves the service instead of
    // leaving two registrations.
    unregister();
    QDBusConnection connection = bus;
    if (!connection.isConnected())
        return false;
    if (!connection.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // If the name is taken, the object is unregistered again, so a failed call leaves nothing
    // exported.
    if (!connection.registerService(QLatin1String(kServiceName))) {
        connection.unregisterObject(QLatin1String(kObjectPath));
        return false;
    }
    // The connection's name is kept instead of the object; QDBusConnection(name) reopens the same
    // connection in unregister and setState.
    m_busName = connection.name();
    return true;
}

void MprisService::unregister() {
    if (m_busName.isEmpty())
        return;
    QDBusConnection connection(m_busName);
    connection.unregisterService(QLatin1String(kServiceName));
    connection.unregisterObject(QLatin1String(kObjectPath));
    m_busName.clear();
}

QString MprisService::playbackStatus() const {
    // Stopped breaks out to the final return, which also covers any value outside the enum.
    switch (m_state.status) {
    case MediaKeyState::Status::Playing:
        return QStringLiteral("Playing");
    case MediaKeyState::Status::Paused:
        return QStringLiteral("Paused");
    case MediaKeyState::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() const {
    QVariantMap m;
    // The track id is always present and fixed because there is only ever one current stream.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/localhost/lumaro/stream"))));
    if (!m_state.title.isEmpty())
        m.insert(QStringLiteral("xesam:title"), m_state.title);
    if (!m_state.artUrl.isEmpty())
        m.insert(QStringLiteral("mpris:artUrl"), m_state.artUrl);
    return m;
}

void MprisService::setState(const MediaKeyState& state) {
    // Both comparisons are made before m_state is overwritten.
    const bool statusChanged = state.status != m_state.status;
    const bool metaChanged = state.title != m_state.title || state.artUrl != m_state.artUrl;
    m_state = state;
    // The state is stored even while unregistered, so later property reads see it, but no signal
    // is sent.
    if (m_busName.isEmpty() || (!statusChanged && !metaChanged))
        return;
    QVariantMap changed;
    if (statusChanged)
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    if (metaChanged)
        changed.insert(QStringLiteral("Metadata"), metadata());
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments follow PropertiesChanged's signature: the interface name, the changed
    // properties and an empty list of invalidated names.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection(m_busName).send(signal);
}

} // namespace lumaro

#include "MprisService.moc"
