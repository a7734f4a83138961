#include "support/AppTestSupport.h"
#include "support/PlayerRig.h"

#include "app/KeyboardActions.h"
#include "guide/ui/frmmEPG.h"
#include "platform/MprisService.h"
#include "playback/ui/PlayerWebView.h"
#include "playback/ui/engine/StreamView.h"

#include "library/LogoCache.h"
#include "library/ui/LibraryUi.h"
#include "library/ui/LogoImage.h"
#include "support/HttpTestServer.h"
#include "support/SignalWait.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace lumaro;
using namespace lumaro::test;

namespace {

std::string png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Logos over HTTP: a red one that asks to be checked each time (ETag, 304), a blue one fresh for an hour, a
// blue one that comes late (holdLate), a page, a body over the limit and an image too large to read; every
// request counted; failing answers 500.
class LogoServer {
public:
    LogoServer()
        : http([this](httplib::Server& server) {
              const std::string red = png(128, 64, Qt::red);
              const std::string blue = png(40, 40, Qt::blue);
              const std::string wide = png(5000, 4, Qt::green);
              server.Get("/red.png", [this, red](const httplib::Request& req, httplib::Response& res) {
                  if (count("red", req))
                      return res.status = 500, void();
                  res.set_header("ETag", "\"red1\"");
                  res.set_header("Cache-Control", "max-age=0");
                  if (req.get_header_value("If-None-Match") == "\"red1\"")
                      return res.status = 304, void();
                  res.set_content(red, "image/png");
              });
              server.Get("/blue.png", [this, blue](const httplib::Request& req, httplib::Response& res) {
                  if (count("blue", req))
                      return res.status = 500, void();
                  res.set_header("Cache-Control", "public, max-age=3600");
                  res.set_content(blue, "image/png");
              });
              // Held while holdLate is set: a byte a second (the client keeps the request), then the rest.
              server.Get("/late.png", [this, blue](const httplib::Request& req, httplib::Response& res) {
                  count("late", req);
                  res.set_chunked_content_provider(
                      "image/png", [this, blue](size_t offset, httplib::DataSink& sink) {
                          if (offset > 0)
                              for (int i = 0; i < 100 && holdLate; ++i)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                          if (holdLate && offset + 1 < blue.size())
                              return sink.write(blue.data() + offset, 1);
                          sink.write(blue.data() + offset, blue.size() - offset);
                          sink.done();
                          return true;
                      });
              });
              server.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
                  count("page", req);
                  res.set_content("<!DOCTYPE html><html><body>no logo</body></html>", "text/html");
              });
              server.Get("/huge.png", [this](const httplib::Request& req, httplib::Response& res) {
                  count("huge", req);
                  res.set_content(std::string(3 * 1024 * 1024, '\x89'), "image/png");
              });
              server.Get("/wide.png", [this, wide](const httplib::Request& req, httplib::Response& res) {
                  count("wide", req);
                  res.set_content(wide, "image/png");
              });
          }) {}
    // A held answer lets go, so that the server can stop.
    ~LogoServer() { holdLate = false; }
    QString url(const char* path) const { return http.url(QLatin1Char('/') + QString::fromLatin1(path)); }
    int hits(const std::string& name) {
        std::lock_guard lock(mutex);
        return requests[name];
    }
    std::string lastIfNoneMatch() {
        std::lock_guard lock(mutex);
        return ifNoneMatch;
    }

    std::atomic<bool> failing{false};
    std::atomic<bool> holdLate{false};

private:
    // Counts the request; true when it is to fail.
    bool count(const std::string& name, const httplib::Request& req) {
        std::lock_guard lock(mutex);
        ++requests[name];
        ifNoneMatch = req.get_header_value("If-None-Match");
        return failing;
    }

    std::mutex mutex;
    std::map<std::string, int> requests;
    std::string ifNoneMatch;
    // Last: it stops serving before the members its handlers use are gone.
    test::HttpTestServer http;
};

