// The stream player (the native engine, software rendering, null audio output) in the player views, against
// the service's demo streams: playback, headers, failures, tracks, timeshift, recording, full screen, the
// remembered volume; and the webcam refresh and the browser profile of the web views.
#include "browser/ui/CategoryPage.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "playback/ui/PlayerController.h"
#include "playback/ui/engine/StreamView.h"
#include "playback/ui/engine/VideoSurface.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "service/HttpWorker.h"
#include "service/ServerSession.h"
#include "settings/BuildSettings.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"
#include "support/GuiTestHelpers.h"
#include "support/PlayerRig.h"
#include "support/ServiceProcess.h"
#include "support/SignalWait.h"
#include "support/SystemProbes.h"
#include "support/UdpSender.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/resource.h>

namespace lumaro {
namespace {

using test::child;
using test::waitFor;

// The wait processes events instead of only sleeping, so timers, signals and the player's queued
// work go on meanwhile. The 1 ms sleep keeps the loop from spinning a core at full load.
void delay(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QThread::msleep(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// The player value is the entry's Player byte. In this suite 1 marks an entry as a stream (the
// ending-less "Markiert" and the UDP entry play) and 2 as a page ("Als Seite" is loaded as a
// page). refresh is the entry's seconds between fetches.
REntries entry(const char* klasse, const QString& name, const QString& address, int ident, int player = 0,
               int refresh = 0) {
    return test::stationEntry(klasse, QStringLiteral("Test"), name, address, ident, player, refresh);
}

// Each test gets a fresh temporary home, station list, settings file, session and player window
// against the demo service from ServiceSuite. Only the service itself lives across tests.
class StreamPlayerTest : public test::ServiceSuite {
protected:
    QString stream(const QString& path) const {
        return QStringLiteral("http://stream2.lumaro.localhost:%1/streams/%2").arg(service->port()).arg(path);
    }

    // A null audio output lets every stream decode its sound without a sound device. The
    // identifiers are what host.entryPlayback looks up through entryPlaybackOf. "Werbung" is
    // served from the adserver host, which PolicyStillDecidesStreamAddresses expects to be
    // refused. The two webcams share one image: "Cam Refresh" is refetched every second, while
    // "Cam Einmal" has no refresh and is told apart by its "?einmal" query.
    void SetUp() override {
        ASSERT_TRUE(service && service->started()) << (service ? service->error().toStdString() : "");
        ASSERT_TRUE(home.isValid());
        qputenv("LUMARO_AUDIO_OUTPUT", "null");
        const QString cam =
            QStringLiteral("http://webcam.localhost:%1/cam/zugspitze-gipfel.png").arg(service->port());
        stations = {
            entry("TV", QStringLiteral("Live"), stream(QStringLiteral("live/index.m3u8")), 1),
            entry("TV", QStringLiteral("Markiert"), stream(QStringLiteral("live/channel")), 2, 1),
            entry("TV", QStringLiteral("Als Seite"), stream(QStringLiteral("vod/index.m3u8")), 3, 2),
            entry("TV", QStringLiteral("TS"), stream(QStringLiteral("plain.ts")), 4),
            entry("TV", QStringLiteral("Radio"), stream(QStringLiteral("radio.mp3")), 5),
            entry("TV", QStringLiteral("DASH"), stream(QStringLiteral("dash/manifest.mpd")), 6),
            entry("TV", QStringLiteral("HEVC"), stream(QStringLiteral("hevc/master.m3u8")), 7),
            entry("TV", QStringLiteral("Fehlt"), stream(QStringLiteral("missing.m3u8")), 8),
            entry("TV", QStringLiteral("Werbung"),
                  QStringLiteral("http://adserver.localhost:%1/streams/live/index.m3u8").arg(service->port()),
                  9),
            entry("TV", QStringLiteral("MP2"), stream(QStringLiteral("mp2.ts")), 12),
            entry("TV", QStringLiteral("AC3"), stream(QStringLiteral("ac3/index.m3u8")), 13),
            entry("TV", QStringLiteral("Zweisprachig"), stream(QStringLiteral("twolang.ts")), 14),
            entry("TV", QStringLiteral("Kennung"), stream(QStringLiteral("guarded/agent/index.m3u8")), 15),
            entry("TV", QStringLiteral("Referer"), stream(QStringLiteral("guarded/referer/index.m3u8")), 16),
            entry("Webcams", QStringLiteral("Cam Refresh"), cam, 10, 0, 1),
            entry("Webcams", QStringLiteral("Cam Einmal"), cam + QStringLiteral("?einmal"), 11),
        };
        // The list is handed out by reference, so a row pushed later (as in
        // UdpStreamOfAReceiverPlays) shows once the page lists its stations again.
        browser.stations = [this]() -> StationList& { return stations; };
        // Only the class text "TV" decides here. Every other class lands on the webcam page, which
        // is why the fixture needs no real classification.
        browser.classify = [](const RecordFields& e) {
            return e.klasse.text() == u"TV" ? categoryBit(Category::TV) : categoryBit(Category::Webcam);
        };
        browser.translateCabel = [](const QString& s) { return s; };
        browser.translate = [](const QString& s) { return s; };
        // The working language "de" is what makes the German track the first choice in
        // TrackChoiceSwitchesTheSoundAndIsPreferredNextTime.
        browser.workingLanguage = [] { return QStringLiteral("de"); };

        // The session is started before the player is built, since the host and idle page both
        // read from it.
        session = std::make_unique<ServerSession>(test::sessionServices(http, dialogs, opener, clock, values),
                                                  SessionConfig::fromBuildSettings());
        ASSERT_NO_FATAL_FAILURE(test::startSession(*session));
        createPlayer();
    }

    // The window and the controller, as at a program start with the same settings file.
    void createPlayer() {
        // The old controller is destroyed before ui.create makes the window again, so it never
        // outlives the pages it was shown in.
        player.reset();
        ui.create(&browser);
        PlayerHost host = ui.host(*session, dialogs, opener, http);
        host.clock = &clock;
        // Every category's idle page is the session's TV idle page, which is why the tests look
        // for "welcome" in the URL after a stop.
        host.idlePage = [this](Category) { return session->Null_Page_TV(); };
        host.homeCountry = [] { return QString(); };
        host.appStarted = [] { return true; };
        host.endProgram = [] {};
        host.runCommand = [](InternalCommand) {};
        // Both lookups read the fixture's live containers, so entries and headers a test adds
        // before playing are seen at once.
        host.entryPlayback = [this](int ident) { return entryPlaybackOf(stations, ident); };
        host.settings = &settings;
        // QHash::value gives an empty StreamHeaders for an address not in the hash, so such a
        // request keeps the default headers.
        host.streamHeaders = [this](const QString& address) { return headers.value(address); };
        host.recordFolder = home.path() + QStringLiteral("/Videos");
        player = std::make_unique<PlayerController>(host);
        player->state().analysis.start(5);
        // Each view's original decision and event handler are kept and called from the wrapper.
        // The tests thus record what happens while the views behave as before.
        for (int i = 0; i < kCategoryCount; ++i) {
            PlayerWebView* v = player->view(Category(i));
            auto decide = v->ShouldNavigate;
            // A test that sets holdPageUnderPlayer makes the decision for that address wait until
            // the condition holds or 20 s pass, with the outcome stored in heldUntilAnswered. This
            // stands in for a web engine that asks late.
            v->ShouldNavigate = [this, v, decide](const QString& url, NavigationType type) {
                // The page under a shown player is taken only once its stream has answered.
                if (holdPageUnderPlayer && v->streamView() && v->streamView()->isVisible() &&
                    url == holdPageUnderPlayer->first)
                    heldUntilAnswered = waitFor(holdPageUnderPlayer->second, 20000);
                const bool allow = decide(url, type);
                decisions << (allow ? QStringLiteral("allow ") : QStringLiteral("refuse ")) + url;
                return allow;
            };
            auto forward = v->PlayerEvent;
            v->PlayerEvent = [this, forward](const PlayerMessage& m) {
                // An event is recorded as its name and its "kind", for example "error httpError".
                // An event without a kind leaves a trailing space, as in "playing ".
                events << m.event + u' ' + m.data.value(QStringLiteral("kind")).toString();
                forward(m);
            };
        }
        // The spy is made after the wrappers are in place, so every recorded event is followed by
        // a signal it can wait on.
        streamEvents = std::make_unique<QSignalSpy>(player.get(), &PlayerController::streamEvent);
        ASSERT_NO_FATAL_FAILURE(ui.connectAndShow(player.get()));
    }

    // Waits for the stream players' messages until `events` holds what done() looks for.
    bool waitForEvents(const std::function<bool()>& done, int timeoutMs) {
        return test::waitForSignalUntil(*streamEvents, done, timeoutMs);
    }

    // The spy is attached to the controller, so it goes first, and the controller goes before the
    // window holding its views.
    void TearDown() override {
        streamEvents.reset();
        player.reset();
        ui.window.reset();
    }

    CategoryPage* page(Category c) const { return ui.pages[int(c)]; }
    PlayerWebView* tv() const { return player->view(Category::TV); }

    // A real double-click on the row of a station, its wait page's pause then over on the manual clock.
    void doubleClick(Category c, const QString& name) {
        ui.doubleClick(c, name);
        clock.advance(PlaybackSequence::kWaitPageMs);
    }

    StreamView* streamView() const { return tv()->streamView(); }
    StreamEngine* engine() const { return tv()->streamView()->engine(); }

    // Plays an entry and waits for the page's first picture or sound.
    void playUntilPlaying(const QString& name) {
        // Clearing first keeps an earlier stream's "playing " from ending the wait at once when
        // one entry follows another.
        events.clear();
        doubleClick(Category::TV, name);
        ASSERT_TRUE(waitForEvents([&] { return events.contains(QStringLiteral("playing ")); }, 30000))
            << name.toStdString() << ": " << events.join(u',').toStdString();
    }

    // The stream's time goes on.
    void expectTimeAdvances(const QString& name) {
        // Over 1.5 s of delay the position must move by more than 0.5 s. This leaves slack for
        // buffering while still catching a stalled stream.
        const double t0 = engine()->timePos();
        delay(1500);
        EXPECT_GT(engine()->timePos(), t0 + 0.5) << name.toStdString();
    }

    // The picture changes while it plays.
    void expectPictureChanges(const QString& name) {
        // The second wait compares against the first frame, so a picture that arrives but then
        // freezes fails the check.
        VideoSurface* surface = streamView()->surface();
        ASSERT_TRUE(waitFor([&] { return surface->framesRendered() > 0; }, 5000)) << name.toStdString();
        const QImage first = surface->lastFrame();
        ASSERT_TRUE(waitFor([&] { return surface->lastFrame() != first; }, 5000)) << name.toStdString();
    }

    void pressOnPlayer(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Focus is set first so the shortcut reaches the stream view rather than whichever widget
        // had it.
        QWidget* target = streamView();
        target->setFocus();
        QTest::keyClick(target, key, modifiers);
    }

    // Members are built in declaration order. home comes before settings, which uses its path.
    // fetches binds to the client before http takes it over, and it stays valid because the worker
    // keeps the object alive.
    QTemporaryDir home;
    // The settings file lives in the temporary home, and createPlayer reuses the same store. A
    // rebuilt player therefore reads what the previous one wrote, as the volume and track tests
    // rely on.
    SettingsStore settings{FileLocations{QString(), home.path(), home.path() + QStringLiteral("/data")}};
    StationList stations;
    CatalogueBrowser browser;
    test::ScriptedDialogs dialogs;
    test::RecordingUrlOpener opener;
    test::ManualClock clock{test::ManualClock::Mode::Running};
    // The real client with the record of its requests, owned by the worker.
    std::unique_ptr<test::RecordingHttpClient> recording =
        std::make_unique<test::RecordingHttpClient>([] { return std::make_unique<CurlHttpClient>(); });
    test::RecordingHttpClient& fetches = *recording;
    HttpWorker http{std::move(recording)};
    QHash<QString, QString> values;
    std::unique_ptr<ServerSession> session;
    test::PageWindow ui;
    std::unique_ptr<PlayerController> player;
    QHash<QString, StreamHeaders> headers;    // the channels' own request headers by address
    QStringList events;                       // "playing ", "error KIND", "volume "
    std::unique_ptr<QSignalSpy> streamEvents; // PlayerController::streamEvent, sent after `events` grew
    QStringList decisions;                    // "allow|refuse ADDRESS"
    // The stream whose dark page under the player the view's decision lets through only once the
    // condition holds (the decision waits: the web engine seems slow), and whether it held in time.
    std::optional<std::pair<QString, std::function<bool()>>> holdPageUnderPlayer;
    std::optional<bool> heldUntilAnswered;
};

// After "playing", lastStationUrl holds a linkmaster.php request rather than the stream's address.
// The test also expects a picture size, a moving position, a changing picture, decoded sound and
// the live flag.
TEST_F(StreamPlayerTest, HlsLiveEntryPlaysWithPictureAfterTheLinkMaster) {
    playUntilPlaying(QStringLiteral("Live"));
    EXPECT_TRUE(tv()->showsPlayer());
    EXPECT_TRUE(streamView()->isVisible());
    EXPECT_EQ(tv()->url(), stream(QStringLiteral("live/index.m3u8")));
    EXPECT_TRUE(player->state().lastStationUrl.contains(QStringLiteral("linkmaster.php?")));
    // "playing" comes with the first picture or sound, whichever is first; the picture's size follows.
    EXPECT_TRUE(waitFor([&] { return engine()->videoSize().width() > 0; }, 5000));
    expectTimeAdvances(QStringLiteral("Live"));
    expectPictureChanges(QStringLiteral("Live"));
    // Started with its sound on: the audio track is decoded.
    EXPECT_FALSE(engine()->muted());
    EXPECT_FALSE(engine()->audioFormat().isEmpty());
    EXPECT_TRUE(engine()->isLive());
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    EXPECT_TRUE(child<QWidget>(*page(Category::TV), "panPlayer_TV_Controls")->isVisible());
    EXPECT_TRUE(dialogs.errors().isEmpty());

    // Stop leaves the player for the idle page.
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Stop"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !tv()->showsPlayer(); }));
    EXPECT_TRUE(tv()->url().contains(QStringLiteral("welcome.php")));
    EXPECT_FALSE(streamView()->isVisible());
    EXPECT_FALSE(engine()->active());
}

// The cases play one after another without a stop, so each one is also a switch away from the
// previous stream. startsWith with an empty codec always matches. Radio is expected to have sound
// but no video track.
TEST_F(StreamPlayerTest, EveryFormAndCodecPlaysWithSound) {
    const struct {
        const char* name;
        const char* audioCodec; // empty: any
        bool video;
    } cases[] = {
        {"TS", "aac", true},  {"Radio", "mp3", false}, {"Markiert", "aac", true}, {"DASH", "aac", true},
        {"MP2", "mp2", true}, {"AC3", "ac3", true},    {"HEVC", "aac", true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        playUntilPlaying(name);
        expectTimeAdvances(name);
        EXPECT_FALSE(engine()->audioFormat().isEmpty()) << c.name;
        EXPECT_TRUE(engine()->audioCodec().startsWith(QLatin1String(c.audioCodec)))
            << c.name << ": " << engine()->audioCodec().toStdString();
        EXPECT_EQ(engine()->hasVideoTrack(), c.video) << c.name;
        if (c.video)
            expectPictureChanges(name);
        EXPECT_TRUE(page(Category::TV)->stationListEnabled()) << c.name;
    }
}

// The entry is marked as a stream (1), because a udp address plays only with that marking.
// ShowStations refills the list so the new row can be double-clicked.
TEST_F(StreamPlayerTest, UdpStreamOfAReceiverPlays) {
    const int port = test::freeLocalPort();
    ASSERT_GT(port, 0);
    const QString address = QStringLiteral("udp://@127.0.0.1:%1").arg(port);
    stations.push_back(entry("TV", QStringLiteral("UDP"), address, 20, 1));
    page(Category::TV)->ShowStations(page(Category::TV)->currentCountry());
    // A receiver sending the MPEG-TS demo in real time.
    test::UdpSender sender(QStringLiteral(LUMARO_TEST_BINARY_DIR "/media/plain.ts"), port);
    ASSERT_TRUE(sender.started());
    playUntilPlaying(QStringLiteral("UDP"));
    // The recorded address is the udp address itself, and the opener stays empty, so the stream is
    // played in the view and not handed to an outside program.
    EXPECT_EQ(player->state().lastStationUrl, address);
    expectTimeAdvances(QStringLiteral("UDP"));
    expectPictureChanges(QStringLiteral("UDP"));
    EXPECT_FALSE(engine()->audioFormat().isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
}

// The first pass shows the guarded channels answer 403 without their headers. After the headers
// are put into the hash under each stream's exact address, host.streamHeaders supplies them and
// both play.
TEST_F(StreamPlayerTest, ChannelHeadersReachTheServer) {
    // Without their headers the guarded channels are refused.
    for (const char* name : {"Kennung", "Referer"}) {
        events.clear();
        doubleClick(Category::TV, QString::fromLatin1(name));
        ASSERT_TRUE(waitForEvents([&] { return !events.filter(QStringLiteral("error")).isEmpty(); }, 20000))
            << name;
        EXPECT_EQ(events.filter(QStringLiteral("error")).first(), QStringLiteral("error httpError")) << name;
        EXPECT_TRUE(streamView()->messageText().contains(QStringLiteral("HTTP-Fehler 403"))) << name;
    }
    StreamHeaders agent;
    agent.set(QStringLiteral("User-Agent"), QStringLiteral("LumaroDemoBox/1.0"));
    headers.insert(stream(QStringLiteral("guarded/agent/index.m3u8")), agent);
    StreamHeaders referer;
    referer.set(QStringLiteral("Referer"), QStringLiteral("https://portal.lumaro.localhost/"));
    headers.insert(stream(QStringLiteral("guarded/referer/index.m3u8")), referer);
    for (const char* name : {"Kennung", "Referer"}) {
        playUntilPlaying(QString::fromLatin1(name));
        expectTimeAdvances(QString::fromLatin1(name));
    }
}

// The condition holds as soon as the surface has drawn a frame, so the page is taken only after
// the stream is already showing. "playing" must still arrive afterwards, and the list must be
// enabled.
TEST_F(StreamPlayerTest, AStreamPlayingBeforeTheWebEngineTakesThePageUnderThePlayerIsHeard) {
    // On a busy machine the web engine takes the dark page under the player late, after the stream's
    // first picture has come: the stream still counts as playing.
    holdPageUnderPlayer = {stream(QStringLiteral("live/index.m3u8")),
                           [this] { return streamView()->surface()->framesRendered() > 0; }};
    doubleClick(Category::TV, QStringLiteral("Live"));
    ASSERT_TRUE(waitFor([&] { return heldUntilAnswered.has_value(); }, 30000));
    ASSERT_TRUE(*heldUntilAnswered);
    ASSERT_TRUE(waitForEvents([&] { return events.contains(QStringLiteral("playing ")); }, 10000))
        << events.join(u',').toStdString();
    EXPECT_TRUE(tv()->showsPlayer());
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
}

// The address must be let through exactly once during one second. The player must not appear and
// no stream event may come, since the entry is marked as a page.
TEST_F(StreamPlayerTest, EntryMarkedAsPageLoadsTheAddressItself) {
    // (The engine cannot show a playlist as a page: the address is let through and nothing plays.)
    const QString address = stream(QStringLiteral("vod/index.m3u8"));
    doubleClick(Category::TV, QStringLiteral("Als Seite"));
    ASSERT_TRUE(waitFor([&] { return decisions.contains(QStringLiteral("allow ") + address); }, 10000))
        << decisions.join(u'\n').toStdString();
    delay(1000);
    EXPECT_EQ(decisions.filter(address).size(), 1);
    EXPECT_FALSE(tv()->showsPlayer());
    EXPECT_TRUE(events.isEmpty());
}

// A 404 is expected as "error httpError", with the HTTP status in the view's message and a visible
// retry button, and the list is enabled again. Retrying fails the same way without any error
// dialog.
TEST_F(StreamPlayerTest, FailingStreamsSayWhyAndEnableTheList) {
    events.clear();
    doubleClick(Category::TV, QStringLiteral("Fehlt"));
    ASSERT_TRUE(waitForEvents([&] { return !events.filter(QStringLiteral("error")).isEmpty(); }, 20000))
        << events.join(u',').toStdString();
    EXPECT_EQ(events.filter(QStringLiteral("error")).first(), QStringLiteral("error httpError"));
    EXPECT_TRUE(streamView()->messageText().contains(QStringLiteral("HTTP-Fehler 404")))
        << streamView()->messageText().toStdString();
    EXPECT_EQ(streamView()->retryButton()->text(), QStringLiteral("Nochmal versuchen"));
    EXPECT_TRUE(streamView()->retryButton()->isVisible());
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    // "Nochmal versuchen" tries again and fails again.
    events.clear();
    QTest::mouseClick(streamView()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return events.contains(QStringLiteral("error httpError")); }, 20000));
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

// The loops sleep without processing events, so the engine's end of the failed file stays queued
// the way a busy program would leave it. The first loop waits for the file to start (not idle) and
// the second for it to end (idle). failed is still 0 because nothing was delivered. The next play
// then lets that stale end through, and the test expects it to raise no failure for the new
// stream.
TEST_F(StreamPlayerTest, AnEarlierStreamsLateEndIsNotTakenForTheNextOne) {
    // A stream fails while the program is busy; its end is still queued when the next one starts.
    StreamEngine engine;
    // No surface here: frames go nowhere.
    mpv_set_option_string(engine.handle(), "vo", "null");
    QSignalSpy failed(&engine, &StreamEngine::failed);
    engine.play({stream(QStringLiteral("missing.m3u8")), {}});
    const auto idle = [&] { return engine.property(QStringLiteral("idle-active")).toBool(); };
    QElapsedTimer busy;
    busy.start();
    // Block the event loop as a busy program would: until the engine has started and then ended the file.
    while (idle() && busy.elapsed() < 5000)
        QThread::msleep(2);
    while (!idle() && busy.elapsed() < 30000)
        QThread::msleep(10);
    ASSERT_TRUE(idle());
    ASSERT_EQ(failed.count(), 0);

    engine.play({stream(QStringLiteral("live/index.m3u8")), {}});
    ASSERT_TRUE(waitFor([&] { return engine.timePos() > 0.5 || !failed.isEmpty(); }, 30000));
    EXPECT_TRUE(failed.isEmpty())
        << "failed: " << streamFailureName(failed.value(0).value(0).value<StreamFailure>()).toStdString();
    EXPECT_GT(engine.timePos(), 0.5);
}

// The busy loop polls the engine's raw path and time-pos without processing events until the
// second stream plays. Only afterwards does waitFor deliver the queued notices from the switch.
// Sound format, codec "aac" and picture width must still be known even though both streams have
// the same formats.
TEST_F(StreamPlayerTest, AZapBetweenStreamsOfOneFormatKeepsTheirSoundAndPictureKnown) {
    StreamEngine engine;
    mpv_set_option_string(engine.handle(), "vo", "null");
    engine.play({stream(QStringLiteral("live/index.m3u8")), {}});
    ASSERT_TRUE(
        waitFor([&] { return !engine.audioFormat().isEmpty() && engine.videoSize().width() > 0; }, 30000));

    // The next channel has the same formats. While the program is busy, the engine ends the first and
    // starts the second; what it reports of the formats in between may be stale.
    engine.play({stream(QStringLiteral("plain.ts")), {}});
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 30000 &&
           !(engine.property(QStringLiteral("path")).toString().endsWith(u"/plain.ts") &&
             engine.property(QStringLiteral("time-pos")).toDouble() > 0.5))
        QThread::msleep(10);
    ASSERT_TRUE(waitFor([&] { return engine.timePos() > 0.5; }, 30000));
    EXPECT_FALSE(engine.audioFormat().isEmpty());
    EXPECT_EQ(engine.audioCodec(), QStringLiteral("aac"));
    EXPECT_GT(engine.videoSize().width(), 0);
}

// The German track is chosen first because the working language is "de". Picking English is stored
// under Player/AudioLanguage, and after a switch to "TS" and back the English track is chosen
// again.
TEST_F(StreamPlayerTest, TrackChoiceSwitchesTheSoundAndIsPreferredNextTime) {
    playUntilPlaying(QStringLiteral("Zweisprachig"));
    // The user's language (German) first: the "deu" track plays.
    const auto selectedAudio = [&] {
        for (const StreamTrack& t : streamView()->tracks(QStringLiteral("audio")))
            if (t.selected)
                return t.language;
        return QString();
    };
    ASSERT_EQ(streamView()->tracks(QStringLiteral("audio")).size(), 2);
    EXPECT_EQ(selectedAudio(), QStringLiteral("deu"));
    qint64 english = 0;
    for (const StreamTrack& t : streamView()->tracks(QStringLiteral("audio")))
        if (t.language == u"eng")
            english = t.id;
    streamView()->selectTrack(QStringLiteral("audio"), english);
    ASSERT_TRUE(waitFor([&] { return selectedAudio() == u"eng"; }, 5000));
    ASSERT_TRUE(waitFor(
        [&] { return engine()->property(QStringLiteral("current-tracks/audio/lang")).toString() == u"eng"; },
        5000));
    expectTimeAdvances(QStringLiteral("Zweisprachig eng"));
    EXPECT_EQ(settings.GetConfig(QStringLiteral("Player"), QStringLiteral("AudioLanguage"), QString()),
              QStringLiteral("eng"));
    playUntilPlaying(QStringLiteral("TS"));
    playUntilPlaying(QStringLiteral("Zweisprachig"));
    ASSERT_TRUE(waitFor([&] { return selectedAudio() == u"eng"; }, 5000)) << selectedAudio().toStdString();
}

// While paused for 5 s the position moves less than 0.3 s and the buffer grows more than 3 s ahead
// of it. After resuming for 0.7 s the position must be under pausedAt + 2.5, which shows playback
// went on from the paused spot. The buffer then allows Left to seek back more than 5 s, and
// "streamLive" returns to within 2 s of the edge.
TEST_F(StreamPlayerTest, PausedLiveStreamResumesWherePausedAndLiveReturnsToTheEdge) {
    playUntilPlaying(QStringLiteral("Live"));
    ASSERT_TRUE(waitFor([&] { return engine()->timePos() > 1.0; }, 10000));
    pressOnPlayer(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return engine()->paused(); }, 3000));
    const double pausedAt = engine()->timePos();
    delay(5000);
    EXPECT_NEAR(engine()->timePos(), pausedAt, 0.3);
    // It went on buffering meanwhile.
    EXPECT_GT(engine()->bufferedUntil(), pausedAt + 3.0);
    pressOnPlayer(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !engine()->paused(); }, 3000));
    delay(700);
    EXPECT_GT(engine()->timePos(), pausedAt);
    EXPECT_LT(engine()->timePos(), pausedAt + 2.5) << "resumed at the edge, not where it was paused";
    // Left goes back within the buffer; "Live" returns to the edge.
    ASSERT_TRUE(waitFor([&] { return engine()->timePos() > pausedAt + 7.0; }, 15000));
    const double before = engine()->timePos();
    pressOnPlayer(Qt::Key_Left);
    ASSERT_TRUE(waitFor([&] { return engine()->timePos() < before - 5; }, 5000));
    QTest::mouseClick(child<QToolButton>(*streamView(), "streamLive"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return engine()->timePos() > engine()->liveEdge() - 2.0; }, 5000))
        << engine()->timePos() << " of " << engine()->liveEdge();
    EXPECT_FALSE(engine()->behindLive());
}

