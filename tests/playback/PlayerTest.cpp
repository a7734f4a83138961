// The player views against the project's web service, with the real web engine (offscreen).
#include "browser/ui/CategoryPage.h"
#include "catalogue/Classification.h"
#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/UrlOpener.h"
#include "platform/CurlHttpClient.h"
#include "playback/ui/PlayerController.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "service/HttpWorker.h"
#include "service/ServerSession.h"
#include "settings/BuildSettings.h"
#include "support/Fakes.h"
#include "support/GuiTestHelpers.h"
#include "support/PlayerRig.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>

namespace lumaro {
namespace {

using test::child;
using test::waitFor;

// The overlay analysis runs a pass each time the window's timer fires (1.5 s in the window); tests that
// count passes shorten it.
constexpr int kShortPassMs = 100;

// Builds one catalogue record through test::stationEntry. Only the group is decoded from UTF-8
// here; the class and the name reach the helper as they are.
REntries entry(const char* klasse, const char* group, const QString& name, const QString& address,
               int ident) {
    return test::stationEntry(klasse, QString::fromUtf8(group), name, address, ident);
}

// One service for all tests of this file; each test gets its own window, session and player.
class PlayerTest : public test::ServiceSuite {
protected:
    QString at(const QString& hostAndPath) const {
        const int slash = hostAndPath.indexOf(u'/');
        return QStringLiteral("http://%1:%2%3")
            .arg(hostAndPath.left(slash))
            .arg(service->port())
            .arg(hostAndPath.mid(slash));
    }

    // Builds a fresh catalogue, session, window and controller for each test. It wraps every
    // view's callbacks before anything loads, then waits until each view has completed its idle
    // page. Every test therefore starts with exactly one completion per view.
    void SetUp() override {
        // Stops at once with the suite's error text when the shared service is missing or did not
        // start.
        ASSERT_TRUE(service && service->started()) << (service ? service->error().toStdString() : "");
        // Idents need not follow list order. "Kein Bild" deliberately points at a newspaper page,
        // so the webcam gets an answer that is not an image. "Skript" and "Datei" carry no http
        // address at all. Each entry with target=_blank is one of the new-window cases.
        stations = {
            entry("TV", "TV - Test", QStringLiteral("Kanal Eins"), at("tvrelay.localhost/tv/kanal-eins"), 1),
            entry("TV", "TV - Test", QStringLiteral("Werbe TV"),
                  at("adserver.localhost/spot/werbe-tv?via=onair.localhost"), 2),
            entry("TV", "TV - Test", QStringLiteral("Regeln TV"),
                  at("stream1.lumaro.localhost/rules/regeln-tv"), 3),
            entry("TV", "TV - Test", QStringLiteral("Relais Eins"),
                  at("tvrelay.localhost/api/live/relais-eins"), 4),
            entry("TV", "TV - Test", QStringLiteral("Extern Kanal"),
                  at("onair.localhost/tv/extern-kanal?target=_blank"), 5),
            entry("Zeitungen", "Test", QStringLiteral("Nordkurier am Morgen"),
                  at("news.localhost/paper/nordkurier-am-morgen"), 6),
            entry("Zeitungen", "Test", QStringLiteral("Extern Blatt"),
                  at("news.localhost/paper/extern-blatt?ausgabe=1&target=_blank"), 7),
            entry("Webcams", "Test", QStringLiteral("Zugspitze Gipfel"),
                  at("webcam.localhost/cam/zugspitze-gipfel.png"), 8),
            entry("TV", "TV - Test", QStringLiteral("TV Portal"),
                  at("tvportal.localhost/guide/tv-portal?via=onair.localhost"), 10),
            entry("Musikvideos", "Test", QStringLiteral("Video Eins"),
                  at("media.mtvn.localhost/player?uri=MGID:UMA:VIDEO:MTV-DE.LOCALHOST:1000"), 11),
            entry("Webcams", "Test", QStringLiteral("Kein Bild"),
                  at("news.localhost/paper/nordkurier-am-morgen"), 9),
            entry("Webcams", "Test", QStringLiteral("Extern Cam"),
                  at("webcam.localhost/cam/extern-cam.png?target=_blank"), 12),
            entry("TV", "TV - Test", QStringLiteral("Skript"),
                  QStringLiteral("javascript:alert(1)//?target=_blank"), 13),
            entry("Zeitungen", "Test", QStringLiteral("Datei"),
                  QStringLiteral("file:///etc/passwd?target=_blank"), 14),
        };
        // Hands out a reference to the fixture's own list. A station pushed later, as
        // FailedLoadEnablesTheListAgain does, is therefore seen once the index is invalidated.
        browser.stations = [this]() -> StationList& { return stations; };
        // Maps the record's class text to a category bit. Any class other than TV, Zeitungen or
        // Webcams falls through to Musicvideo, which is how the "Musikvideos" entry lands on the
        // music-video page.
        browser.classify = [](const RecordFields& e) {
            const QString k = e.klasse.text();
            if (k == u"TV")
                return categoryBit(Category::TV);
            if (k == u"Zeitungen")
                return categoryBit(Category::Zeitungen);
            if (k == u"Webcams")
                return categoryBit(Category::Webcam);
            return categoryBit(Category::Musicvideo);
        };
        // Identity translations, so the German texts the tests compare against come out exactly as
        // written.
        browser.translateCabel = [](const QString& s) { return s; };
        browser.translate = [](const QString& s) { return s; };
        browser.workingLanguage = [] { return QStringLiteral("de"); };

        // The session runs on the fixture's HTTP worker, scripted dialogs, URL opener, manual
        // clock and settings map. It has to be started before the host below is taken from it.
        session =
            std::make_unique<ServerSession>(test::sessionServices(http, dialogs, opener, clock, settings),
                                            SessionConfig::fromBuildSettings());
        ASSERT_NO_FATAL_FAILURE(test::startSession(*session));

        // The caption given here returns as the prefix of the external window's title, as in
        // "Lumaro @ Mac 11 - Kanal Eins".
        ui.create(&browser, QStringLiteral("Lumaro @ Mac 11"));
        PlayerHost host = ui.host(*session, dialogs, opener, http);
        host.clock = &clock;
        // Each view's idle page comes from the session. A category outside the four handled ones
        // yields an empty address.
        host.idlePage = [this](Category c) {
            switch (c) {
            case Category::TV:
                return session->Null_Page_TV();
            case Category::Zeitungen:
                return session->Null_Page_Zeitungen();
            case Category::Webcam:
                return session->Null_Page_Webcam();
            case Category::Musicvideo:
                return session->Null_Page_Musicvideo();
            }
            return QString();
        };
        // Reads the fixture's `home` at call time. It is empty unless a test sets it before
        // playing, as the music-video test does with "uk".
        host.homeCountry = [this] { return home; };
        host.appStarted = [] { return true; };
        // The program is not really ended: the calls are counted so that
        // EndedSessionEndsTheProgramAndPlaysNothing can expect exactly one.
        host.endProgram = [this] { ++endProgramCalls; };
        // Records each internal command as its int value. The value is compared with
        // QList<int>{int(InternalCommand::EPG)} in PageLinksFollowThePolicy.
        host.runCommand = [this](InternalCommand c) { commands << int(c); };
        player = std::make_unique<PlayerController>(host);
        // The shared analysis is started before any view is wrapped. The controller's state is
        // used here, so the player must already exist.
        state().analysis.start(5);
        for (int i = 0; i < kCategoryCount; ++i) {
            PlayerWebView* v = player->view(Category(i));
            // The controller's own handler is copied and captured by value. The wrapper records
            // the URL in `completions` first and then still calls it, so playback behaves as
            // without the test hook.
            auto complete = v->NavigateComplete;
            v->NavigateComplete = [this, i, complete](const QString& url) {
                completions[i] << url;
                complete(url);
            };
            auto decide = v->ShouldNavigate;
            v->ShouldNavigate = [this, i, decide](const QString& url, NavigationType type) {
                const bool allow = decide(url, type);
                decisions[i]
                    << QStringLiteral("%1 %2 %3").arg(allow ? "allow" : "refuse").arg(int(type)).arg(url);
                return allow;
            };
        }
        // Showing and connecting come after the wrapping, so no completion or decision can slip
        // past the hooks.
        ASSERT_NO_FATAL_FAILURE(ui.connectAndShow(player.get()));
        // Each view is sent to its idle page by hand. The loop below then waits per view, naming
        // the view whose idle page never completed.
        for (int i = 0; i < kCategoryCount; ++i)
            player->view(Category(i))->Navigate(host.idlePage(Category(i)));
        for (int i = 0; i < kCategoryCount; ++i)
            ASSERT_TRUE(waitFor([&] { return !completions[i].isEmpty(); })) << "idle page of view " << i;
    }

