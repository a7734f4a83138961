// The media keys' service on a private session bus: methods reach their actions, the state is published.
#include "platform/MprisService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

namespace lumaro {
namespace {

// Starts a dbus-daemon for each test, listening on a socket in a temporary directory, so the
// service can claim its well-known name without touching the user's session bus.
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
        // With --print-address=1 the daemon writes its address as one line on stdout, so waiting
        // for readable output makes sure readLine gets the whole address and the daemon is already
        // accepting connections.
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        // Connections are kept by name, so removing both here lets the next test's connectToBus
        // with the same names open fresh connections to its own daemon instead of reusing ones
        // bound to this dead one.
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client"));
        daemon.terminate();
        // Waiting keeps the daemon from outliving the fixture while the temporary directory
        // holding its socket is removed.
        daemon.waitForFinished(5000);
    }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

TEST_F(PrivateBus, MethodsReachTheirActionsAndTheStateIsPublished) {
    QStringList calls;
    MediaKeyActions actions;
    // Each action appends its own name, so the list records both which action each D-Bus method
    // reached and in what order.
    actions.playPause = [&] { calls << QStringLiteral("playPause"); };
    actions.stop = [&] { calls << QStringLiteral("stop"); };
    actions.next = [&] { calls << QStringLiteral("next"); };
    actions.previous = [&] { calls << QStringLiteral("previous"); };
    actions.raise = [&] { calls << QStringLiteral("raise"); };
    MprisService service(actions);
    ASSERT_TRUE(service.registerOn(QDBusConnection::connectToBus(address, QStringLiteral("mpris-service"))));

    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("mpris-client"));
    ASSERT_TRUE(client.isConnected());
    // Calls cross the bus while the service's connection answers them in this thread's event loop.
    const auto send = [&](const QString& interface, const QString& method, const QVariantList& args = {}) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QLatin1String(MprisService::kServiceName),
                                           QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
        m.setArguments(args);
        // The loop pumps events in 10 ms slices until the reply arrives or the 5000 ms timeout
        // finishes the call with an error reply, so the test cannot hang on a missing answer.
        QDBusPendingCall pending = client.asyncCall(m, 5000);
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return pending.reply();
    };
    const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
    const auto callAndWait = [&](const QString& interface, const char* method) {
        // A method only counts as reached when a proper reply comes back; an error reply, for an
        // unknown method or a timeout, yields false.
        return send(interface, QLatin1String(method)).type() == QDBusMessage::ReplyMessage;
    };
    for (const char* m : {"PlayPause", "Next", "Previous", "Stop"})
        EXPECT_TRUE(callAndWait(playerInterface, m)) << m;
    EXPECT_TRUE(callAndWait(QStringLiteral("org.mpris.MediaPlayer2"), "Raise"));
    // The order matches the order of the calls above, so a method wired to the wrong action fails
    // here even if every call got a reply.
    EXPECT_EQ(calls, (QStringList{"playPause", "next", "previous", "stop", "raise"}));

    // Play only acts when not playing, Pause only when playing.
    calls.clear();
    MediaKeyState playing;
    playing.status = MediaKeyState::Status::Playing;
    playing.title = QStringLiteral("Demo Live HLS");
    service.setState(playing);
    EXPECT_TRUE(callAndWait(playerInterface, "Play"));
    EXPECT_TRUE(callAndWait(playerInterface, "Pause"));
    // Play and Pause both go through the single playPause action, so exactly one entry after the
    // two calls shows that only Pause acted while the state was Playing.
    EXPECT_EQ(calls, QStringList{"playPause"});

    const auto property = [&](const char* name) {
        const QDBusMessage reply = send(QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {playerInterface, QLatin1String(name)});
        // Properties.Get answers with one argument, a variant wrapping the value; a reply without
        // arguments yields an invalid QVariant, so the checks below fail instead of crashing.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    EXPECT_EQ(property("PlaybackStatus").toString(), QStringLiteral("Playing"));
    const QVariant meta = property("Metadata");
    // Metadata is a string-to-variant map, and Qt hands it over undecoded as a QDBusArgument that
    // must be streamed into a QVariantMap before its keys can be read.
    const QDBusArgument arg = meta.value<QDBusArgument>();
    QVariantMap map;
    arg >> map;
    // xesam:title is the key under which the metadata carries the title set through
    // MediaKeyState::title above.
    EXPECT_EQ(map.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Demo Live HLS"));
}

} // namespace
} // namespace lumaro