// The path follows recordingRelativePath under the host's record folder: "Videos/Lumaro/Live
// <date>.ts". About 7 s of recording must give a file that ffprobe reads as between 3 and 15 s
// long.
TEST_F(StreamPlayerTest, RecordingWritesAPlayableFileUntilStopped) {
    playUntilPlaying(QStringLiteral("Live"));
    pressOnPlayer(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(streamView()->recording());
    const QString path = engine()->recordFile();
    EXPECT_TRUE(path.startsWith(home.path() + QStringLiteral("/Videos/Lumaro/Live ")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".ts")));
    EXPECT_TRUE(child<QLabel>(*streamView(), "streamRecording")->isVisibleTo(streamView()));
    // The recording begins with the newest data that arrives, in whole segments of 2 s.
    delay(7000);
    // Stopping the playback ends the recording cleanly.
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Stop"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !streamView()->recording(); }, 5000));
    delay(500);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble();
    EXPECT_GT(seconds, 3.0) << probe.readAllStandardError().toStdString();
    EXPECT_LT(seconds, 15.0);

    // An unwritable folder: a message, and playback goes on.
    player.reset();
    createPlayer();
    playUntilPlaying(QStringLiteral("Live"));
    QFile::remove(home.path() + QStringLiteral("/Videos/Lumaro"));
    QDir(home.path() + QStringLiteral("/Videos/Lumaro")).removeRecursively();
    QFile blocker(home.path() + QStringLiteral("/Videos/Lumaro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    pressOnPlayer(Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(streamView()->recording());
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors().first().contains(QStringLiteral("Aufnahme")));
    expectTimeAdvances(QStringLiteral("Live after the failed recording"));
}

TEST_F(StreamPlayerTest, RecordingOntoAFullDiskEndsWithAMessageAndPlaybackGoesOn) {
    playUntilPlaying(QStringLiteral("Live"));
    // The disk fills up: writes beyond 256 KiB fail (EFBIG, the signal ignored) as they would with ENOSPC.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = before;
    full.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    });
    pressOnPlayer(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(streamView()->recording());
    const QString path = engine()->recordFile();
    // The recording must end by itself, hide its label and raise one error dialog. The file must
    // never grow past the 256 KiB limit, and playback must go on.
    EXPECT_TRUE(waitFor([&] { return !streamView()->recording(); }, 30000)) << QFileInfo(path).size();
    EXPECT_FALSE(child<QLabel>(*streamView(), "streamRecording")->isVisibleTo(streamView()));
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors().first().contains(QStringLiteral("Aufnahme")));
    EXPECT_LE(QFileInfo(path).size(), qint64(full.rlim_cur));
    expectTimeAdvances(QStringLiteral("Live after the disk filled up"));
}

