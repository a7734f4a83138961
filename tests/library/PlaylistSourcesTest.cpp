/*
 * Drives PlaylistSources end to end against a local HTTP server and a real Library and
 * StationCatalogue in a temporary folder, with the clock pinned to kNow. Each test adds a source
 * by address or by file, then waits on the sourceDone and guideDone signals, which the fixture
 * both records into m_done and m_guides and counts with spies. ListServer's handlers read fields
 * that the test changes between requests, so each refresh can be answered with new content, with
 * 304 by date or with 304 by ETag. Assertions then check the library's channels, sources, guide
 * entries and favourites, and the catalogue's station records.
 */
#include "library/PlaylistSources.h"
#include "platform/CurlHttpClient.h"
#include "service/HttpWorker.h"
#include "support/Gzip.h"
#include "support/HttpTestServer.h"
#include "support/SignalWait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

using namespace lumaro;
using lumaro::test::gzip;

namespace {

constexpr qint64 kNow = 1767261600; // 2026-01-01 10:00 UTC

// A playlist server: /list.m3u answers what the test set (304 when asked with If-Modified-Since and
// notModified is on), /guide.xml.gz a gzip guide.
struct ListServer {
    ListServer()
        : http([this](httplib::Server& server) {
              // Every request to the list counts in listRequests. The date check runs before the
              // ETag check, so with notModified on, any request carrying If-Modified-Since gets a
              // bare 304 without an ETag field.
              server.Get("/list.m3u", [this](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(mutex);
                  ++listRequests;
                  if (notModified && req.has_header("If-Modified-Since")) {
                      res.status = 304;
                      return;
                  }
                  if (!etag.empty()) {
                      res.set_header("ETag", etag);
                      // Records what the client sent, an empty string when it sent no
                      // If-None-Match, so a test can compare the exact sequence of conditional
                      // requests.
                      ifNoneMatch.push_back(req.get_header_value("If-None-Match"));
                      if (req.get_header_value("If-None-Match") == etag) {
                          res.status = 304;
                          return;
                      }
                  }
                  // Otherwise the status, body and content type last set through answer() go out,
                  // which lets the failure cases serve a 404 or a body that is no playlist.
                  res.status = status;
                  res.set_content(body.toStdString(), contentType.toStdString());
              });
              server.Get("/guide.xml.gz", [](const httplib::Request&, httplib::Response& res) {
                  // Two programmes follow each other on eins.de, the channel id the list's first
                  // entry carries, so a moment just after kNow falls in the first and the second
                  // is the next one; the non-ASCII titles check that the text survives unpacking
                  // and storing.
                  const QByteArray xml =
                      "<?xml version=\"1.0\"?><tv><channel id=\"eins.de\"/>"
                      "<programme channel=\"eins.de\" start=\"20260101093000 +0000\" "
                      "stop=\"20260101103000 +0000\"><title>Frühstück</title></programme>"
                      "<programme channel=\"eins.de\" start=\"20260101103000 +0000\" "
                      "stop=\"20260101113000 +0000\"><title>Ελληνικά</title></programme></tv>";
                  // Compressed with the test helper, so the guide is only usable if
                  // PlaylistSources unpacks it.
                  res.set_content(gzip(xml).toStdString(), "application/gzip");
              });
          }) {}
    QString url(const char* path) const { return http.url(QString::fromLatin1(path)); }
    // Sets the next list reply. The default type is an M3U media type; the failure cases pass
    // text/html.
    void answer(int s, const QByteArray& b, const QByteArray& type = "audio/x-mpegurl") {
        std::lock_guard lock(mutex);
        status = s;
        body = b;
        contentType = type;
    }