QColor centre(const QString& file) {
    const QImage image(file);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// The logo server, and what a cache needs: a library in a folder of its own and a real HTTP client.
struct LogoCacheRig {
    LogoServer server;
    QTemporaryDir dir;
    Library library;
    HttpWorker http{std::make_unique<CurlHttpClient>()};

    bool open() { return library.open(dir.filePath("library.sqlite")) != Library::OpenResult::Failed; }
    // The cache's services: the library, the HTTP client, a folder beside the library, the program's own
    // preparation.
    LogoCache::Services services() {
        LogoCache::Services s;
        s.library = &library;
        s.http = &http;
        s.folder = dir.filePath("logos");
        s.prepare = prepareLogo;
        return s;
    }
};

} // namespace

TEST(LogoCache, FetchedOnceServedFromTheCacheWhenTheServerFailsBadInputSkipped) {
    LogoCacheRig rig;
    ASSERT_TRUE(rig.open());
    LogoServer& server = rig.server;
    const LogoCache::Services services = rig.services();
    const QStringList all = {server.url("red.png"), server.url("blue.png"), server.url("page"),
                             server.url("huge.png"), server.url("wide.png")};
    {
        LogoCache cache(services);
        QStringList ready;
        QObject::connect(&cache, &LogoCache::logoReady,
                         [&](const QString& address, const QString&) { ready << address; });
        QSignalSpy readySpy(&cache, &LogoCache::logoReady);
        for (const QString& a : all)
            EXPECT_TRUE(cache.file(a).isEmpty()) << a.toStdString(); // nothing waits for the network
        EXPECT_LE(cache.inFlight(), LogoCache::kInFlight);
        EXPECT_TRUE(cache.file(QStringLiteral("file:///etc/passwd")).isEmpty());
        ASSERT_TRUE(waitFor(
            [&] { return cache.inFlight() == 0 && cache.waiting() == 0 && cache.skipped() == 4; }, 10000));
        ASSERT_TRUE(waitForSignals(readySpy, 2, 5000));
        // Scaled once to fit the logo's square, as PNG.
        const QImage red(cache.file(server.url("red.png")));
        EXPECT_EQ(red.size(), QSize(64, 32));
        EXPECT_EQ(centre(cache.file(server.url("blue.png"))), QColor(Qt::blue));
        for (const char* skipped : {"page", "huge.png", "wide.png"})
            EXPECT_TRUE(cache.file(server.url(skipped)).isEmpty()) << skipped;
        // Each address once per run.
        for (const QString& a : all)
            cache.file(a);
        QTest::qWait(100); // no request is meant to go out, so there is no signal to wait for
        for (const char* name : {"red", "blue", "page", "huge", "wide"})
            EXPECT_EQ(server.hits(name), 1) << name;
    }
    {
        // The next run: the server fails; the red logo (to be checked each time) stays in use, the fresh blue
        // one is not asked for, the skipped ones are not asked again the same day.
        server.failing = true;
        LogoCache cache(services);
        EXPECT_EQ(centre(cache.file(server.url("red.png"))), QColor(Qt::red));
        EXPECT_EQ(centre(cache.file(server.url("blue.png"))), QColor(Qt::blue));
        for (const char* skipped : {"page", "huge.png", "wide.png"})
            EXPECT_TRUE(cache.file(server.url(skipped)).isEmpty());
        ASSERT_TRUE(waitFor([&] { return server.hits("red") == 2; }, 5000));
        ASSERT_TRUE(waitFor([&] { return cache.inFlight() == 0; }, 5000));
        EXPECT_EQ(server.hits("blue"), 1);
        EXPECT_EQ(server.hits("page"), 1);
        EXPECT_EQ(centre(cache.cachedFile(server.url("red.png"))), QColor(Qt::red));
    }
    {
        // Then the server answers again: the red logo is checked with its ETag and confirmed (304).
        server.failing = false;
        LogoCache cache(services);
        EXPECT_FALSE(cache.file(server.url("red.png")).isEmpty());
        ASSERT_TRUE(waitFor([&] { return server.hits("red") == 3; }, 5000));
        ASSERT_TRUE(waitFor([&] { return cache.inFlight() == 0; }, 5000));
        EXPECT_EQ(server.lastIfNoneMatch(), "\"red1\"");
        EXPECT_EQ(centre(cache.cachedFile(server.url("red.png"))), QColor(Qt::red));
    }
}

