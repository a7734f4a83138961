// The built-in stream player in the player views, against the service's demo streams, with the real web
// engine (offscreen): playback, failures, full screen, the remembered volume, webcam refresh.
#include "browser/ui/CategoryPage.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "playback/ui/PlayerController.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "service/HttpWorker.h"
#include "service/ServerSession.h"
#include "settings/BuildSettings.h"
#include "settings/SettingsStore.h"
#include "support/Fakes.h"
#include "support/GuiTestHelpers.h"
#include "support/PlayerRig.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace lumaro {
namespace {

using test::child;
using test::waitFor;

void delay(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QThread::msleep(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

REntries entry(const char* klasse, const QString& name, const QString& address, int ident, int player = 0,
               int refresh = 0) {
    return test::stationEntry(klasse, QStringLiteral("Test"), name, address, ident, player, refresh);
}

class StreamPlayerTest : public test::ServiceSuite {
protected:
    QString stream(const QString& path) const {
        return QStringLiteral("http://stream2.lumaro.localhost:%1/streams/%2").arg(service->port()).arg(path);
    }

    void SetUp() override {
        ASSERT_TRUE(service && service->started()) << (service ? service->error().toStdString() : "");
        ASSERT_TRUE(home.isValid());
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
            entry("Webcams", QStringLiteral("Cam Refresh"), cam, 10, 0, 1),
            entry("Webcams", QStringLiteral("Cam Einmal"), cam + QStringLiteral("?einmal"), 11),
        };
        browser.stations = [this]() -> StationList& { return stations; };
        browser.classify = [](const REntries& e) {
            return fieldText(e.Klasse) == u"TV" ? categoryBit(Category::TV) : categoryBit(Category::Webcam);
        };
        browser.translateCabel = [](const QString& s) { return s; };
        browser.translate = [](const QString& s) { return s; };
        browser.workingLanguage = [] { return QStringLiteral("de"); };

        session = std::make_unique<ServerSession>(test::sessionServices(http, dialogs, opener, clock, values),
                                                  SessionConfig::fromBuildSettings());
        ASSERT_NO_FATAL_FAILURE(test::startSession(*session));
        createPlayer();
    }

    // The window and the controller, as at a program start with the same settings file.
    void createPlayer() {
        player.reset();
        ui.create(&browser);
        PlayerHost host;
        ui.fill(host);
        host.session = session.get();
        host.dialogs = &dialogs;
        host.urlOpener = &opener;
        host.http = &http;
        host.idlePage = [this](Category) { return session->Null_Page_TV(); };
        host.homeCountry = [] { return QString(); };
        host.appStarted = [] { return true; };
        host.endProgram = [] {};
        host.runCommand = [](InternalCommand) {};
        host.closeStationTimer = &closeStationTimer;
        host.paintBugTimer = &paintBugTimer;
        host.glimmerAnalyzeTimer = &glimmerTimer;
        host.entryPlayback = [this](int ident) { return entryPlaybackOf(stations, ident); };
        host.settings = &settings;
        player = std::make_unique<PlayerController>(host);
        player->state().analyzeCount = 5;
        for (int i = 0; i < kCategoryCount; ++i) {
            PlayerWebView* v = player->view(Category(i));
            auto decide = v->ShouldNavigate;
            v->ShouldNavigate = [this, decide](const QString& url, NavigationType type) {
                const bool allow = decide(url, type);
                decisions << (allow ? QStringLiteral("allow ") : QStringLiteral("refuse ")) + url;
                return allow;
            };
            auto forward = v->PlayerEvent;
            v->PlayerEvent = [this, forward](const PlayerMessage& m) {
                events << m.event + u' ' + m.data.value(QStringLiteral("kind")).toString();
                forward(m);
            };
        }
        ASSERT_NO_FATAL_FAILURE(ui.connectAndShow(player.get()));
    }

    void TearDown() override {
        player.reset();
        ui.window.reset();
    }

    CategoryPage* page(Category c) const { return ui.pages[int(c)]; }
    PlayerWebView* tv() const { return player->view(Category::TV); }

    void doubleClick(Category c, const QString& name) { ui.doubleClick(c, name); }

    double mediaNumber(const char* property) {
        return tv()
            ->ExecuteJavaScript(
                QStringLiteral("String(document.getElementById('media').%1)").arg(QLatin1String(property)))
            .toDouble();
    }

    // Plays an entry and waits for the page's first picture or sound.
    void playUntilPlaying(const QString& name) {
        events.clear();
        doubleClick(Category::TV, name);
        ASSERT_TRUE(waitFor([&] { return events.contains(QStringLiteral("playing ")); }, 30000))
            << name.toStdString() << ": " << events.join(u',').toStdString();
    }

    // The stream's time goes on.
    void expectTimeAdvances(const QString& name) {
        const double t0 = mediaNumber("currentTime");
        delay(1500);
        EXPECT_GT(mediaNumber("currentTime"), t0 + 0.5) << name.toStdString();
    }

    QTemporaryDir home;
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
    QTimer closeStationTimer, paintBugTimer, glimmerTimer;
    std::unique_ptr<PlayerController> player;
    QStringList events;    // "playing ", "error KIND", "volume "
    QStringList decisions; // "allow|refuse ADDRESS"
};

TEST_F(StreamPlayerTest, HlsLiveEntryPlaysWithPictureAfterTheLinkMaster) {
    playUntilPlaying(QStringLiteral("Live"));
    EXPECT_TRUE(tv()->showsPlayer());
    EXPECT_EQ(tv()->url(), stream(QStringLiteral("live/index.m3u8")));
    EXPECT_TRUE(player->state().lastStationUrl.contains(QStringLiteral("linkmaster.php?")));
    EXPECT_GT(mediaNumber("videoWidth"), 0);
    expectTimeAdvances(QStringLiteral("Live"));
    // Started with its sound on, without any click: the audio track is decoded.
    EXPECT_EQ(tv()->ExecuteJavaScript(QStringLiteral("String(document.getElementById('media').muted)")),
              QStringLiteral("false"));
    EXPECT_GT(mediaNumber("webkitAudioDecodedByteCount"), 0);
    EXPECT_FALSE(tv()->ExecuteJavaScript(QStringLiteral("String(document.getElementById('live').hidden)")) ==
                 QStringLiteral("true"));
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    EXPECT_TRUE(child<QWidget>(*page(Category::TV), "panPlayer_TV_Controls")->isVisible());
    EXPECT_TRUE(dialogs.errors().isEmpty());

    // Stop leaves the player for the idle page.
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Stop"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !tv()->showsPlayer(); }));
    EXPECT_TRUE(tv()->url().contains(QStringLiteral("welcome.php")));
}

TEST_F(StreamPlayerTest, OtherFormsAndTheStreamMarkPlay) {
    for (const char* name : {"TS", "Radio", "Markiert", "DASH"}) {
        playUntilPlaying(QString::fromLatin1(name));
        expectTimeAdvances(QString::fromLatin1(name));
        EXPECT_TRUE(page(Category::TV)->stationListEnabled()) << name;
    }
    EXPECT_EQ(tv()->ExecuteJavaScript(QStringLiteral("document.getElementById('media').tagName")),
              QStringLiteral("VIDEO"));
    playUntilPlaying(QStringLiteral("Radio"));
    EXPECT_EQ(tv()->ExecuteJavaScript(QStringLiteral("document.getElementById('media').tagName")),
              QStringLiteral("AUDIO"));
}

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

TEST_F(StreamPlayerTest, FailingStreamsSayWhyAndEnableTheList) {
    const struct {
        const char* name;
        const char* kind;
        const char* text;
    } cases[] = {
        {"HEVC", "codec", "kein unterstützter Codec"},
        {"Fehlt", "httpError", "HTTP-Fehler 404"},
    };
    for (const auto& c : cases) {
        events.clear();
        doubleClick(Category::TV, QString::fromLatin1(c.name));
        ASSERT_TRUE(waitFor([&] { return !events.filter(QStringLiteral("error")).isEmpty(); }, 15000))
            << c.name << ": " << events.join(u',').toStdString();
        EXPECT_EQ(events.filter(QStringLiteral("error")).first(),
                  QStringLiteral("error ") + QLatin1String(c.kind));
        const QString message =
            tv()->ExecuteJavaScript(QStringLiteral("document.getElementById('message').hidden ? '' : "
                                                   "document.getElementById('messageText').textContent"));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.text))) << message.toStdString();
        EXPECT_EQ(tv()->ExecuteJavaScript(QStringLiteral("document.getElementById('retry').textContent")),
                  QStringLiteral("Nochmal versuchen"));
        EXPECT_TRUE(page(Category::TV)->stationListEnabled()) << c.name;
    }
    // "Nochmal versuchen" tries again and fails again.
    events.clear();
    tv()->ExecuteJavaScript(QStringLiteral("document.getElementById('retry').click()"));
    ASSERT_TRUE(waitFor([&] { return events.contains(QStringLiteral("error httpError")); }, 15000));
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