    std::mutex mutex;
    int status = 200;
    QByteArray body;
    QByteArray contentType;
    bool notModified = false;
    std::string etag; // not empty: sent with the list, and 304 only when asked with it
    std::vector<std::string> ifNoneMatch;
    int listRequests = 0;
    // Last: it stops serving before the members its handlers use are gone.
    test::HttpTestServer http;
};

class PlaylistSourcesTest : public ::testing::Test {
protected:
    // Requires a brand-new library file (Created), then wires PlaylistSources to the fixture's
    // library, catalogue and HTTP worker with a fixed clock, so lastFetch can be compared with
    // kNow exactly.
    void SetUp() override {
        ASSERT_EQ(m_library.open(m_dir.filePath(QStringLiteral("library.sqlite"))),
                  Library::OpenResult::Created);
        m_catalogue.seedRandom(11);
        PlaylistSources::Services s;
        s.library = &m_library;
        s.catalogue = &m_catalogue;
        s.http = &m_http;
        s.nowSecs = [] { return kNow; };
        s.downloadFolder = m_dir.filePath(QStringLiteral("downloads"));
        m_sources = std::make_unique<PlaylistSources>(s);
        // Connected before the spies: slots run in connection order, so by the time a spy has
        // counted a signal, its ok flag and text are already in m_done.
        QObject::connect(m_sources.get(), &PlaylistSources::sourceDone,
                         [this](qint64, bool ok, const QString& text) {
                             m_done.push_back({ok, text});
                         });
        QObject::connect(m_sources.get(), &PlaylistSources::guideDone,
                         [this](qint64, bool ok, const QString& text) {
                             m_guides.push_back({ok, text});
                         });
        m_doneSpy = std::make_unique<QSignalSpy>(m_sources.get(), &PlaylistSources::sourceDone);
        m_guideSpy = std::make_unique<QSignalSpy>(m_sources.get(), &PlaylistSources::guideDone);
    }

    // Waits until `count` refreshes (sourceDone) or guide reads (guideDone) have answered in all; false
    // after 20 s without the next answer.
    bool sourcesAnswered(std::size_t count) { return test::waitForSignals(*m_doneSpy, int(count), 20000); }
    bool guidesAnswered(std::size_t count) { return test::waitForSignals(*m_guideSpy, int(count), 20000); }

    // Names in the order Library::channels() returns them; tests compare whole lists, so that
    // order is part of what they check.
    QStringList names() const {
        QStringList out;
        for (const LibraryChannel& c : m_library.channels())
            out << c.name;
        return out;
    }

    // Declared first, so it is destroyed after every member that sends requests to it.
    ListServer m_server;
    QTemporaryDir m_dir;
    Library m_library;
    StationCatalogue m_catalogue{QStringLiteral("/nonexistent/lumaro.dat")};
    // A real curl client, so every request in these tests crosses the local network stack.
    HttpWorker m_http{std::make_unique<CurlHttpClient>()};
    std::unique_ptr<PlaylistSources> m_sources;
    std::vector<std::pair<bool, QString>> m_done;
    std::vector<std::pair<bool, QString>> m_guides;
    std::unique_ptr<QSignalSpy> m_doneSpy, m_guideSpy;
};

// GUIDE is replaced in the first test by the server's guide address. Only the first entry has a
// tvg-id, which ties it to the guide's eins.de channel.
const QByteArray kList = "#EXTM3U x-tvg-url=\"GUIDE\"\n"
                         "#EXTINF:-1 tvg-id=\"eins.de\" group-title=\"Deutschland\",Das Erste Ελληνικά HD\n"
                         "http://s.example/eins.m3u8\n"
                         "#EXTINF:-1 group-title=\"Polska\",Łódź TV\nhttp://s.example/lodz.m3u8\n";

} // namespace

