// The media library is not part of the program's start: it is mapped with the first engine.
#include "playback/ui/engine/MpvLibrary.h"
#include "playback/ui/engine/StreamEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

using namespace lumaro;

namespace {

bool processMapsLibmpv() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libmpv.so");
}

// Whether this is the fresh process `inFreshProcess` started.
bool isFreshProcess() {
    return qEnvironmentVariableIsSet("LUMARO_TEST_FRESH_PROCESS");
}

// Runs the current test again in a process of its own (the library is loaded once per process).
void inFreshProcess(const QString& test, const QProcessEnvironment& extra = {}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMARO_TEST_FRESH_PROCESS"), QStringLiteral("1"));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(test);
}

} // namespace

TEST(StreamEngineLibrary, IsMappedOnlyOnceTheFirstEngineIsMade) {
    // Another test of this process may have made an engine already; then a fresh process answers.
    if (!isFreshProcess() && processMapsLibmpv()) {
        inFreshProcess(QStringLiteral("StreamEngineLibrary.IsMappedOnlyOnceTheFirstEngineIsMade"));
        return;
    }
    ASSERT_FALSE(processMapsLibmpv());
    EXPECT_FALSE(mpvLibrary::loaded());
    {
        StreamEngine engine;
        EXPECT_TRUE(engine.isValid()) << qPrintable(mpvLibrary::loadError());
        EXPECT_TRUE(mpvLibrary::loaded());
        EXPECT_TRUE(processMapsLibmpv());
        EXPECT_EQ(engine.property(QStringLiteral("demuxer-max-bytes")).toLongLong(), 64LL * 1024 * 1024);
    }
    // A second engine uses the library already there.
    StreamEngine again;
    EXPECT_TRUE(again.isValid());
}

TEST(StreamEngineLibrary, LoadedAheadOnAWorkerTheFirstEngineUsesThatLoad) {
    if (!isFreshProcess()) {
        inFreshProcess(QStringLiteral("StreamEngineLibrary.LoadedAheadOnAWorkerTheFirstEngineUsesThatLoad"));
        return;
    }
    ASSERT_FALSE(processMapsLibmpv());
    mpvLibrary::loadAhead();
    mpvLibrary::loadAhead(); // once is enough
    // The first engine, made while that load may still be under way, waits for it.
    StreamEngine engine;
    EXPECT_TRUE(engine.isValid()) << qPrintable(mpvLibrary::loadError());
    EXPECT_TRUE(mpvLibrary::loaded());
    EXPECT_TRUE(processMapsLibmpv());
}

TEST(StreamEngineLibrary, LoadedAheadTheLibraryIsMappedWithoutAnEngine) {
    if (!isFreshProcess()) {
        inFreshProcess(QStringLiteral("StreamEngineLibrary.LoadedAheadTheLibraryIsMappedWithoutAnEngine"));
        return;
    }
    ASSERT_FALSE(processMapsLibmpv());
    mpvLibrary::loadAhead();
    QElapsedTimer waited;
    waited.start();
    while (!mpvLibrary::loaded() && waited.elapsed() < 20000)
        QThread::msleep(10);
    EXPECT_TRUE(mpvLibrary::loaded());
    EXPECT_TRUE(processMapsLibmpv());
    EXPECT_TRUE(mpvLibrary::loadError().isEmpty());
}

TEST(StreamEngineLibrary, WithoutTheLibraryAStreamFailsAsUndecodable) {
    if (!isFreshProcess()) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("LUMARO_MPV_LIBRARY"), QStringLiteral("libmpv-not-installed.so.2"));
        inFreshProcess(QStringLiteral("StreamEngineLibrary.WithoutTheLibraryAStreamFailsAsUndecodable"), env);
        return;
    }
    StreamEngine engine;
    EXPECT_FALSE(engine.isValid());
    EXPECT_FALSE(mpvLibrary::loaded());
    EXPECT_TRUE(mpvLibrary::loadError().contains(QStringLiteral("libmpv-not-installed")))
        << qPrintable(mpvLibrary::loadError());
    QSignalSpy failed(&engine, &StreamEngine::failed);
    StreamRequest request;
    request.address = QStringLiteral("http://127.0.0.1:9/live.m3u8");
    engine.play(request);
    ASSERT_TRUE(failed.wait(2000));
    EXPECT_EQ(failed.at(0).at(0).value<StreamFailure>(), StreamFailure::Codec);
}
