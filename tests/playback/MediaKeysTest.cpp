// The media keys' service on a private session bus: methods reach their actions, the state is published.
#include "platform/MprisService.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QProcess>
#include <QTemporaryDir>

namespace lumaro {
namespace {

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1"),
                             QStringLiteral("--address=unix:dir=") + dir.path()});
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

TEST_F(PrivateBus, MethodsReachTheirActionsAndTheStateIsPublished) {
    QStringList calls;
    MediaKeyActions actions;
    actions.playPause = [&] { calls << QStringLiteral("playPause"); };
    actions.stop = [&] { calls << QStringLiteral("stop"); };
    actions.next = [&] { calls << QStringLiteral("next"); };
    actions.previous = [&] { calls << QStringLiteral("previous"); };
    actions.raise = [&] { calls << QStringLiteral("raise"); };
    MprisService service(actions);
    ASSERT_TRUE(service.registerOn(QDBusConnection::connectToBus(address, QStringLiteral("mpris-service"))));

    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("mpris-client"));
    ASSERT_TRUE(client.isConnected());
    QDBusInterface player(QLatin1String(MprisService::kServiceName), QStringLiteral("/org/mpris/MediaPlayer2"),
                          QStringLiteral("org.mpris.MediaPlayer2.Player"), client);
    QDBusInterface root(QLatin1String(MprisService::kServiceName), QStringLiteral("/org/mpris/MediaPlayer2"),
                        QStringLiteral("org.mpris.MediaPlayer2"), client);
    ASSERT_TRUE(player.isValid()) << player.lastError().message().toStdString();

    // Calls cross the bus while the service's connection answers them in this thread's event loop.
    const auto callAndWait = [&](QDBusInterface& i, const char* method) {
        QDBusPendingCall pending = i.asyncCall(QLatin1String(method));
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !pending.isError();
    };
    for (const char* m : {"PlayPause", "Next", "Previous", "Stop"})
        EXPECT_TRUE(callAndWait(player, m)) << m;
    EXPECT_TRUE(callAndWait(root, "Raise"));
    EXPECT_EQ(calls, (QStringList{"playPause", "next", "previous", "stop", "raise"}));

    // Play only acts when not playing, Pause only when playing.
    calls.clear();
    MediaKeyState playing;
    playing.status = MediaKeyState::Status::Playing;
    playing.title = QStringLiteral("Demo Live HLS");
    service.setState(playing);
    EXPECT_TRUE(callAndWait(player, "Play"));
    EXPECT_TRUE(callAndWait(player, "Pause"));
    EXPECT_EQ(calls, QStringList{"playPause"});

    const auto property = [&](const char* name) {
        QDBusInterface props(QLatin1String(MprisService::kServiceName), QStringLiteral("/org/mpris/MediaPlayer2"),
                             QStringLiteral("org.freedesktop.DBus.Properties"), client);
        QDBusPendingReply<QDBusVariant> pending =
            props.asyncCall(QStringLiteral("Get"), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                            QLatin1String(name));
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pending.value().variant();
    };
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
    const QVariant meta = property("Metadata");
    const QDBusArgument arg = meta.value<QDBusArgument>();
    QVariantMap map;
    arg >> map;
    EXPECT_EQ(map.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Demo Live HLS"));
}

} // namespace
} // namespace lumaro