    // The controller is released while the window it was connected to still exists. The window
    // goes second.
    void TearDown() override {
        player.reset();
        ui.window.reset();
    }

    CategoryPage* page(Category c) const { return ui.pages[int(c)]; }
    PlayerWebView* view(Category c) const { return player->view(c); }
    PlaybackState& state() { return player->state(); }

    // Makes the category's page the current tab of the window.
    void show(Category c) { ui.tabControl->setCurrentWidget(page(c)); }

    // A real double-click on the row of a station, its wait page's pause then over on the manual clock: the
    // entry follows as soon as the wait page has loaded. (StopOrASecondEntryDuringTheWaitPagePauseWins looks
    // at the pause itself and clicks with ui.doubleClick.)
    void doubleClick(Category c, const QString& name) {
        // The real double-click starts the entry. Advancing the manual clock by the wait-page
        // pause lets the entry go on as soon as the wait page has loaded, without real waiting.
        ui.doubleClick(c, name);
        clock.advance(PlaybackSequence::kWaitPageMs);
    }

    // When an entry's wait-page pause ends after it was stopped or superseded, nothing is meant to happen,
    // so there is no signal to wait for: waits until the pause of an entry double-clicked when `since`
    // started is over, with a margin.
    static void waitPastThePause(const QElapsedTimer& since) {
        // The remaining time is the pause plus a 300 ms margin, minus the time since `since`
        // started. For example, with a pause of 1000 ms and 900 ms already elapsed, the helper
        // waits 400 ms. If the time is already past, it does not wait.
        const qint64 left = qint64(PlaybackSequence::kWaitPageMs) + 300 - since.elapsed();
        if (left > 0)
            QTest::qWait(int(left));
    }

