// The stream/page decision, the player page's configuration and its messages; no display.
#include "playback/StreamPlayback.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

namespace lumaro {
namespace {

TEST(StreamPlayback, FormatFollowsThePathEndingOnly) {
    const struct {
        const char* address;
        StreamFormat format;
    } cases[] = {
        {"http://tv.example/live/index.m3u8", StreamFormat::Hls},
        {"https://tv.example/LIVE/INDEX.M3U8", StreamFormat::Hls},
        {"http://tv.example/list.m3u?token=1", StreamFormat::Hls},
        {"http://tv.example/a/manifest.mpd#t=10", StreamFormat::Dash},
        {"http://tv.example/channel.ts", StreamFormat::MpegTs},
        {"http://tv.example/clip.Mp4", StreamFormat::Video},
        {"http://tv.example/clip.webm", StreamFormat::Video},
        {"http://radio.example/stream.mp3", StreamFormat::Audio},
        {"http://radio.example/stream.aac", StreamFormat::Audio},
        {"http://radio.example/stream.ogg", StreamFormat::Audio},
        {"http://radio.example/stream.opus", StreamFormat::Audio},
        {"  http://tv.example/padded.m3u8  ", StreamFormat::Hls},
        // Query, fragment, host and folders do not count.
        {"http://tv.example/play.php?file=live.m3u8", StreamFormat::None},
        {"http://tv.example/page#x.mp4", StreamFormat::None},
        {"http://live.m3u8/", StreamFormat::None},
        {"http://tv.example/hls.m3u8/", StreamFormat::None},
        {"http://tv.example/hls.m3u8/start", StreamFormat::None},
        {"http://tv.example/index.html", StreamFormat::None},
        {"http://tv.example/m3u8", StreamFormat::None},
        {"http://tv.example/video.mp4x", StreamFormat::None},
        // Only web addresses play.
        {"file:///home/user/video.mp4", StreamFormat::None},
        {"ftp://tv.example/video.ts", StreamFormat::None},
        {"javascript:alert(1)//.mp3", StreamFormat::None},
        {"/relative/index.m3u8", StreamFormat::None},
        {"", StreamFormat::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamFormatOf(QString::fromUtf8(c.address)), c.format) << c.address;
}

TEST(StreamPlayback, PlayerByteOverridesTheAddressForm) {
    const struct {
        const char* address;
        PlayerKind kind;
        bool stream;
    } cases[] = {
        {"http://tv.example/index.m3u8", PlayerKind::Auto, true},
        {"http://tv.example/index.html", PlayerKind::Auto, false},
        {"http://tv.example/index.m3u8", PlayerKind::Page, false},
        {"http://tv.example/channel?id=7", PlayerKind::Stream, true},
        {"https://tv.example/", PlayerKind::Stream, true},
        {"file:///etc/passwd", PlayerKind::Stream, false},
        {"internal:epg", PlayerKind::Stream, false},
        {"about:blank", PlayerKind::Stream, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playsAsStream(QString::fromUtf8(c.address), c.kind), c.stream)
            << c.address << " kind " << int(c.kind);
    // A stream without a telling ending plays as HLS, the common form of TV streams.
    EXPECT_EQ(playerFormatFor(QStringLiteral("http://tv.example/channel?id=7")), StreamFormat::Hls);
    EXPECT_EQ(playerFormatFor(QStringLiteral("http://tv.example/a.mp3")), StreamFormat::Audio);
}

TEST(StreamPlayback, EntryPlaybackReadsTheFirstEntryWithTheIdent) {
    StationList list(3, emptyEntry());
    list[0].Ident = 5;
    list[0].Player = 7; // unknown values count as Auto
    list[0].RefreshSek = 30;
    list[1].Ident = 6;
    list[1].Player = std::uint8_t(PlayerKind::Stream);
    list[2].Ident = 6;
    list[2].Player = std::uint8_t(PlayerKind::Page);
    list[2].RefreshSek = 9;

    EXPECT_EQ(entryPlaybackOf(list, 5).player, PlayerKind::Auto);
    EXPECT_EQ(entryPlaybackOf(list, 5).refreshSeconds, 30);
    EXPECT_EQ(entryPlaybackOf(list, 6).player, PlayerKind::Stream);
    EXPECT_EQ(entryPlaybackOf(list, 6).refreshSeconds, 0);
    EXPECT_EQ(entryPlaybackOf(list, 99).player, PlayerKind::Auto);
    list[0].Ident = 0;
    EXPECT_EQ(entryPlaybackOf(list, 0).refreshSeconds, 0); // unassigned identifiers match nothing
}

TEST(StreamPlayback, PageConfigurationCannotEndTheScriptElement) {
    PlayerPageConfig c;
    c.source = QStringLiteral("http://tv.example/a.m3u8?x=</script><script>alert(1)</script><!--\u2028");
    c.format = StreamFormat::Hls;
    c.volume = {140, true};
    c.token = QStringLiteral("t0k");
    c.texts.insert(QStringLiteral("retry"), QStringLiteral("Nochmal versuchen"));
    const QString page = playerPageMarkup(QStringLiteral("<script>var C = /*LUMARO_CONFIG*/;</script>"), c);

    EXPECT_EQ(page.count(QStringLiteral("</script>")), 1) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<!--")));
    EXPECT_FALSE(page.contains(QChar(0x2028)));
    // The object still reads back as it was meant, with the volume bounded.
    const QString json =
        page.section(QStringLiteral("var C = "), 1).section(QStringLiteral(";</script>"), 0, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("source")).toString(), c.source);
    EXPECT_EQ(o.value(QStringLiteral("format")).toString(), QStringLiteral("hls"));
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("volume")).toDouble(), 1.0);
    EXPECT_TRUE(o.value(QStringLiteral("muted")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("texts")).toObject().value(QStringLiteral("retry")).toString(),
              QStringLiteral("Nochmal versuchen"));
}

TEST(StreamPlayback, OnlyMessagesWithThePagesTokenCount) {
    const QString token = QStringLiteral("abc");
    const PlayerMessage ok =
        parsePlayerMessage(QStringLiteral("lumaro-player:abc {\"event\":\"volume\",\"volume\":0.5}"), token);
    EXPECT_EQ(ok.event, QStringLiteral("volume"));
    EXPECT_DOUBLE_EQ(ok.data.value(QStringLiteral("volume")).toDouble(), 0.5);

    for (const char* m :
         {"lumaro-player:abd {\"event\":\"playing\"}", "lumaro-player:abc{\"event\":\"playing\"}",
          "lumaro-player:abc [1,2]", "lumaro-player:abc {\"event\":", "playing",
          "x lumaro-player:abc {\"event\":\"playing\"}"})
        EXPECT_TRUE(parsePlayerMessage(QString::fromUtf8(m), token).event.isEmpty()) << m;
    // Without a token of its own the page accepts nothing.
    EXPECT_TRUE(
        parsePlayerMessage(QStringLiteral("lumaro-player: {\"event\":\"playing\"}"), {}).event.isEmpty());
}

} // namespace
} // namespace lumaro