// The adserver address goes through the same navigation policy as any page. The test expects an
// error dialog, no player and no stream events.
TEST_F(StreamPlayerTest, PolicyStillDecidesStreamAddresses) {
    doubleClick(Category::TV, QStringLiteral("Werbung"));
    ASSERT_TRUE(waitFor([&] { return !dialogs.errors().isEmpty(); }, 10000));
    delay(300);
    EXPECT_FALSE(tv()->showsPlayer());
    EXPECT_TRUE(events.isEmpty());
}

// F11 and a double-click on the surface both make the view a full-screen window on the main
// window's screen. Escape puts it back into the TV view with the view's size, and the stream must
// keep playing.
TEST_F(StreamPlayerTest, FullScreenIsEnteredAndLeftWithTheKeyboard) {
    playUntilPlaying(QStringLiteral("Live"));
    pressOnPlayer(Qt::Key_F11);
    ASSERT_TRUE(waitFor([&] { return streamView()->isFullScreen(); }, 5000));
    EXPECT_TRUE(streamView()->isWindow());
    EXPECT_EQ(streamView()->screen(), ui.window->screen());
    QTest::keyClick(streamView(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !streamView()->isWindow(); }, 5000));
    EXPECT_EQ(streamView()->parentWidget(), tv()->view());
    EXPECT_EQ(streamView()->size(), tv()->view()->size());
    expectTimeAdvances(QStringLiteral("Live after full screen"));
    // A double-click goes full screen too.
    QTest::mouseDClick(streamView()->surface()->widget(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return streamView()->isFullScreen(); }, 5000));
    QTest::keyClick(streamView(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !streamView()->isWindow(); }, 5000));
}