TEST_F(PlaylistSourcesTest, AddedByAddressWithItsGuideThenRefreshedWith304AndWithChanges) {
    QByteArray list = kList;
    list.replace("GUIDE", m_server.url("/guide.xml.gz").toUtf8());
    m_server.answer(200, list);
    QString error;
    // add returns true at once; the list itself is read later.
    ASSERT_TRUE(m_sources->add(m_server.url("/list.m3u"), {}, {}, &error)) << qPrintable(error);
    EXPECT_EQ(m_sources->pending(), 1); // answered later, never on the caller's stack
    // Only the guide answer is waited for; the list's answer is then expected to be recorded
    // already.
    ASSERT_TRUE(guidesAnswered(1));
    ASSERT_EQ(m_done.size(), 1u);
    EXPECT_TRUE(m_done[0].first) << qPrintable(m_done[0].second);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Das Erste Ελληνικά HD"), QStringLiteral("Łódź TV")}));
    EXPECT_EQ(m_catalogue.stations().size(), 2u);
    ASSERT_TRUE(m_guides[0].first) << qPrintable(m_guides[0].second);
    const LibrarySource source = m_library.sources().at(0);
    EXPECT_EQ(source.guideAddress, m_server.url("/guide.xml.gz"));
    EXPECT_EQ(source.lastFetch, kNow);
    const qint64 eins = m_library.channels().at(0).id;
    // kNow + 60 lies inside the first programme, so that one is now and the following one is next.
    EXPECT_EQ(m_library.nowNext(eins, kNow + 60).now.title, QStringLiteral("Frühstück"));
    EXPECT_EQ(m_library.nowNext(eins, kNow + 60).next.title, QStringLiteral("Ελληνικά"));
    // Made a favourite here so the changed list below can show that the place is kept.
    ASSERT_TRUE(m_library.setFavouriteOrder({{EntryRef::Channel, eins}}));

    // Not modified: nothing changes, no guide is fetched again.
    m_server.notModified = true;
    // The server is now answering 304 to requests that carry If-Modified-Since, so this refresh
    // makes the second sourceDone, counting the add as the first.
    m_sources->refreshAll();
    ASSERT_TRUE(sourcesAnswered(2));
    EXPECT_TRUE(m_done[1].first);
    EXPECT_EQ(m_guides.size(), 1u);
    EXPECT_EQ(m_library.channels().size(), 2u);

    // A changed list: the kept channel keeps its id and favourite place; the gone one's record goes.
    m_server.notModified = false;
    m_server.answer(
        200, "#EXTM3U\n#EXTINF:-1 tvg-id=\"eins.de\",Das Erste Ελληνικά HD\nhttp://s.example/eins.m3u8\n"
             "#EXTINF:-1,Neu\nhttp://s.example/neu.m3u8\n");
    // true forces a request without condition, which the ETag test below confirms by what reaches
    // the server, so the new body is read.
    m_sources->refresh(source.id, true);
    ASSERT_TRUE(sourcesAnswered(3));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Das Erste Ελληνικά HD"), QStringLiteral("Neu")}));
    EXPECT_EQ(m_library.channels().at(0).id, eins);
    EXPECT_EQ(m_library.favouriteOrder(), std::vector<EntryRef>{(EntryRef{EntryRef::Channel, eins})});
    // Still two stations: the dropped channel's record went and the new channel's record came.
    EXPECT_EQ(m_catalogue.stations().size(), 2u);
}

TEST_F(PlaylistSourcesTest, ARefreshAsksWithTheStoredETag) {
    m_server.etag = "\"v1\"";
    m_server.answer(200, "#EXTM3U\n#EXTINF:-1,Eins\nhttp://s.example/eins.m3u8\n");
    // A null error pointer is accepted.
    ASSERT_TRUE(m_sources->add(m_server.url("/list.m3u"), {}, {}, nullptr));
    ASSERT_TRUE(sourcesAnswered(1));
    ASSERT_TRUE(m_done[0].first) << qPrintable(m_done[0].second);
    const qint64 id = m_library.sources().at(0).id;
    EXPECT_EQ(m_library.source(id)->etag, QStringLiteral("\"v1\""));

    // The server looks at the ETag only (the date alone would not do): unchanged, channels kept.
    m_server.answer(200, "#EXTM3U\n#EXTINF:-1,Anders\nhttp://s.example/anders.m3u8\n");
    // false sends the stored ETag; it still matches, so the server answers 304 although the body
    // has changed.
    m_sources->refresh(id, false);
    ASSERT_TRUE(sourcesAnswered(2));
    EXPECT_TRUE(m_done[1].first);
    EXPECT_TRUE(m_done[1].second.contains(QStringLiteral("unverändert"))) << qPrintable(m_done[1].second);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Eins")});

    // A new version of the list: read, and its ETag asked with from then on.
    m_server.etag = "\"v2\"";
    // The server moved to v2 while the client still asks with v1, so it gets 200 and the new body.
    m_sources->refresh(id, false);
    ASSERT_TRUE(sourcesAnswered(3));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Anders")});
    EXPECT_EQ(m_library.source(id)->etag, QStringLiteral("\"v2\""));
    // A forced refresh asks without condition.
    m_sources->refresh(id, true);
    ASSERT_TRUE(sourcesAnswered(4));
    // Traced: the add sent nothing, both conditional refreshes sent v1 (the second got 200 because
    // the server had moved on), and the forced refresh sent nothing again.
    EXPECT_EQ(m_server.ifNoneMatch, (std::vector<std::string>{"", "\"v1\"", "\"v1\"", ""}));
}