TEST(LogoCache, TheFolderStaysWithinItsBoundLeastRecentlyUsedFirst) {
    LogoCacheRig rig;
    ASSERT_TRUE(rig.open());
    LogoServer& server = rig.server;
    qint64 now = 1000;
    LogoCache::Services services = rig.services();
    services.nowSecs = [&] { return now; };
    LogoCache first(services);
    first.file(server.url("red.png"));
    ASSERT_TRUE(waitFor([&] { return !first.cachedFile(server.url("red.png")).isEmpty(); }, 5000));
    const QString redFile = first.cachedFile(server.url("red.png"));
    const qint64 redBytes = QFileInfo(redFile).size();
    now = 2000;
    // Room for one logo only: the blue one, used last, stays; the red one goes with its file.
    services.maxBytes = redBytes + 10;
    LogoCache second(services);
    second.file(server.url("blue.png"));
    ASSERT_TRUE(waitFor([&] { return !second.cachedFile(server.url("blue.png")).isEmpty(); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(redFile));
    EXPECT_FALSE(rig.library.logo(server.url("red.png")).has_value());
}

namespace {

QByteArray xmltvTime(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()).toString("yyyyMMddHHmmss").toLatin1() +
           " +0000";
}

int rowOf(QAbstractItemModel* m, const QString& name) {
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 1).data().toString() == name)
            return r;
    return -1;
}

// The address of the TV list's entry `name` ("Alle Sender"), or empty.
QString tvAddressOf(CategoryPage& tv, const QString& name) {
    tv.selectCountry(0);
    for (int r = 0; r < tv.model()->rowCount(); ++r)
        if (tv.model()->name(r) == name)
            return tv.model()->address(r);
    return {};
}

// The TV list's entry `name` played as a person does: once the TV view's idle page has loaded (the list is
// disabled while the view loads a blank page and then the idle page, and a click meanwhile is ignored), a
// click on its row and a double-click; true when the stream then runs.
bool doubleClickTvEntryUntilItPlays(WindowRig& rig, const QString& name) {
    TfrmMain& w = *rig.window;
    CategoryPage* tv = w.page(Category::TV);
    w.player()->openView(Category::TV);
    PlayerWebView* view = w.player()->view(Category::TV);
    auto* table = child<QTableView>(*tv, "lvStations_TV");
    // The page's url() is the requested one at once; the history's entry is there once it loaded.
    if (!waitFor(
            [&] {
                return view->page() && !view->page()->isLoading() &&
                       view->page()->history()->currentItem().url().toString().contains(u"welcome") &&
                       table->isEnabled();
            },
            30000))
        return false;
    tv->selectCountry(0);
    const std::optional<QPoint> at = stationRowCentre(tv, Category::TV, name, &w);
    if (!at)
        return false;
    // Qt Test stamps its events a double-click interval apart after a click, so no wait keeps the click and
    // the double-click from being taken for one double-click.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, *at);
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, *at);
    rig.passWaitPagePause();
    return waitFor([&] { return view->streamView() && view->streamView()->engine()->timePos() > 0.5; },
                   30000);
}

// A main window started against a service of its own, and the logo server.
class LibraryWindow : public ::testing::Test {
protected:
    // Starts the window; call through ASSERT_NO_FATAL_FAILURE.
    void start() {
        ASSERT_TRUE(started.makeWithService());
        ASSERT_TRUE(startUp(window()));
    }
    WindowRig& rig() { return *started.rig; }
    TfrmMain& window() { return *started.rig->window; }