// The 6 s wait leaves room beyond the 3 s hiding time. The two moves go to different points so the
// surface sees an actual movement. The pause button's accessible name switches from "Pause" to
// "Wiedergabe" once paused.
TEST_F(StreamPlayerTest, ControlsHideAfterThreeSecondsAndShowOnMovement) {
    playUntilPlaying(QStringLiteral("Live"));
    auto* controls = child<QWidget>(*streamView(), "streamControls");
    auto* pause = child<QToolButton>(*streamView(), "streamPlayPause");
    EXPECT_EQ(pause->accessibleName(), QStringLiteral("Pause"));
    ASSERT_TRUE(waitFor([&] { return !controls->isVisible(); }, 6000));
    QTest::mouseMove(streamView()->surface()->widget(), QPoint(20, 20));
    QTest::mouseMove(streamView()->surface()->widget(), QPoint(40, 30));
    ASSERT_TRUE(waitFor([&] { return controls->isVisible(); }, 2000));
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return engine()->paused(); }, 3000));
    EXPECT_EQ(pause->accessibleName(), QStringLiteral("Wiedergabe"));
}

// Volume 30 and mute are written under Player/Volume and Player/Muted. The rebuilt player reads
// the same settings, so its new engine must start at 30 and muted, both through its accessors and
// through the engine's raw properties.
TEST_F(StreamPlayerTest, VolumeAndMuteSurviveARestart) {
    playUntilPlaying(QStringLiteral("Radio"));
    EXPECT_EQ(engine()->volume(), 100);
    child<QSlider>(*streamView(), "streamVolume")->setValue(30);
    pressOnPlayer(Qt::Key_M);
    ASSERT_TRUE(waitFor(
        [&] { return settings.GetConfig(QStringLiteral("Player"), QStringLiteral("Muted"), 0) == 1; }, 5000));
    EXPECT_EQ(settings.GetConfig(QStringLiteral("Player"), QStringLiteral("Volume"), 100), 30);

    createPlayer();
    playUntilPlaying(QStringLiteral("Live"));
    EXPECT_EQ(engine()->volume(), 30);
    EXPECT_TRUE(engine()->muted());
    EXPECT_EQ(engine()->property(QStringLiteral("volume")).toDouble(), 30.0);
    EXPECT_TRUE(engine()->property(QStringLiteral("mute")).toBool());
}