    // A real click on the element with this id in a view's page.
    void clickElement(PlayerWebView* v, const QString& id) {
        QTest::qWait(50); // clicks right after a load can get lost
        // The script scrolls the element to the middle of the viewport and returns the centre of
        // its box in viewport coordinates as JSON. A missing id makes the script throw, so nothing
        // parses into an object.
        const QString json = v->ExecuteJavaScript(
            QStringLiteral(
                "(function(){var e=document.getElementById('%1');e.scrollIntoView({block:'center'});"
                "var r=e.getBoundingClientRect();"
                "return JSON.stringify({x:r.left+r.width/2,y:r.top+r.height/2});})()")
                .arg(id));
        const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
        // An empty object means the element was not found or the script failed. The failure
        // message names the id.
        ASSERT_FALSE(o.isEmpty()) << id.toStdString();
        QTest::qWait(50); // let the scrolled page be drawn
        // Input for a QWebEngineView goes to its focus proxy when it has one. The click position
        // is the returned centre, cut to whole pixels.
        QWidget* target = v->view()->focusProxy() ? v->view()->focusProxy() : v->view();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(int(o["x"].toDouble()), int(o["y"].toDouble())));
    }

    // Only the latest completion of the view is checked. A page that loaded and was then replaced
    // before the poll does not count. The default timeout is 10 s.
    bool waitForUrl(Category c, const QString& part, int timeoutMs = 10000) {
        return waitFor(
            [&] { return !completions[int(c)].isEmpty() && completions[int(c)].last().contains(part); },
            timeoutMs);
    }

    // Rebuilt in every SetUp. The `browser.stations` lambda hands out a reference to it.
    StationList stations;
    CatalogueBrowser browser;
    test::ScriptedDialogs dialogs;
    test::RecordingUrlOpener opener;
    // The clock is running, and tests can also push it forward with advance(), as doubleClick and
    // EndedSessionEndsTheProgramAndPlaysNothing do.
    test::ManualClock clock{test::ManualClock::Mode::Running};
    // Real HTTP through curl against the suite's local service.
    HttpWorker http{std::make_unique<CurlHttpClient>()};
    QHash<QString, QString> settings;
    std::unique_ptr<ServerSession> session;
    test::PageWindow ui;
    QString home;
    int endProgramCalls = 0;
    QList<int> commands;
    std::unique_ptr<PlayerController> player;
    // Indexed by int(Category): TV is slot 0 and music video is slot 3, as the tests read them.
    // Each list holds the URL of every completed load, in order.
    std::array<QStringList, kCategoryCount> completions;
    std::array<QStringList, kCategoryCount> decisions; // "allow|refuse <type> <address>"
};

TEST_F(PlayerTest, TvEntryPlaysThroughWaitPageAndLinkMasterAndStopReturnsToIdle) {
    // Drops the idle page's completion, so the count below covers only this entry: the wait page,
    // then the station.
    completions[0].clear();
    doubleClick(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/tv/kanal-eins")));

    // The wait page completed first without touching the list; the link master led on to the station.
    EXPECT_EQ(completions[0].size(), 2) << completions[0].join(u' ').toStdString();
    EXPECT_TRUE(completions[0].first().contains(QStringLiteral("/wait.php?module=tv")));
    // The station is reached through the link master. The target's name and address travel
    // form-encoded in its query, with "+" for the space in "Kanal Eins".
    EXPECT_TRUE(state().lastStationUrl.contains(QStringLiteral("/linkmaster.php?")));
    EXPECT_TRUE(state().lastStationUrl.contains(
        QStringLiteral("action=lumaro_medialink.v2&goname=Kanal+Eins&gourl=http%3A%2F%2F")));
    EXPECT_EQ(state().lastStationName, QStringLiteral("Kanal Eins"));
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    EXPECT_TRUE(child<QWidget>(*page(Category::TV), "panPlayer_TV_Controls")->isVisible());
    // The views take no drops.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/list.lmrdatafile"))});
    QWidget* target = view(Category::TV)->view()->focusProxy();
    ASSERT_NE(target, nullptr);
    // A file drop offered to the engine's input widget must not be accepted.
    QDragEnterEvent drag(QPoint(20, 20), Qt::CopyAction, &file, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drag);
    EXPECT_FALSE(drag.isAccepted());

    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Stop"), Qt::LeftButton);
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
    EXPECT_TRUE(state().lastStationName.isEmpty());
    EXPECT_TRUE(state().analysis.stopped);
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("welcome.php")));
    // Compared without regard to case against the session's idle page for TV.
    EXPECT_EQ(completions[0].last().toLower(), session->Null_Page_TV().toLower());
    EXPECT_FALSE(child<QWidget>(*page(Category::TV), "panPlayer_TV_Controls")->isVisible());
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
}

// The ad host leads to the error message and to the close-station timer. The station's address
// stays in the state until that timer fires.
TEST_F(PlayerTest, AdvertisingHostEndsTheStationWithTheMessage) {
    doubleClick(Category::TV, QStringLiteral("Werbe TV"));
    ASSERT_TRUE(waitFor([&] { return !dialogs.errors().isEmpty(); }));
    EXPECT_EQ(dialogs.errors().first(),
              QStringLiteral("Auf diesem Sender wird derzeit nicht gesendet, bitte versuche es zu einem "
                             "späteren Zeitpunkt erneut."));
    EXPECT_TRUE(player->closeStationTimer().isActive());
    EXPECT_FALSE(state().lastStationUrl.isEmpty());
    // One second later the view is back on its idle page and the state is cleared.
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("welcome.php"), 5000));
    EXPECT_FALSE(player->closeStationTimer().isActive());
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
    EXPECT_TRUE(state().analysis.stopped);
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    // No completed load ever came from the ad host: it was stopped before a page showed.
    for (const QString& url : completions[0])
        EXPECT_FALSE(url.contains(QStringLiteral("adserver"))) << url.toStdString();
}