TEST_F(PlaylistSourcesTest, FailingRefreshesKeepTheChannelsAndNameTheProblem) {
    m_server.answer(200, "#EXTM3U\n#EXTINF:-1,Eins\nhttp://s.example/1.m3u8\n");
    ASSERT_TRUE(m_sources->add(m_server.url("/list.m3u")));
    ASSERT_TRUE(sourcesAnswered(1));
    const qint64 id = m_library.sources().at(0).id;
    // Each case pairs a server answer with a word that the failure text must contain.
    const struct {
        const char* what;
        int status;
        QByteArray body;
        const char* problem;
    } cases[] = {
        {"not found", 404, "nope", "Fehler 404"},
        {"an HTML page", 200, "<!DOCTYPE html><html><body>Login</body></html>", "keine Playlist"},
        {"binary", 200, QByteArray("\x00\x01\x02\x03", 4), "keine Playlist"},
    };
    for (const auto& c : cases) {
        // Every case is served as text/html, so the rejection has to come from the status or the
        // body.
        m_server.answer(c.status, c.body, "text/html");
        const std::size_t before = m_done.size();
        m_sources->refresh(id, true);
        ASSERT_TRUE(sourcesAnswered(before + 1));
        ASSERT_GT(m_done.size(), before) << c.what;
        EXPECT_FALSE(m_done.back().first) << c.what;
        EXPECT_TRUE(m_done.back().second.contains(QString::fromUtf8(c.problem)))
            << qPrintable(m_done.back().second);
        EXPECT_EQ(names(), QStringList{QStringLiteral("Eins")}) << c.what;
        // The failure is also stored on the source, not only signalled.
        EXPECT_FALSE(m_library.source(id)->lastError.isEmpty()) << c.what;
    }
    // The server gone: a network error.
    LibrarySource s = *m_library.source(id);
    // Port 1 on loopback, where no connection is expected to be accepted.
    s.address = QStringLiteral("http://127.0.0.1:1/list.m3u");
    ASSERT_TRUE(m_library.updateSource(s));
    const std::size_t before = m_done.size();
    m_sources->refresh(id, true);
    ASSERT_TRUE(sourcesAnswered(before + 1));
    EXPECT_FALSE(m_done.back().first);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Eins")});
}

TEST_F(PlaylistSourcesTest, AddedByFileAndRefusedLocations) {
    const QString file = m_dir.filePath(QStringLiteral("Meine Liste.m3u"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n#EXTINF:-1,Θ Eins\nhttp://s.example/1.m3u8\n");
    }
    ASSERT_TRUE(m_sources->add(QStringLiteral("file://") + file));
    // No wait here: reading a file finishes inside add, so sourceDone has fired before add
    // returns.
    ASSERT_EQ(m_done.size(), 1u);
    EXPECT_TRUE(m_done[0].first);
    EXPECT_EQ(m_library.sources().at(0).name, QStringLiteral("Meine Liste"));
    EXPECT_EQ(m_library.sources().at(0).address, file);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Θ Eins")});
    // The same file again is a refresh, not a second source.
    ASSERT_TRUE(m_sources->add(file));
    EXPECT_EQ(m_library.sources().size(), 1u);
    // Another scheme, a script address, a missing file and an empty string must each be refused
    // with error text.
    for (const char* bad : {"ftp://s.example/list.m3u", "javascript:alert(1)", "/nonexistent/list.m3u", ""}) {
        QString error;
        EXPECT_FALSE(m_sources->add(QString::fromUtf8(bad), {}, {}, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    int removed = 0;
    // Removal reports how many channels went, and the catalogue record added with them goes too.
    ASSERT_TRUE(m_sources->remove(m_library.sources().at(0).id, &removed));
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(m_catalogue.stations().empty());
}
