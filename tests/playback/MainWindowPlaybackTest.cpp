// Playback through the real main window, its demo catalogue and the web service.
#include "playback/ui/engine/StreamView.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "support/AppTestSupport.h"
#include "support/PlayerRig.h"
#include "support/SystemProbes.h"
#include "support/UdpSender.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace lumaro {
namespace {

using test::child;
using test::startUp;
using test::waitFor;

class WindowPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("LUMARO_AUDIO_OUTPUT", "null");
        udpPort = test::freeLocalPort();
        ASSERT_TRUE(started.makeWithService({QStringLiteral("de-DE")},
                                            {QStringLiteral("--udp-demo"), QString::number(udpPort)}));
        for (int i = 0; i < kCategoryCount; ++i) {
            PlayerWebView* v = w().player()->view(Category(i));
            auto complete = v->NavigateComplete;
            v->NavigateComplete = [this, i, complete](const QString& url) {
                events[i] << QStringLiteral("complete ") + url;
                complete(url);
            };
            auto failed = v->NavigateFailed;
            v->NavigateFailed = [this, i, failed](const QString& url) {
                events[i] << QStringLiteral("failed ") + url;
                failed(url);
            };
        }
        ASSERT_TRUE(startUp(w()));
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
        // Each view loads its idle page when its page is first opened; here all at once.
        for (int i = 0; i < kCategoryCount; ++i)
            w().player()->openView(Category(i));
        for (int i = 0; i < kCategoryCount; ++i)
            ASSERT_TRUE(waitFor([&] {
                return !events[i].filter(QStringLiteral("welcome.php")).isEmpty() &&
                       !w().player()->view(Category(i))->page()->isLoading();
            })) << "idle page of view "
                << i;
        for (QStringList& e : events)
            e.clear();
    }

    TfrmMain& w() { return *started.rig->window; }
    Application& app() { return *started.rig->app; }

    enum class Pause { Passed, Kept };

    // Opens the category page, shows every entry and double-clicks the named one for real; its wait page's
    // pause is then over on the window's clock unless it is to be kept.
    void play(Category c, const QString& name, Pause pause = Pause::Passed) {
        switch (c) {
        case Category::TV:
            w().btnGoto_TVClick();
            break;
        case Category::Zeitungen:
            w().btnGoto_ZeitungenClick();
            break;
        case Category::Webcam:
            w().btnGoto_WebcamClick();
            break;
        case Category::Musicvideo:
            w().btnGoto_MusicvideoClick();
            break;
        }
        CategoryPage* p = w().page(c);
        p->selectCountry(0);                                   // all entries
        ASSERT_TRUE(test::stationRowCentre(p, c, name, &w())); // scrolled into view
        QTest::qWait(20); // the scrolled table is laid out before its row's place is read again
        const std::optional<QPoint> found = test::stationRowCentre(p, c, name, &w());
        ASSERT_TRUE(found);
        const QPoint at = *found;
        // A first click selects the row, then the double-click; Qt Test stamps its events a double-click
        // interval apart after a click, so no wait keeps the two from being taken for one double-click.
        QTest::mouseClick(w().windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w().windowHandle(), Qt::LeftButton, {}, at);
        if (pause == Pause::Passed)
            started.rig->passWaitPagePause();
    }

    // Waits for the view's completion of a page whose address contains part.
    bool showsPage(Category c, const QString& part, int timeoutMs = 30000) {
        const QStringList& seen = events[int(c)];
        const bool shown = waitFor(
            [&] {
                return !seen.isEmpty() && seen.last().startsWith(QStringLiteral("complete ")) &&
                       seen.last().contains(part);
            },
            timeoutMs);
        if (!shown)
            ADD_FAILURE() << "view events: " << seen.join(QStringLiteral(", ")).toStdString();
        return shown;
    }

    int rowOf(Category c, const QString& name) {
        CategoryPage* p = w().page(c);
        for (int r = 0; r < p->model()->rowCount(); ++r)
            if (p->model()->name(r) == name)
                return r;
        return -1;
    }

    int udpPort = 0;
    test::ServiceWindow started;
    std::array<QStringList, kCategoryCount> events;
};