TEST_F(PlayerTest, PageLinksFollowThePolicy) {
    doubleClick(Category::TV, QStringLiteral("Regeln TV"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/rules/regeln-tv")));
    PlayerWebView* tv = view(Category::TV);

    clickElement(tv, QStringLiteral("epg"));
    // The "epg" element turns into the internal command EPG, not into a navigation.
    ASSERT_TRUE(waitFor([&] { return !commands.isEmpty(); }, 5000));
    EXPECT_EQ(commands, QList<int>{int(InternalCommand::EPG)});
    clickElement(tv, QStringLiteral("flash"));
    // The "flash" link is handed to the URL opener, so it opens outside the view.
    ASSERT_TRUE(waitFor([&] { return !opener.opened.isEmpty(); }, 5000));
    EXPECT_TRUE(opener.opened.first().contains(QStringLiteral("getflash.localhost")));
    // Each check wants exactly one log line matching `what`, so a repeated decision for the same
    // address would fail as well.
    const auto decided = [&](const QString& what) {
        return waitFor([&] { return decisions[0].filter(what).size() == 1; }, 5000);
    };
    clickElement(tv, QStringLiteral("relayad"));
    ASSERT_TRUE(decided(QStringLiteral("refuse 0 http://tvrelay.localhost")))
        << decisions[0].join(u'\n').toStdString();
    clickElement(tv, QStringLiteral("liveportal"));
    ASSERT_TRUE(decided(QStringLiteral("refuse 0 http://www.liveportal.localhost")));
    // Refused links leave the view on the station page with the list still usable. The opener
    // still holds only the flash link.
    QTest::qWait(200); // a refused link leaves the page as it is: nothing to wait for
    EXPECT_TRUE(tv->url().contains(QStringLiteral("/rules/regeln-tv")));
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    EXPECT_EQ(opener.opened.size(), 1);

    // A link that passes (a page with an error status is a page too); then history moves and reloads are
    // refused and report no new page.
    clickElement(tv, QStringLiteral("owner"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("www.lumaro.localhost")));
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    // The completion count before the history move and the reload. It must not change, because
    // both are refused.
    const int before = completions[0].size();
    tv->GoBack();
    ASSERT_TRUE(decided(QStringLiteral("refuse 2 ")));
    tv->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(decided(QStringLiteral("refuse 3 ")));
    QTest::qWait(300); // refused: no page is meant to come, so there is no signal to wait for
    EXPECT_TRUE(tv->url().contains(QStringLiteral("www.lumaro.localhost")));
    EXPECT_EQ(completions[0].size(), before);
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

// A relay page starts both the overlay analysis and the repaint timer.
TEST_F(PlayerTest, RelayPageGetsItsOverlayClosersCalledAtEveryPass) {
    doubleClick(Category::TV, QStringLiteral("Relais Eins"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/api/live/relais-eins")));
    EXPECT_TRUE(player->glimmerAnalyzeTimer().isActive());
    EXPECT_TRUE(player->paintBugTimer().isActive());
    // The passes come at the controller's interval, whatever it is; a short one keeps the test short.
    player->setOverlayPassInterval(kShortPassMs);
    // After the fifth pass the analysis timer is off. The page's two closer functions were each
    // called once per pass, and the ad element is hidden.
    ASSERT_TRUE(waitFor([&] { return state().analysis.passes >= 5; }, 12000));
    EXPECT_FALSE(player->glimmerAnalyzeTimer().isActive());
    PlayerWebView* tv = view(Category::TV);
    EXPECT_EQ(tv->ExecuteJavaScript(QStringLiteral("String(window.closeAdCalls)")), QStringLiteral("5"));
    EXPECT_EQ(tv->ExecuteJavaScript(QStringLiteral("String(window.closeAd320Calls)")), QStringLiteral("5"));
    EXPECT_EQ(tv->ExecuteJavaScript(QStringLiteral("document.getElementById('ad').style.display")),
              QStringLiteral("none"));
}

// Index 1 of the webcam stack is the image page, and index 0 is what Stop returns to.
TEST_F(PlayerTest, WebcamShowsItsImage) {
    doubleClick(Category::Webcam, QStringLiteral("Zugspitze Gipfel"));
    ASSERT_TRUE(waitFor([&] {
        return child<QStackedWidget>(*page(Category::Webcam), "tabControl_Player_Webcam")->currentIndex() ==
               1;
    }));
    const QPixmap image = child<QLabel>(*page(Category::Webcam), "imgPlayer_Webcam")->pixmap();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(child<QWidget>(*page(Category::Webcam), "panPlayer_Webcam_Controls")->isVisible());
    EXPECT_TRUE(state().lastStationUrl.contains(QStringLiteral("zugspitze-gipfel.png")));

    // An address that delivers no image leaves the image page empty, without a message.
    doubleClick(Category::Webcam, QStringLiteral("Kein Bild"));
    // The wait page shows until the answer is in.
    ASSERT_TRUE(waitFor([&] {
        // The stack is already on index 1 from the first camera, so the wait also needs the new
        // name before the image is checked.
        return state().lastStationName == QStringLiteral("Kein Bild") &&
               child<QStackedWidget>(*page(Category::Webcam), "tabControl_Player_Webcam")->currentIndex() ==
                   1;
    }));
    // A page that is not an image leaves the picture empty and raises no message.
    EXPECT_TRUE(child<QLabel>(*page(Category::Webcam), "imgPlayer_Webcam")->pixmap().isNull());
    EXPECT_TRUE(dialogs.errors().isEmpty());

    QTest::mouseClick(child<QToolButton>(*page(Category::Webcam), "btnPlayer_Webcam_Stop"), Qt::LeftButton);
    EXPECT_EQ(child<QStackedWidget>(*page(Category::Webcam), "tabControl_Player_Webcam")->currentIndex(), 0);
    EXPECT_FALSE(child<QWidget>(*page(Category::Webcam), "panPlayer_Webcam_Controls")->isVisible());
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
}

TEST_F(PlayerTest, NewWindowEntriesGoToTheSystemBrowser) {
    // A target=_blank entry goes to the system browser with its address unchanged. The view
    // returns to idle and nothing is left in the state.
    doubleClick(Category::Zeitungen, QStringLiteral("Extern Blatt"));
    ASSERT_TRUE(waitFor([&] { return !opener.opened.isEmpty(); }));
    EXPECT_TRUE(opener.opened.first().endsWith(QStringLiteral("&target=_blank")));
    ASSERT_TRUE(waitForUrl(Category::Zeitungen, QStringLiteral("welcome.php")));
    EXPECT_TRUE(state().lastStationUrl.isEmpty());

    // "Extern" on the newspaper page hands the link-master address over and stops the newspaper.
    doubleClick(Category::Zeitungen, QStringLiteral("Nordkurier am Morgen"));
    ASSERT_TRUE(waitForUrl(Category::Zeitungen, QStringLiteral("/paper/nordkurier-am-morgen")));
    // The link master address of the playing newspaper. "Extern" hands over exactly this address
    // and then clears the state.
    const QString link = state().lastStationUrl;
    QTest::mouseClick(child<QToolButton>(*page(Category::Zeitungen), "btnPlayer_Zeitungen_Extern"),
                      Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened.last(), link);
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
    ASSERT_TRUE(waitForUrl(Category::Zeitungen, QStringLiteral("welcome.php")));
}

TEST_F(PlayerTest, EntriesWithoutAWebAddressAreNeverOpenedNorOffered) {
    // One address is a script and the other a local file. Both must end in the "keine Webadresse"
    // message, which does not repeat the address, and neither is opened anywhere.
    for (const auto& [c, name] :
         {std::pair{Category::TV, "Skript"}, std::pair{Category::Zeitungen, "Datei"}}) {
        // Cleared for each entry, so errors().first() is this entry's message.
        dialogs.messages.clear();
        doubleClick(c, QString::fromLatin1(name));
        ASSERT_TRUE(waitFor([&] { return !dialogs.errors().isEmpty(); }, 10000)) << name;
        const QString message = dialogs.errors().first();
        EXPECT_TRUE(message.contains(QStringLiteral("keine Webadresse"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("javascript"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("/etc/passwd"))) << message.toStdString();
        EXPECT_TRUE(opener.opened.isEmpty());
    }
}

TEST_F(PlayerTest, NewWindowEntriesOfTvAndWebcam) {
    // TV: the view returns to its idle page, nothing plays.
    doubleClick(Category::TV, QStringLiteral("Extern Kanal"));
    ASSERT_TRUE(waitFor([&] { return !opener.opened.isEmpty(); }));
    EXPECT_TRUE(opener.opened.first().endsWith(QStringLiteral("/tv/extern-kanal?target=_blank")));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("welcome.php")));
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
    EXPECT_TRUE(state().lastStationName.isEmpty());

    // Webcam: the image that shows stays, and so does the playback state.
    doubleClick(Category::Webcam, QStringLiteral("Zugspitze Gipfel"));
    ASSERT_TRUE(waitFor([&] {
        return child<QStackedWidget>(*page(Category::Webcam), "tabControl_Player_Webcam")->currentIndex() ==
               1;
    }));
    // The playing camera's address, which must survive the new-window camera entry below.
    const QString camUrl = state().lastStationUrl;
    doubleClick(Category::Webcam, QStringLiteral("Extern Cam"));
    // The second opened address is the camera's. The image page, picture, controls, name and
    // address of the earlier camera all stay.
    ASSERT_TRUE(waitFor([&] { return opener.opened.size() == 2; }));
    EXPECT_TRUE(opener.opened.last().endsWith(QStringLiteral("/cam/extern-cam.png?target=_blank")));
    EXPECT_EQ(child<QStackedWidget>(*page(Category::Webcam), "tabControl_Player_Webcam")->currentIndex(), 1);
    EXPECT_FALSE(child<QLabel>(*page(Category::Webcam), "imgPlayer_Webcam")->pixmap().isNull());
    EXPECT_TRUE(child<QWidget>(*page(Category::Webcam), "panPlayer_Webcam_Controls")->isVisible());
    EXPECT_EQ(state().lastStationName, QStringLiteral("Zugspitze Gipfel"));
    EXPECT_EQ(state().lastStationUrl, camUrl);
}

TEST_F(PlayerTest, StopButtonsClearTheSharedStateAndEndTheAnalysis) {
    // Per category, what its Stop button must do. Each button clears the name and the address.
    // Only the Webcam button leaves the analysis running, and only the TV button ends the repaint
    // timer.
    const struct {
        Category category;
        bool stopsAnalysis; // the Webcam Stop leaves the analysis alone
        bool repaintStays;  // only the TV Stop ends the repaint timer
    } cases[] = {{Category::TV, true, false},
                 {Category::Zeitungen, true, true},
                 {Category::Webcam, false, true},
                 {Category::Musicvideo, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.category));
        // Fakes a playing station and a running analysis before each Stop, so each case starts
        // alike.
        state().lastStationUrl = QStringLiteral("http://x.localhost/playing");
        state().lastStationName = QStringLiteral("Playing");
        state().analysis.start(3);
        player->startRepaint();
        show(c.category);
        page(c.category)->clickStop();
        EXPECT_TRUE(state().lastStationUrl.isEmpty());
        EXPECT_TRUE(state().lastStationName.isEmpty());
        EXPECT_EQ(state().analysis.stopped, c.stopsAnalysis);
        // Stop does not change the pass count set by start(3).
        EXPECT_EQ(state().analysis.passes, 3);
        EXPECT_EQ(player->paintBugTimer().isActive(), c.repaintStays);
        // Nothing plays now: "Extern" does nothing.
        bool opened = false;
        // Should a window open anyway, the hook closes it, so one failing case does not leave a
        // window behind. It is disconnected before the next case.
        const auto hook =
            QObject::connect(player.get(), &PlayerController::externalWindowOpening, [&](QWidget* w) {
                opened = true;
                w->close();
            });
        player->playExtern(c.category);
        QObject::disconnect(hook);
        EXPECT_FALSE(opened);
    }
}

TEST_F(PlayerTest, ScriptCallsAnswerOnceWithoutWaitingAndNeverAfterTheViewIsGone) {
    QStringList answers;
    // The callback must run later from the event loop, not inside the call, and only once.
    view(Category::Zeitungen)->runJavaScript(QStringLiteral("String(6 * 7)"), [&](const QString& text) {
        answers << text;
    });
    EXPECT_TRUE(answers.isEmpty()); // returns before the page answered
    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }, 5000));
    QTest::qWait(100); // a second answer is not meant to come: nothing to wait for
    EXPECT_EQ(answers, QStringList{QStringLiteral("42")});

    auto* engineView = new QWebEngineView;
    // A player view wrapped around a bare engine view. Both are deleted before the page can
    // answer, and the callback must then never run.
    auto* gone = new PlayerWebView(engineView);
    bool called = false;
    gone->runJavaScript(
        QStringLiteral("1"), [&](const QString&) { called = true; }, 50);
    delete gone;
    delete engineView;
    QTest::qWait(300); // the callback is not meant to run: nothing to wait for
    EXPECT_FALSE(called);
}

TEST_F(PlayerTest, AnalysisPassDueAtStopRunsOnceMore) {
    // After the relay station loads, the pass interval is shortened and Stop is clicked while a
    // pass is still due.
    doubleClick(Category::TV, QStringLiteral("Relais Eins"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/api/live/relais-eins")));
    ASSERT_TRUE(player->glimmerAnalyzeTimer().isActive());
    player->setOverlayPassInterval(kShortPassMs);
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Stop"), Qt::LeftButton);
    EXPECT_TRUE(state().analysis.stopped);
    const int atStop = state().analysis.passes;
    // The TV Stop ends the repaint timer at once, but the analysis still owes one pass.
    EXPECT_FALSE(player->paintBugTimer().isActive());
    // The pass that was due runs and switches the timer off for good.
    ASSERT_TRUE(waitFor([&] { return state().analysis.passes == atStop + 1; }, 5000));
    EXPECT_FALSE(player->glimmerAnalyzeTimer().isActive());
    // Nothing is meant to happen now, so there is no signal to wait for: several intervals pass.
    QTest::qWait(5 * kShortPassMs);
    EXPECT_EQ(state().analysis.passes, atStop + 1);
    EXPECT_FALSE(state().analysis.running);
}

TEST_F(PlayerTest, EndedSessionEndsTheProgramAndPlaysNothing) {
    bool loggedOut = false;
    // Logs the session out and waits for its callback. The manual clock is then moved one second
    // past the keep-alive threshold before the entry is played.
    session->Logout([&] { loggedOut = true; });
    ASSERT_TRUE(waitFor([&] { return loggedOut; }));
    clock.advance(ServerSession::kKeepAliveThresholdMs + 1000);
    completions[0].clear();
    doubleClick(Category::TV, QStringLiteral("Kanal Eins"));
    // Playing after the logout ends the program once, with the session's single message, and
    // nothing is stored as playing.
    ASSERT_TRUE(waitFor([&] { return endProgramCalls == 1; }));
    // The session told the user; the program ends without playing the entry.
    EXPECT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
    EXPECT_TRUE(state().lastStationName.isEmpty());
    QTest::qWait(500); // no link master load is meant to follow: nothing to wait for
    // No decision was ever taken on a link master address for TV.
    for (const QString& d : decisions[0])
        EXPECT_FALSE(d.contains(QStringLiteral("linkmaster"))) << d.toStdString();
}

TEST_F(PlayerTest, StopOrASecondEntryDuringTheWaitPagePauseWins) {
    // Collects the TV decisions on link master addresses. Each one is the start of a station load.
    const auto linkMasterLoads = [&] {
        QStringList out;
        for (const QString& d : decisions[0])
            if (d.contains(QStringLiteral("linkmaster.php")))
                out << d;
        return out;
    };
    // Stop during the pause: the session check and the link master never come for that entry.
    decisions[0].clear();
    // Times the first entry's pause in real time, because ui.doubleClick does not push the manual
    // clock on.
    QElapsedTimer first;
    first.start();
    ui.doubleClick(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/wait.php?module=tv")));
    // Stop after the wait page has loaded, inside the pause. No link master load may follow once
    // the pause ends.
    page(Category::TV)->clickStop();
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("welcome.php")));
    waitPastThePause(first);
    EXPECT_TRUE(linkMasterLoads().isEmpty()) << linkMasterLoads().join(u' ').toStdString();
    EXPECT_TRUE(state().lastStationUrl.isEmpty());
    EXPECT_TRUE(view(Category::TV)->url().contains(QStringLiteral("welcome.php")));

    // A second entry during the pause: only the second one plays, also after the first one's pause.
    decisions[0].clear();
    // Restarted, so that the second case measures the new first entry's pause.
    first.start();
    ui.doubleClick(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/wait.php?module=tv")));
    // Half a second into the first entry's pause, so the second entry arrives during it.
    QTest::qWait(500); // the second entry comes inside the first one's pause, not at its start
    ui.doubleClick(Category::TV, QStringLiteral("Regeln TV"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/rules/regeln-tv")));
    waitPastThePause(first);
    // Every link master load after the second click names "Regeln TV". The first entry never
    // reaches its link master, even after its pause.
    const QStringList loads = linkMasterLoads();
    ASSERT_FALSE(loads.isEmpty());
    for (const QString& d : loads)
        EXPECT_TRUE(d.contains(QStringLiteral("goname=Regeln+TV"))) << d.toStdString();
    EXPECT_EQ(state().lastStationName, QStringLiteral("Regeln TV"));
    EXPECT_TRUE(view(Category::TV)->url().contains(QStringLiteral("/rules/regeln-tv")));
}

TEST_F(PlayerTest, ExternOpensTheWindowAndTheTvViewReturnsToIdle) {
    // Nothing plays: nothing happens.
    player->playExtern(Category::TV);
    EXPECT_TRUE(completions[0].size() == 1);

    doubleClick(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/tv/kanal-eins")));

    QString caption, loaded;
    bool navButtonsHidden = false;
    QSize minimum;
    bool closed = false;
    QObject::connect(player.get(), &PlayerController::externalWindowClosed, [&] { closed = true; });
    // The window is caught as it opens. Its view's completion handler is wrapped, and the wrapper
    // still calls the old handler first.
    QObject::connect(player.get(), &PlayerController::externalWindowOpening, [&](QWidget* w) {
        auto* ext = static_cast<TfrmExternalBrowser*>(w);
        auto complete = ext->browser()->NavigateComplete;
        ext->browser()->NavigateComplete = [&, ext, complete](const QString& url) {
            complete(url);
            // Only the station's own page counts. Earlier loads in the window are ignored.
            if (!url.contains(QStringLiteral("/tv/kanal-eins")))
                return;
            loaded = url;
            caption = ext->windowTitle();
            navButtonsHidden = child<QPushButton>(*ext, "btnBrowser_Back")->isHidden() &&
                               child<QPushButton>(*ext, "btnBrowser_Forward")->isHidden();
            // Asks for 300×200 and reads back the real size. The test expects 706×511, so the
            // window does not shrink below that.
            ext->resize(300, 200);
            minimum = ext->size();
            // The close click is queued with a zero delay, so it runs after this completion
            // handler has returned.
            QTimer::singleShot(0, ext, [b = child<QPushButton>(*ext, "btnBrowser_Close")] {
                QTest::mouseClick(b, Qt::LeftButton);
            });
        };
    });
    QTest::mouseClick(child<QToolButton>(*page(Category::TV), "btnPlayer_TV_Extern"), Qt::LeftButton);
    // The TV view shows the closing page during the pause; the window opens after it.
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("closeextern.php")));
    EXPECT_TRUE(loaded.isEmpty());
    ASSERT_TRUE(waitFor([&] { return closed; }, 15000));
    EXPECT_TRUE(loaded.contains(QStringLiteral("/tv/kanal-eins")));
    EXPECT_EQ(caption, QStringLiteral("Lumaro @ Mac 11 - Kanal Eins"));
    EXPECT_TRUE(navButtonsHidden);
    EXPECT_EQ(minimum, QSize(706, 511));
    // After the window closes, the TV view is back on idle, but the station's address stays in the
    // state.
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("welcome.php")));
    EXPECT_FALSE(state().lastStationUrl.isEmpty());
}

TEST_F(PlayerTest, TvPortalIsRestyled) {
    doubleClick(Category::TV, QStringLiteral("TV Portal"));
    ASSERT_TRUE(waitForUrl(Category::TV, QStringLiteral("/guide/tv-portal")));
    PlayerWebView* tv = view(Category::TV);
    // The portal page gets a black background, its first nav element is emptied, and the second is
    // set to 15px. Both values come from one script call, joined by "|".
    EXPECT_EQ(tv->ExecuteJavaScript(QStringLiteral("document.body.style.backgroundColor")),
              QStringLiteral("black"));
    EXPECT_EQ(tv->ExecuteJavaScript(QStringLiteral("document.getElementById('nav1').innerHTML + '|' + "
                                                   "document.getElementById('nav2').style.height")),
              QStringLiteral("|15px"));
}

TEST_F(PlayerTest, MusicVideoPlaysFromTheSiteOfTheHomeCountry) {
    // The home country chooses the music site. Here it is "uk".
    home = QStringLiteral("uk");
    doubleClick(Category::Musicvideo, QStringLiteral("Video Eins"));
    ASSERT_TRUE(waitForUrl(Category::Musicvideo, QStringLiteral("mtv-uk.localhost")))
        << completions[3].join(u' ').toStdString();
    // The German-site prefix, written in capitals in the catalogue, was rewritten for the site.
    EXPECT_TRUE(state().lastStationUrl.contains(
        QStringLiteral("%3Furi%3Dmgid%3Auma%3Avideo%3Amtv-uk.localhost%3A1000")))
        << state().lastStationUrl.toStdString();
    EXPECT_TRUE(child<QWidget>(*page(Category::Musicvideo), "panPlayer_Musicvideo_Controls")->isVisible());
    EXPECT_TRUE(player->paintBugTimer().isActive());
    EXPECT_FALSE(player->glimmerAnalyzeTimer().isActive());
    // The repaint tick keeps the selected row and slows down to every two seconds.
    const int row =
        child<QTableView>(*page(Category::Musicvideo), "lvStations_Musicvideo")->currentIndex().row();
    // Within three seconds the repaint interval becomes 2000 ms, while the selected row of the
    // list stays the same.
    ASSERT_TRUE(waitFor([&] { return player->paintBugTimer().interval() == 2000; }, 3000));
    EXPECT_EQ(child<QTableView>(*page(Category::Musicvideo), "lvStations_Musicvideo")->currentIndex().row(),
              row);
    // Without a category page shown the timer ends.
    ui.tabControl->addWidget(new QWidget(ui.tabControl));
    ui.tabControl->setCurrentIndex(ui.tabControl->count() - 1);
    ASSERT_TRUE(waitFor([&] { return !player->paintBugTimer().isActive(); }, 3000));
}

TEST_F(PlayerTest, ExternalWindowRulesAndStart) {
    // A window built outside the controller, with its own dialogs, opener and playback state. No
    // internal command handler is set on it.
    ExternalBrowserEnvironment env;
    env.dialogs = &dialogs;
    env.urlOpener = &opener;
    PlaybackState shared;
    shared.analysis.start(5);
    env.playback = &shared;
    {
        // No address: the window closes at its start tick with result 2.
        TfrmExternalBrowser empty(env, ui.window.get());
        // Without a target, exec() returns 2: the window closes itself at its start.
        EXPECT_EQ(empty.exec(), 2);
    }
    TfrmExternalBrowser w(env, ui.window.get());
    w.setTarget(at("adserver.localhost/spot/werbe-tv?via=onair.localhost"), QStringLiteral("Werbung"));
    // The nav buttons are shown, but Back stays disabled until a page has passed.
    w.EnableNavButtons(true);
    auto* back = child<QPushButton>(w, "btnBrowser_Back");
    EXPECT_FALSE(back->isHidden());
    EXPECT_FALSE(back->isEnabled());
    w.show();
    // The ad host tells the user and leaves the window open on its page.
    ASSERT_TRUE(waitFor([&] { return !dialogs.errors().isEmpty(); }));
    // The title is the name given to setTarget, and the window stays open after the ad message.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Werbung"));
    EXPECT_TRUE(w.isVisible());
    // The view takes the requested address at once and drops it when the engine reports the refusal,
    // which may come after the message.
    EXPECT_TRUE(waitFor([&] { return !w.browser()->url().contains(QStringLiteral("adserver")); }));
    // Internal commands run nothing here; a page passes and turns Back on.
    EXPECT_TRUE(
        w.browser_externalShouldNavigate(QStringLiteral("internal:epg"), NavigationType::LinkClicked));
    EXPECT_TRUE(commands.isEmpty());
    w.browser()->Navigate(at("tvrelay.localhost/tv/kanal-eins"));
    ASSERT_TRUE(waitFor([&] { return back->isEnabled(); }));
    // Closing by the button gives result 1 and leaves no address to go on with.
    w.btnBrowser_CloseClick();
    EXPECT_EQ(w.result(), 1);
    EXPECT_TRUE(w.goURL().isEmpty());
}

TEST_F(PlayerTest, FailedLoadEnablesTheListAgain) {
    // Takes a free local port and closes it again, so nothing listens there when the station is
    // played.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    stations.push_back(entry("TV", "TV - Test", QStringLiteral("Kein Dienst"),
                             QStringLiteral("http://onair.localhost:%1/tv/weg").arg(deadPort), 20));
    // The catalogue index is rebuilt, and the TV page lists again so the new station can be
    // double-clicked.
    browser.invalidateIndex();
    page(Category::TV)->ShowCountries();
    bool failed = false;
    auto original = view(Category::TV)->NavigateFailed;
    // Records the failure and still calls the controller's own handler, which enables the station
    // list again.
    view(Category::TV)->NavigateFailed = [&, original](const QString& url) {
        failed = true;
        original(url);
    };
    doubleClick(Category::TV, QStringLiteral("Kein Dienst"));
    ASSERT_TRUE(waitFor([&] { return failed; }));
    EXPECT_TRUE(page(Category::TV)->stationListEnabled());
}

} // namespace
} // namespace lumaro