// "Cam Einmal" has no refresh, so it must be fetched exactly once in 2.5 s. clearRequests resets
// the record so that "Cam Refresh", at one second, must reach three fetches within 6 s. After Stop
// the count must not grow.
TEST_F(StreamPlayerTest, WebcamWithRefreshFetchesAgainUntilStopped) {
    doubleClick(Category::Webcam, QStringLiteral("Cam Einmal"));
    ASSERT_TRUE(
        waitFor([&] { return fetches.addresses(true).filter(QStringLiteral("?einmal")).size() == 1; }, 5000));
    delay(2500);
    EXPECT_EQ(fetches.addresses(true).filter(QStringLiteral("?einmal")).size(), 1);

    fetches.clearRequests();
    doubleClick(Category::Webcam, QStringLiteral("Cam Refresh"));
    ASSERT_TRUE(waitFor([&] { return fetches.addresses(true).size() >= 3; }, 6000))
        << fetches.addresses(true).size();
    for (const QString& g : fetches.addresses(true))
        EXPECT_FALSE(g.contains(QStringLiteral("?einmal")));
    // The image keeps its aspect ratio inside the view.
    const QLabel* img = child<QLabel>(*page(Category::Webcam), "imgPlayer_Webcam");
    ASSERT_FALSE(img->pixmap().isNull());
    const QSize shown = img->pixmap().size();
    EXPECT_TRUE(shown.width() == img->width() || shown.height() == img->height());
    EXPECT_LE(shown.width(), img->width());
    EXPECT_LE(shown.height(), img->height());

    QTest::mouseClick(child<QToolButton>(*page(Category::Webcam), "btnPlayer_Webcam_Stop"), Qt::LeftButton);
    const int stopped = fetches.addresses(true).size();
    delay(2500);
    EXPECT_EQ(fetches.addresses(true).size(), stopped);
}