    // The window shown on the TV page, and a list that gives the TV list's entry `name` (its own address) the
    // logo `logoPath` of the logo server; `address` is the entry's. Call through ASSERT_NO_FATAL_FAILURE.
    void openListGivingTheTvEntryALogo(const char* logoPath) {
        qputenv("LUMARO_AUDIO_OUTPUT", "null");
        ASSERT_NO_FATAL_FAILURE(start());
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        window().btnGoto_TVClick();
        address = tvAddressOf(*window().page(Category::TV), name);
        ASSERT_FALSE(address.isEmpty());
        QFile list(rig().dir.filePath("logo.m3u"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("#EXTM3U\n#EXTINF:-1 tvg-logo=\"" + logos.url(logoPath).toUtf8() + "\"," + name.toUtf8() +
                   "\n" + address.toUtf8() + "\n");
        list.close();
        rig().app->library().openNamed({list.fileName()});
    }

    LogoServer logos;
    ServiceWindow started;
    const QString name = QStringLiteral("Demo Live HLS");
    QString address;
};

} // namespace

// A list with logos and a guide, shown in the TV page's table of a window started against the service: the
// logo square before the name (a placeholder where there is none), now and next on a second line and in the
// row's spoken text, moving on when the clock passes the end of the programme.
TEST_F(LibraryWindow, LogosAndNowNextInTheStationTable) {
    ASSERT_NO_FATAL_FAILURE(start());
    TfrmMain& w = window();
    w.btnGoto_TVClick();

    const qint64 t = rig().clock.nowUtc().toSecsSinceEpoch();
    QFile guide(rig().dir.filePath("guide.xml"));
    ASSERT_TRUE(guide.open(QIODevice::WriteOnly));
    guide.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                "<channel id=\"rot.example\"><display-name>Rot TV</display-name></channel>\n");
    const struct {
        qint64 start, stop;
        const char* title;
    } programmes[] = {{t - 600, t + 600, "Frühnachrichten"},
                      {t + 600, t + 1800, "Wetter"},
                      {t + 1800, t + 3600, "Spätfilm"}};
    for (const auto& p : programmes)
        guide.write("<programme start=\"" + xmltvTime(p.start) + "\" stop=\"" + xmltvTime(p.stop) +
                    "\" channel=\"rot.example\"><title>" + QByteArray(p.title) + "</title></programme>\n");
    guide.write("</tv>\n");
    guide.close();
    QFile list(rig().dir.filePath("logos.m3u"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("#EXTM3U x-tvg-url=\"" + guide.fileName().toUtf8() +
               "\"\n#EXTINF:-1 tvg-id=\"rot.example\" tvg-logo=\"" + logos.url("red.png").toUtf8() +
               "\" group-title=\"Farben\",Rot TV\nhttps://streams.example/rot.m3u8\n"
               "#EXTINF:-1 tvg-logo=\"" +
               logos.url("page").toUtf8() +
               "\" group-title=\"Farben\",Ohne Logo\nhttps://streams.example/ohne.m3u8\n");
    list.close();
    rig().app->library().openNamed({list.fileName()});

    auto* table = child<QTableView>(*w.page(Category::TV), "lvStations_TV");
    QAbstractItemModel* m = table->model();
    ASSERT_TRUE(waitFor([&] { return rowOf(m, "Rot TV") >= 0 && rowOf(m, "Ohne Logo") >= 0; }, 10000));
    const auto cell = [&](const char* name) { return m->index(rowOf(m, name), 1); };
    const auto logoCentre = [&](const char* name) {
        const QPixmap p = cell(name).data(Qt::DecorationRole).value<QPixmap>();
        return p.isNull() ? QColor() : p.toImage().pixelColor(p.width() / 2, p.height() / 2);
    };
    ASSERT_TRUE(waitFor([&] { return logoCentre("Rot TV") == QColor(Qt::red); }, 10000));
    EXPECT_NE(logoCentre("Ohne Logo"), QColor(Qt::red));
    EXPECT_TRUE(logoCentre("Ohne Logo").isValid()); // the placeholder

    // The table paints it: red pixels in the name cell of its row. Scrolled to on each look: rows grow when
    // the guide arrives, which can move the row out of sight again.
    ASSERT_TRUE(waitFor(
        [&] {
            return [&] {
                table->scrollTo(cell("Rot TV"));
                const QImage shot = table->viewport()->grab().toImage();
                const QRect r = table->visualRect(cell("Rot TV"));
                for (int x = r.left(); x < r.left() + 30 && x < shot.width(); ++x)
                    if (shot.pixelColor(x, r.center().y()) == QColor(Qt::red))
                        return true;
                return false;
            }();
        },
        5000));

    // Now and next from the list's own guide.
    ASSERT_TRUE(waitFor(
        [&] { return cell("Rot TV").data(StationTableModel::NowNextRole).toString().contains("Wetter"); },
        10000));
    const QString line = cell("Rot TV").data(StationTableModel::NowNextRole).toString();
    EXPECT_TRUE(line.contains(QString::fromUtf8("Frühnachrichten"))) << line.toStdString();
    EXPECT_TRUE(cell("Ohne Logo").data(StationTableModel::NowNextRole).toString().isEmpty());
    const QString spoken = cell("Rot TV").data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.startsWith(QString::fromUtf8("Rot TV, Jetzt: Frühnachrichten")))
        << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Danach: Wetter"))) << spoken.toStdString();
    EXPECT_GE(table->rowHeight(rowOf(m, "Rot TV")), 34);

    // The programme ends: the row moves on by itself.
    rig().clock.advance(700 * 1000);
    ASSERT_TRUE(waitFor(
        [&] {
            return cell("Rot TV")
                .data(StationTableModel::NowNextRole)
                .toString()
                .contains(QString::fromUtf8("Spätfilm"));
        },
        5000));
    EXPECT_FALSE(cell("Rot TV")
                     .data(StationTableModel::NowNextRole)
                     .toString()
                     .contains(QString::fromUtf8("Frühnachrichten")));
    EXPECT_TRUE(
        cell("Rot TV").data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Jetzt: Wetter")));

    // "Fernsehprogramm" shows the list's channel with what runs now beside the service's catalogue stations.
    w.action("actEPG")->trigger();
    auto* guideWindow = w.findChild<TfrmEPG*>();
    ASSERT_TRUE(guideWindow);
    auto* programmesTable = child<QTableWidget>(*guideWindow, "lvEPG");
    ASSERT_TRUE(
        waitFor([&] { return programmesTable->rowCount() > 1 && !guideWindow->requestRunning(); }, 15000));
    QStringList stations;
    int own = -1;
    for (int r = 0; r < programmesTable->rowCount(); ++r) {
        stations << programmesTable->item(r, 0)->text();
        if (stations.last() == u"Rot TV")
            own = r;
    }
    ASSERT_GE(own, 0) << stations.join(", ").toStdString();
    EXPECT_GT(stations.size(), 1); // the service's stations too
    EXPECT_EQ(programmesTable->item(own, 1)->text(), QStringLiteral("Wetter"));
    const QTimeZone zone = rig().clock.zone();
    EXPECT_EQ(programmesTable->item(own, 2)->text(),
              QDateTime::fromSecsSinceEpoch(t + 600, zone).toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(programmesTable->item(own, 3)->text(),
              QDateTime::fromSecsSinceEpoch(t + 1800, zone).toString(QStringLiteral("HH:mm")));
    guideWindow->reject();
}

// A channel of a list with a logo, played by a double-click in the table: the player shows the logo beside
// the station's name and the media keys' applet gets it as its art (a file address of the cached logo).
TEST_F(LibraryWindow, ThePlayerAndTheMediaKeysShowTheChannelsLogo) {
    ASSERT_NO_FATAL_FAILURE(openListGivingTheTvEntryALogo("red.png"));
    TfrmMain& w = window();
    LibraryRowExtras& extras = rig().app->library().rowExtras();
    ASSERT_TRUE(waitFor([&] { return !extras.logoFileForAddress(address).isEmpty(); }, 10000));
    const QString logo = extras.logoFileForAddress(address);

    ASSERT_TRUE(doubleClickTvEntryUntilItPlays(rig(), name));

    StreamView* stream = w.player()->view(Category::TV)->streamView();
    EXPECT_EQ(stream->stationLogo(), logo);
    EXPECT_EQ(child<QLabel>(*stream, "streamStationName")->text(), name);
    const QPixmap shown = child<QLabel>(*stream, "streamStationLogo")->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    auto* keys = w.findChild<KeyboardActions*>();
    ASSERT_TRUE(keys && keys->mediaKeys());
    const QString art = QUrl::fromLocalFile(logo).toString();
    ASSERT_TRUE(waitFor([&] { return keys->mediaKeys()->state().artUrl == art; }, 10000));
    EXPECT_EQ(keys->mediaKeys()->metadata().value(QStringLiteral("mpris:artUrl")).toString(), art);
    EXPECT_EQ(keys->mediaKeys()->state().title, name);
}

// The logo of a list's channel still on its way when the channel starts: the player shows the name alone,
// then the logo beside it as soon as it has arrived, and the media keys' art follows.
TEST_F(LibraryWindow, ALogoThatArrivesAfterThePlayStartedReachesThePlayerAndTheMediaKeys) {
    logos.holdLate = true;
    ASSERT_NO_FATAL_FAILURE(openListGivingTheTvEntryALogo("late.png"));
    TfrmMain& w = window();
    LibraryRowExtras& extras = rig().app->library().rowExtras();
    // Once the library knows the channel's logo, asking for its file sends for it.
    ASSERT_TRUE(waitFor(
        [&] {
            extras.logoFileForAddress(address);
            return logos.hits("late") > 0;
        },
        10000));

    ASSERT_TRUE(doubleClickTvEntryUntilItPlays(rig(), name));
    StreamView* stream = w.player()->view(Category::TV)->streamView();
    auto* shownLogo = child<QLabel>(*stream, "streamStationLogo");
    auto* keys = w.findChild<KeyboardActions*>();
    ASSERT_TRUE(keys && keys->mediaKeys());
    ASSERT_TRUE(waitFor([&] { return keys->mediaKeys()->state().title == name; }, 10000));
    // Still on its way: no logo yet.
    ASSERT_TRUE(extras.logoFileForAddress(address).isEmpty());
    EXPECT_TRUE(stream->stationLogo().isEmpty());
    EXPECT_TRUE(shownLogo->isHidden());
    EXPECT_TRUE(keys->mediaKeys()->state().artUrl.isEmpty());

    QSignalSpy arrived(&rig().app->library().logos(), &LogoCache::logoReady);
    logos.holdLate = false;
    ASSERT_TRUE(waitForSignals(arrived, 1, 10000));
    const QString logo = extras.logoFileForAddress(address);
    ASSERT_FALSE(logo.isEmpty());
    ASSERT_TRUE(waitFor([&] { return stream->stationLogo() == logo; }, 5000));
    EXPECT_FALSE(shownLogo->isHidden());
    const QPixmap shown = shownLogo->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue));
    const QString art = QUrl::fromLocalFile(logo).toString();
    ASSERT_TRUE(waitFor([&] { return keys->mediaKeys()->state().artUrl == art; }, 5000));
    EXPECT_EQ(keys->mediaKeys()->metadata().value(QStringLiteral("mpris:artUrl")).toString(), art);
    EXPECT_EQ(keys->mediaKeys()->state().status, MediaKeyState::Status::Playing);
    EXPECT_EQ(child<QLabel>(*stream, "streamStationName")->text(), name);
}
