// Playback through the real main window, its demo catalogue and the web service.
#include "app/AppTestSupport.h"
#include "playback/ui/frmmExternalBrowser.h"
#include "support/PlayerRig.h"

#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace lumaro {
namespace {

using testing::child;
using testing::ServiceProcess;
using testing::startUp;
using testing::WindowRig;

using test::waitFor;

class WindowPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<ServiceProcess>();
        ASSERT_TRUE(service->started());
        useService(*service);
        rig = std::make_unique<WindowRig>();
        rig->make();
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

    TfrmMain& w() { return *rig->window; }

    // Opens the category page, shows every entry and double-clicks the named one for real.
    void play(Category c, const QString& name) {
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
        QTest::qWait(20);
        const std::optional<QPoint> found = test::stationRowCentre(p, c, name, &w());
        ASSERT_TRUE(found);
        const QPoint at = *found;
        // A first click selects the row; the double-click follows once a double-click interval is over.
        QTest::mouseClick(w().windowHandle(), Qt::LeftButton, {}, at);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseDClick(w().windowHandle(), Qt::LeftButton, {}, at);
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

    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<WindowRig> rig;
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
    EXPECT_TRUE(w().paintBugTimerActive());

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
    QTest::qWait(50);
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
    QTest::qWait(100);
    EXPECT_TRUE(
        w().player()->view(Category::Zeitungen)->url().contains(QStringLiteral("/paper/regeln-zeitung")));
}

TEST_F(WindowPlayback, ExternWindowCarriesTheCaptionAndTheViewReturnsToIdle) {
    play(Category::TV, QStringLiteral("Kanal Eins"));
    ASSERT_TRUE(showsPage(Category::TV, QStringLiteral("/tv/kanal-eins")));
    QString caption;
    QObject::connect(w().player(), &PlayerController::externalWindowOpening, [&](QWidget* window) {
        auto* ext = static_cast<TfrmExternalBrowser*>(window);
        QTimer::singleShot(1500, ext, [&caption, ext] {
            caption = ext->windowTitle();
            ext->btnBrowser_CloseClick();
        });
    });
    QTest::mouseClick(child<QToolButton>(*w().page(Category::TV), "btnPlayer_TV_Extern"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !caption.isEmpty(); }, 10000));
    EXPECT_EQ(caption, w().windowTitle() + QStringLiteral(" - Kanal Eins"));
    EXPECT_TRUE(showsPage(Category::TV, QStringLiteral("welcome.php")));
}

} // namespace
} // namespace lumaro