// Each run is a separate process with the given profile folder, so whatever the second run finds
// was read back from disk. The first run finds no cookie and a null storage value. The second
// finds both cookies, including the one without max-age, and the stored value. A different folder
// starts empty.
TEST_F(StreamPlayerTest, CookiesAndStorageOutliveTheProgramInItsProfileFolder) {
    auto run = [&](const QString& folder) {
        QProcess probe;
        probe.start(QStringLiteral(LUMARO_PROFILE_PROBE), {folder, service->baseUrl()});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return QStringLiteral("probe failed: ") +
                   QString::fromUtf8(probe.readAllStandardError().right(400));
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };
    const QString folder = home.path() + QStringLiteral("/browser");
    EXPECT_EQ(run(folder), QStringLiteral("cookie=;storage=null"));
    const QString second = run(folder);
    EXPECT_TRUE(second.contains(QStringLiteral("consent=ja"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("login=sitzung"))) << second.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral(";storage=gespeichert"))) << second.toStdString();
    // Another folder is another profile.
    EXPECT_EQ(run(home.path() + QStringLiteral("/other")), QStringLiteral("cookie=;storage=null"));
}

// The external window's view gets its own wrapper. On its first "playing" the wrapper records
// whether the player shows and which address it plays. It then clicks Close from a zero-delay
// timer, so the click comes after the event handler has returned. The main TV view must then go
// back to its idle page.
TEST_F(StreamPlayerTest, ExternalWindowPlaysTheStreamAndHandsBackToTheIdlePage) {
    playUntilPlaying(QStringLiteral("Live"));
    bool externalPlaying = false;
    QString externalUrl;
    int externalWidth = 0;
    QObject::connect(player.get(), &PlayerController::externalWindowOpening, [&](QWidget* w) {
        auto* ext = static_cast<TfrmExternalBrowser*>(w);
        PlayerWebView* view = ext->browser();
        auto forward = view->PlayerEvent;
        view->PlayerEvent = [&, ext, view, forward](const PlayerMessage& m) {
            forward(m);
            if (m.event != u"playing" || externalPlaying)
                return;
            externalPlaying = view->showsPlayer();
            externalUrl = view->url();
            QTimer::singleShot(0, ext, [&, ext, view] {
                externalWidth = view->streamView() ? view->streamView()->engine()->videoSize().width() : 0;
                QTest::mouseClick(child<QPushButton>(*ext, "btnBrowser_Close"), Qt::LeftButton);
            });
        };
        // A window that never plays is closed after a while so that the test fails instead of hanging.
        QTimer::singleShot(30000, ext, [ext] { ext->close(); });
    });
    bool closed = false;
    QObject::connect(player.get(), &PlayerController::externalWindowClosed, [&] { closed = true; });
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Extern"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return closed; }, 40000));
    EXPECT_TRUE(externalPlaying) << events.join(u',').toStdString();
    EXPECT_EQ(externalUrl, stream(QStringLiteral("live/index.m3u8")));
    EXPECT_GT(externalWidth, 0);
    EXPECT_TRUE(dialogs.errors().isEmpty());
    EXPECT_TRUE(opener.opened.isEmpty());
    // Back in the main window the TV view leaves the stream for its idle page.
    ASSERT_TRUE(waitFor([&] { return !tv()->showsPlayer(); }, 10000));
}