TEST_F(StreamPlayerTest, PolicyStillDecidesStreamAddresses) {
    doubleClick(Category::TV, QStringLiteral("Werbung"));
    ASSERT_TRUE(waitFor([&] { return !dialogs.errors().isEmpty(); }, 10000));
    delay(300);
    EXPECT_FALSE(tv()->showsPlayer());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StreamPlayerTest, FullScreenIsEnteredAndLeftWithTheKeyboard) {
    playUntilPlaying(QStringLiteral("Live"));
    QWidget* original = tv()->view();
    QWidget* target = original->focusProxy() ? original->focusProxy() : original;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_F);
    ASSERT_TRUE(waitFor([&] { return tv()->fullScreenWindow() != nullptr; }, 5000));
    EXPECT_TRUE(tv()->fullScreenWindow()->isFullScreen());
    EXPECT_EQ(tv()->fullScreenWindow()->screen(), ui.window->screen());
    ASSERT_TRUE(waitFor(
        [&] {
            return tv()->ExecuteJavaScript(QStringLiteral("String(!!document.fullscreenElement)")) == u"true";
        },
        5000));

    QWidget* full = tv()->fullScreenWindow();
    QWidget* fullTarget = full->focusWidget() ? full->focusWidget() : full;
    QTest::keyClick(fullTarget, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return tv()->fullScreenWindow() == nullptr; }, 5000));
    EXPECT_EQ(tv()->view()->page(), tv()->page()); // the page is back in its view
    EXPECT_EQ(tv()->ExecuteJavaScript(QStringLiteral("String(!!document.fullscreenElement)")),
              QStringLiteral("false"));
    expectTimeAdvances(QStringLiteral("Live after full screen"));
}