TEST_F(WindowPlayback, EveryCategoryPlaysItsDemoEntries) {
    play(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(showsPage(Category::TV, QStringLiteral("/tv/kanal-eins")));
    EXPECT_TRUE(child<QWidget>(*w().page(Category::TV), "panPlayer_TV_Controls")->isVisible());
    EXPECT_EQ(w().lastStationName(), QStringLiteral("Kanal Eins"));

    play(Category::Zeitungen, QStringLiteral("Nordkurier am Morgen"));
    ASSERT_TRUE(showsPage(Category::Zeitungen, QStringLiteral("/paper/nordkurier-am-morgen")));
    EXPECT_TRUE(child<QWidget>(*w().page(Category::Zeitungen), "panPlayer_Zeitungen_Controls")->isVisible());

    play(Category::Webcam, QStringLiteral("Zugspitze Gipfel"));
    ASSERT_TRUE(waitFor([&] {
        return child<QStackedWidget>(*w().page(Category::Webcam), "tabControl_Player_Webcam")
                   ->currentIndex() == 1;
    }));
    EXPECT_FALSE(child<QLabel>(*w().page(Category::Webcam), "imgPlayer_Webcam")->pixmap().isNull());

    play(Category::Musicvideo, QStringLiteral("Sasha Vey - Runaway Lights"));
    ASSERT_TRUE(showsPage(Category::Musicvideo, QStringLiteral("mgid:uma:video:")));
    EXPECT_TRUE(
        child<QWidget>(*w().page(Category::Musicvideo), "panPlayer_Musicvideo_Controls")->isVisible());
    EXPECT_TRUE(w().page(Category::Musicvideo)->stationListEnabled());
    // A page with an MTV media id keeps the list redrawn.
    EXPECT_TRUE(w().player()->paintBugTimer().isActive());

    // Back to the start page: what plays stops, the views return to their idle pages.
    QTest::mouseClick(child<QToolButton>(w(), "btnGoto_Back"), Qt::LeftButton);
    EXPECT_TRUE(w().lastStationUrl().isEmpty());
    EXPECT_TRUE(showsPage(Category::Musicvideo, QStringLiteral("welcome.php")));
}

TEST_F(WindowPlayback, InternalCommandRunsTheWindowsAction) {
    int guides = 0;
    QObject::connect(w().action("actEPG"), &QAction::triggered, [&] { ++guides; });
    // The guide window that the action opens is closed as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w() && top->isVisible() && top->objectName() == QStringLiteral("frmEPG"))
                top->close();
    });
    closer.start(50);
    play(Category::Zeitungen, QStringLiteral("Regeln Zeitung"));
    ASSERT_TRUE(showsPage(Category::Zeitungen, QStringLiteral("/paper/regeln-zeitung")));
    // A real click on the page's "internal:epg" link.
    PlayerWebView* v = w().player()->view(Category::Zeitungen);
    QTest::qWait(50); // clicks right after a load can get lost
    const QString y = v->ExecuteJavaScript(
        QStringLiteral("(function(){var r=document.getElementById('epg').getBoundingClientRect();return "
                       "String(r.top+r.height/2)})()"));
    const QString x = v->ExecuteJavaScript(
        QStringLiteral("(function(){var r=document.getElementById('epg').getBoundingClientRect();return "
                       "String(r.left+10)})()"));
    ASSERT_FALSE(x.isEmpty());
    QTest::mouseClick(v->view()->focusProxy(), Qt::LeftButton, {},
                      QPoint(int(x.toDouble()), int(y.toDouble())));
    ASSERT_TRUE(waitFor([&] { return guides == 1; }, 5000));
    QTest::qWait(100); // the view is not meant to leave its page: nothing to wait for
    EXPECT_TRUE(
        w().player()->view(Category::Zeitungen)->url().contains(QStringLiteral("/paper/regeln-zeitung")));
}