// The hidden newspaper view, sitting idle, must be discarded while the stream plays. The music
// view's visible control bar marks it as playing a page, so it must stay active. The TV view's own
// page is discarded while the player goes on over it.
TEST_F(StreamPlayerTest, PagesNotNeededWhileAStreamPlaysAreDiscarded) {
    using State = QWebEnginePage::LifecycleState;
    // Two hidden views with their idle pages: the newspapers' idle, the music videos' playing a page.
    for (Category c : {Category::Zeitungen, Category::Musicvideo})
        player->openView(c);
    PlayerWebView* news = player->view(Category::Zeitungen);
    PlayerWebView* music = player->view(Category::Musicvideo);
    ASSERT_TRUE(waitFor([&] { return news->url().contains(QStringLiteral("welcome")); }, 10000));
    ASSERT_TRUE(waitFor([&] { return music->url().contains(QStringLiteral("welcome")); }, 10000));
    delay(1500); // their loads are over (a load's end restores the control bar)
    page(Category::Musicvideo)->setControlBarVisible(true); // as while a page plays there

    playUntilPlaying(QStringLiteral("Live"));
    // The empty page under the player goes once the stream plays; the player keeps playing over it.
    ASSERT_TRUE(waitFor([&] { return tv()->page()->lifecycleState() == State::Discarded; }, 5000));
    EXPECT_TRUE(tv()->pageReleased());
    EXPECT_EQ(news->page()->lifecycleState(), State::Discarded);
    EXPECT_EQ(music->page()->lifecycleState(), State::Active);
    EXPECT_TRUE(streamView()->isVisible());
    EXPECT_EQ(tv()->url(), stream(QStringLiteral("live/index.m3u8")));
    expectTimeAdvances(QStringLiteral("Live"));

    // Leaving the page and coming back shows the player again, without reloading the page under it.
    decisions.clear();
    ui.tabControl->setCurrentWidget(page(Category::Zeitungen));
    player->openView(Category::Zeitungen);
    EXPECT_EQ(news->page()->lifecycleState(), State::Active);
    ui.tabControl->setCurrentWidget(page(Category::TV));
    player->openView(Category::TV);
    delay(500);
    EXPECT_EQ(tv()->page()->lifecycleState(), State::Discarded);
    EXPECT_TRUE(decisions.filter(stream(QStringLiteral("live/index.m3u8"))).isEmpty())
        << decisions.join(u'\n').toStdString();
    EXPECT_TRUE(streamView()->isVisible());
    expectPictureChanges(QStringLiteral("Live"));

    // Stop: the view's next page brings it back.
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Stop"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !tv()->showsPlayer(); }, 10000));
    EXPECT_TRUE(tv()->url().contains(QStringLiteral("welcome.php")));
    EXPECT_EQ(tv()->page()->lifecycleState(), State::Active);
    EXPECT_FALSE(tv()->pageReleased());
    EXPECT_FALSE(streamView()->isVisible());
}