TEST_F(StreamPlayerTest, VolumeAndMuteSurviveARestart) {
    playUntilPlaying(QStringLiteral("Radio"));
    EXPECT_DOUBLE_EQ(mediaNumber("volume"), 1.0);
    tv()->ExecuteJavaScript(QStringLiteral("document.getElementById('media').volume = 0.3"));
    QWidget* target = tv()->view()->focusProxy() ? tv()->view()->focusProxy() : tv()->view();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_M);
    ASSERT_TRUE(waitFor(
        [&] { return settings.GetConfig(QStringLiteral("Player"), QStringLiteral("Muted"), 0) == 1; }, 5000));
    EXPECT_EQ(settings.GetConfig(QStringLiteral("Player"), QStringLiteral("Volume"), 100), 30);

    createPlayer();
    playUntilPlaying(QStringLiteral("Live"));
    EXPECT_NEAR(mediaNumber("volume"), 0.3, 0.001);
    EXPECT_EQ(tv()->ExecuteJavaScript(QStringLiteral("String(document.getElementById('media').muted)")),
              QStringLiteral("true"));
}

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

TEST_F(StreamPlayerTest, ExternalWindowPlaysTheStreamAndHandsBackToTheIdlePage) {
    playUntilPlaying(QStringLiteral("Live"));
    bool externalPlaying = false;
    QString externalUrl;
    double externalWidth = 0;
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
                externalWidth = view->ExecuteJavaScript(
                                        QStringLiteral("String(document.getElementById('media').videoWidth)"))
                                    .toDouble();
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

} // namespace
} // namespace lumaro