TEST_F(WindowPlayback, ExternWindowCarriesTheCaptionAndTheViewReturnsToIdle) {
    play(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(showsPage(Category::TV, QStringLiteral("/tv/kanal-eins")));
    QString caption;
    // The external window is closed once the station's page has loaded in it.
    QObject::connect(w().player(), &PlayerController::externalWindowOpening, [&](QWidget* window) {
        auto* ext = static_cast<TfrmExternalBrowser*>(window);
        auto complete = ext->browser()->NavigateComplete;
        ext->browser()->NavigateComplete = [&caption, ext, complete](const QString& url) {
            complete(url);
            if (!url.contains(QStringLiteral("/tv/kanal-eins")))
                return;
            caption = ext->windowTitle();
            QTimer::singleShot(0, ext, [ext] { ext->btnBrowser_CloseClick(); });
        };
    });
    QTest::mouseClick(child<QToolButton>(*w().page(Category::TV), "btnPlayer_TV_Extern"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !caption.isEmpty(); }, 10000));
    EXPECT_EQ(caption, w().windowTitle() + QStringLiteral(" - Kanal Eins"));
    EXPECT_TRUE(showsPage(Category::TV, QStringLiteral("welcome.php")));
}

TEST_F(WindowPlayback, ZappingDuringALoadPlaysOnlyTheLastEntry) {
    play(Category::TV, QStringLiteral("Demo Live HLS"), Pause::Kept);
    CategoryPage* p = w().page(Category::TV);
    const int first = rowOf(Category::TV, QStringLiteral("Demo Live HLS"));
    ASSERT_GE(first, 0);
    ASSERT_GT(p->model()->rowCount(), first + 2);
    const QString target = p->model()->name(first + 2);
    // While the first entry still loads, the list stays usable: Ctrl+Down twice.
    QTest::qWait(300); // into the load, not at its start
    EXPECT_TRUE(p->stationListEnabled());
    EXPECT_TRUE(p->stationListHasFocus());
    PlayerWebView* tv = w().player()->view(Category::TV);
    QStringList played;
    auto forward = tv->PlayerEvent;
    tv->PlayerEvent = [&](const PlayerMessage& m) {
        if (m.event == u"playing")
            played << w().lastStationName();
        forward(m);
    };
    QTest::keyClick(w().windowHandle(), Qt::Key_Down, Qt::ControlModifier);
    QTest::qWait(200); // a person's pace between the two keys
    QTest::keyClick(w().windowHandle(), Qt::Key_Down, Qt::ControlModifier);
    started.rig->passWaitPagePause(); // the last entry's own pause is not what this test looks at
    ASSERT_TRUE(waitFor([&] { return !played.isEmpty(); }, 30000));
    QTest::qWait(1000); // no other entry is meant to play afterwards: nothing to wait for
    EXPECT_EQ(played, QStringList{target});
    EXPECT_EQ(w().lastStationName(), target);
    EXPECT_EQ(p->stationView()->currentIndex().row(), first + 2);
    EXPECT_TRUE(p->stationListEnabled());

    // Ctrl+Up plays the previous entry; the media keys' service shows the station's name.
    played.clear();
    QTest::keyClick(w().windowHandle(), Qt::Key_Up, Qt::ControlModifier);
    started.rig->passWaitPagePause();
    ASSERT_TRUE(waitFor([&] { return !played.isEmpty(); }, 30000));
    EXPECT_EQ(played, QStringList{p->model()->name(first + 1)});
}