// On a real display the picture goes through OpenGL when a context can be had, else the software renderer
// draws it into an image. A private virtual display with GLX (Mesa's software OpenGL) stands for both.
TEST(VideoSurfaceOnADisplay, OpenGlWhereAContextCanBeHadSoftwareElse) {
    // The search takes the first display number from 90 to 199 with neither a lock file nor a
    // socket, so an existing X server is not disturbed.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    int display = 90;
    while (display < 200 && (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) ||
                             QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))))
        ++display;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("800x600x24"), QStringLiteral("+extension"), QStringLiteral("GLX"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    // The guard terminates the server, and kills it after 5 s, even when an assertion below
    // returns early.
    const auto stopXvfb = qScopeGuard([&] {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
    });
    // A started process is not yet a ready server, so the test waits for the display's socket file
    // to appear.
    ASSERT_TRUE(
        waitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, 10000));

    // The probe runs on the private display with the given GL integration. LUMARO_VIDEO_RENDERER
    // is removed so the probe chooses its renderer by itself. A failure returns stderr's tail,
    // which then shows in the mismatch message.
    const auto run = [&](const char* glIntegration) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QString::fromLatin1(glIntegration));
        env.remove(QStringLiteral("LUMARO_VIDEO_RENDERER"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(LUMARO_SURFACE_PROBE),
                    {QStringLiteral(LUMARO_TEST_BINARY_DIR "/media/plain.ts")});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
            return QStringLiteral("probe failed: ") +
                   QString::fromUtf8(probe.readAllStandardError().right(600));
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };
    // The probe must print "surface=NAME frames=N changed=1". The test expects "opengl" when GLX
    // is offered and "software" with the "none" integration, with at least 25 frames drawn each
    // time.
    static const QRegularExpression drawn(QStringLiteral("^surface=(\\w+) frames=(\\d+) changed=1$"));
    const QString withGl = run("xcb_glx");
    const QRegularExpressionMatch gl = drawn.match(withGl);
    ASSERT_TRUE(gl.hasMatch()) << withGl.toStdString();
    EXPECT_EQ(gl.captured(1), QStringLiteral("opengl"));
    EXPECT_GE(gl.captured(2).toInt(), 25);
    const QString withoutGl = run("none");
    const QRegularExpressionMatch sw = drawn.match(withoutGl);
    ASSERT_TRUE(sw.hasMatch()) << withoutGl.toStdString();
    EXPECT_EQ(sw.captured(1), QStringLiteral("software"));
    EXPECT_GE(sw.captured(2).toInt(), 25);
}

} // namespace
} // namespace lumaro