TEST_F(WindowPlayback, RecordingAndTracksFromTheViewMenu) {
    // The user's videos folder as the desktop names it.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString videos = config.path() + QStringLiteral("/Filme");
    QFile dirs(config.path() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_VIDEOS_DIR=\"" + videos.toUtf8() + "\"\n");
    dirs.close();
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const auto restore = qScopeGuard([&] {
        if (savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    play(Category::TV, QStringLiteral("Demo Zweisprachig"));
    PlayerWebView* tv = w().player()->view(Category::TV);
    ASSERT_TRUE(
        waitFor([&] { return tv->streamView() && tv->streamView()->engine()->timePos() > 0.5; }, 30000));
    QAction* record = w().findChild<QAction*>(QStringLiteral("actRecord"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text(), QStringLiteral("Aufnehmen"));
    QTest::keyClick(w().windowHandle(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(tv->streamView()->recording());
    EXPECT_TRUE(tv->streamView()->engine()->recordFile().startsWith(
        videos + QStringLiteral("/Lumaro/Demo Zweisprachig ")))
        << tv->streamView()->engine()->recordFile().toStdString();
    QTest::keyClick(w().windowHandle(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(tv->streamView()->recording());

    auto* audio = w().findChild<QMenu*>(QStringLiteral("mnuAudioTracks"));
    ASSERT_TRUE(audio);
    emit audio->aboutToShow();
    QStringList names;
    for (QAction* a : audio->actions())
        names << a->text();
    EXPECT_EQ(names, (QStringList{"Deutsch", "English"}));
    audio->actions().last()->trigger();
    ASSERT_TRUE(waitFor([&] {
        return tv->streamView()->engine()->property(QStringLiteral("current-tracks/audio/lang")).toString() ==
               u"eng";
    }));
}

TEST_F(WindowPlayback, AGuardedChannelPlaysWithTheAgentItsPlaylistGives) {
    // The demo channel answers 403 to any other agent; its playlist, named as on the command line, gives it.
    w().btnGoto_TVClick();
    w().page(Category::TV)->selectCountry(0);
    const int row = rowOf(Category::TV, QStringLiteral("Demo Nur mit Kennung"));
    ASSERT_GE(row, 0);
    const QString address = w().page(Category::TV)->model()->address(row);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile list(dir.filePath(QStringLiteral("box.m3u")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("#EXTM3U\n#EXTINF:-1,Demo Nur mit Kennung\n#EXTVLCOPT:http-user-agent=LumaroDemoBox/1.0\n" +
               address.toUtf8() + "\n");
    list.close();
    app().library().openNamed({list.fileName()});
    ASSERT_TRUE(waitFor(
        [&] { return app().library().library().requestHeaders(address).userAgent == u"LumaroDemoBox/1.0"; }));

    play(Category::TV, QStringLiteral("Demo Nur mit Kennung"));
    PlayerWebView* tv = w().player()->view(Category::TV);
    EXPECT_TRUE(
        waitFor([&] { return tv->streamView() && tv->streamView()->engine()->timePos() > 0.5; }, 30000));
}

TEST_F(WindowPlayback, TheServicesDemoPlaylistPlaysItsGuardedAndUdpChannels) {
    // As under "./lumaro run": a sender sends the UDP demo, the service's demo playlist is named on the
    // command line.
    test::UdpSender sender(QStringLiteral(LUMARO_TEST_BINARY_DIR "/media/plain.ts"), udpPort);
    ASSERT_TRUE(sender.started());
    w().btnGoto_TVClick();
    w().page(Category::TV)->selectCountry(0);
    const int row = rowOf(Category::TV, QStringLiteral("Demo Nur mit Referer"));
    ASSERT_GE(row, 0);
    const QString guarded = w().page(Category::TV)->model()->address(row);
    app().library().openNamed({started.service->baseUrl() + QStringLiteral("streams/demo.m3u")});
    ASSERT_TRUE(waitFor([&]() -> bool {
        return app().library().library().requestHeaders(guarded).referrer ==
                   QStringLiteral("https://portal.lumaro.localhost/") &&
               rowOf(Category::TV, QStringLiteral("Demo UDP")) >= 0;
    }));

    PlayerWebView* tv = w().player()->view(Category::TV);
    const auto plays = [&](const QString& part) -> ::testing::AssertionResult {
        if (waitFor(
                [&] {
                    return tv->streamView() && tv->streamView()->engine()->request().address.contains(part) &&
                           tv->streamView()->engine()->timePos() > 0.5 &&
                           !tv->streamView()->engine()->audioFormat().isEmpty();
                },
                30000))
            return ::testing::AssertionSuccess();
        if (!tv->streamView())
            return ::testing::AssertionFailure() << "no stream view";
        const StreamEngine* e = tv->streamView()->engine();
        return ::testing::AssertionFailure()
               << "address " << e->request().address.toStdString() << ", active " << e->active() << ", time "
               << e->timePos() << ", audio '" << e->audioFormat().toStdString() << "', video "
               << e->videoSize().width() << "x" << e->videoSize().height();
    };
    play(Category::TV, QStringLiteral("Demo Nur mit Referer"));
    EXPECT_TRUE(plays(QStringLiteral("/streams/guarded/referer/")));
    play(Category::TV, QStringLiteral("Demo UDP"));
    EXPECT_TRUE(plays(QStringLiteral("udp://@127.0.0.1:%1").arg(udpPort)));
    EXPECT_EQ(w().lastStationName(), QStringLiteral("Demo UDP"));
}

} // namespace
} // namespace lumaro
