// The stream/page decision, the stream request and its headers, track languages, recording names.
#include "playback/StreamPlayback.h"
#include "catalogue/Classification.h"
#include "playback/StreamTracks.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

// Each case pairs an address with the format streamFormatOf is expected to give. Only the ending
// of the path's last segment counts, in any letter case, after surrounding spaces are trimmed, and
// only http and https addresses get a format. For example, "list.m3u?token=1" is Hls because the
// query is set aside before the ending is read. "play.php?file=live.m3u8" is None because its
// ".m3u8" sits in the query. ".mp4x" is None because the ending must match exactly.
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
    // The address goes into the failure message, so a failing case names itself among the many in
    // the table.
    for (const auto& c : cases)
        EXPECT_EQ(streamFormatOf(QString::fromUtf8(c.address)), c.format) << c.address;
}

// Auto follows the address's form, so an ending-less page is not a stream. Page refuses even an
// ".m3u8" address. Stream accepts any http or https address, even "channel?id=7" or a bare host.
// The marking still does not make file:, internal: or about: addresses play.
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
}

// Entries are searched in list order and the first one with the asked identifier wins. Identifier
// 6 therefore yields entry 1 (Stream, refresh 0) and never entry 2 (Page, 9). A player value with
// no PlayerKind, such as 7, reads as Auto. A missing identifier such as 99 gets the Auto default.
TEST(StreamPlayback, EntryPlaybackReadsTheFirstEntryWithTheIdent) {
    StationList list;
    list.resize(3);
    list.modify(0, [](REntries& e) {
        e.Ident = 5;
        e.Player = 7; // unknown values count as Auto
        e.RefreshSek = 30;
    });
    list.modify(1, [](REntries& e) {
        e.Ident = 6;
        e.Player = std::uint8_t(PlayerKind::Stream);
    });
    list.modify(2, [](REntries& e) {
        e.Ident = 6;
        e.Player = std::uint8_t(PlayerKind::Page);
        e.RefreshSek = 9;
    });

    EXPECT_EQ(entryPlaybackOf(list, 5).player, PlayerKind::Auto);
    EXPECT_EQ(entryPlaybackOf(list, 5).refreshSeconds, 30);
    EXPECT_EQ(entryPlaybackOf(list, 6).player, PlayerKind::Stream);
    EXPECT_EQ(entryPlaybackOf(list, 6).refreshSeconds, 0);
    EXPECT_EQ(entryPlaybackOf(list, 99).player, PlayerKind::Auto);
    // Entry 0 now carries identifier 0 and still has RefreshSek 30. A lookup of 0 giving 0 shows
    // that zero is never matched, not that the entry was skipped by chance.
    list.modify(0, [&](REntries& e) { e.Ident = 0; });
    EXPECT_EQ(entryPlaybackOf(list, 0).refreshSeconds, 0); // unassigned identifiers match nothing
}

// The lookup is called with the stream's address. What it returns is laid over the defaults: its
// own User-Agent replaces the desktop one, and a lookup that gives only a Referer keeps the
// desktop agent.
TEST(StreamRequest, LookupHeadersAndTheDesktopAgent) {
    // Without headers of its own an entry sends a desktop browser's agent, never the program's.
    const StreamRequest plain = streamRequestFor(QStringLiteral("http://tv.example/a.m3u8"), {});
    EXPECT_TRUE(plain.headers.value(QStringLiteral("user-agent")).startsWith(QLatin1String("Mozilla/5.0")));
    EXPECT_FALSE(plain.headers.value(QStringLiteral("User-Agent")).contains(QLatin1String("Lumaro")));

    QStringList asked;
    const StreamHeaderLookup lookup = [&asked](const QString& address) {
        asked << address;
        StreamHeaders h;
        if (address.contains(QLatin1String("own"))) {
            h.set(QStringLiteral("User-Agent"), QStringLiteral("Box/1.0"));
            h.set(QStringLiteral("Referer"), QStringLiteral("https://portal.example/"));
        } else {
            h.set(QStringLiteral("Referer"), QStringLiteral("https://other.example/"));
        }
        return h;
    };
    const StreamRequest own = streamRequestFor(QStringLiteral("http://tv.example/own.m3u8"), lookup);
    EXPECT_EQ(own.headers.value(QStringLiteral("User-Agent")), QStringLiteral("Box/1.0"));
    const StreamRequest refOnly = streamRequestFor(QStringLiteral("http://tv.example/b.m3u8"), lookup);
    EXPECT_EQ(refOnly.headers.value(QStringLiteral("Referer")), QStringLiteral("https://other.example/"));
    EXPECT_TRUE(refOnly.headers.value(QStringLiteral("User-Agent")).startsWith(QLatin1String("Mozilla/5.0")));
    // Two requests with a lookup mean exactly two calls. The first request, made with an empty
    // lookup, asked nothing.
    EXPECT_EQ(asked.size(), 2);
}

TEST(StreamRequest, EngineRequestSplitsHeadersAndResolvesLocalhostNames) {
    StreamRequest r;
    r.address = QStringLiteral("http://stream2.lumaro.localhost:8123/streams/live/index.m3u8?x=1");
    r.headers.set(QStringLiteral("User-Agent"), QStringLiteral("Agent, with comma"));
    r.headers.set(QStringLiteral("Referer"), QStringLiteral("https://portal.example/"));
    r.headers.set(QStringLiteral("Origin"), QStringLiteral("https://portal.example"));
    r.headers.set(QStringLiteral("Cookie"), QStringLiteral("a=1; b=2"));
    r.headers.set(QStringLiteral("Host"), QStringLiteral("evil.example"));
    r.headers.set(QStringLiteral("X-Injected"), QStringLiteral("v\r\nHost: evil.example"));
    r.headers.set(QStringLiteral("Bad Name"), QStringLiteral("v"));
    const EngineRequest e = engineRequestFor(r);
    EXPECT_EQ(e.address, QStringLiteral("http://127.0.0.1:8123/streams/live/index.m3u8?x=1"));
    EXPECT_EQ(e.userAgent, QStringLiteral("Agent, with comma"));
    EXPECT_EQ(e.referrer, QStringLiteral("https://portal.example/"));
    // The expected order is the rewritten Host first, then the kept headers in the order they were
    // set. Neither "evil.example", nor X-Injected, nor "Bad Name" appears.
    EXPECT_EQ(e.headers, (QStringList{QStringLiteral("Host: stream2.lumaro.localhost:8123"),
                                      QStringLiteral("Origin: https://portal.example"),
                                      QStringLiteral("Cookie: a=1; b=2")}));

    // The host cases show the rule. "localhost" and any "*.localhost" name in any case are
    // rewritten, and the Host line is lower-cased with its port kept ("a.localhost:9").
    // "localhost.example" merely starts with the word, so it is left alone. A udp address passes
    // unchanged. value(0) is an empty string when no Host line exists.
    const struct {
        const char* address;
        const char* sent;
        const char* host;
    } cases[] = {
        {"http://localhost/a.ts", "http://127.0.0.1/a.ts", "Host: localhost"},
        {"https://A.LocalHost:9/x.m3u8", "https://127.0.0.1:9/x.m3u8", "Host: a.localhost:9"},
        {"http://localhost.example/a.ts", "http://localhost.example/a.ts", nullptr},
        {"http://tv.example/a.ts", "http://tv.example/a.ts", nullptr},
        {"udp://@239.0.0.1:1234", "udp://@239.0.0.1:1234", nullptr},
    };
    for (const auto& c : cases) {
        StreamRequest q;
        q.address = QString::fromLatin1(c.address);
        const EngineRequest out = engineRequestFor(q);
        EXPECT_EQ(out.address, QString::fromLatin1(c.sent)) << c.address;
        EXPECT_EQ(out.headers.value(0), c.host ? QString::fromLatin1(c.host) : QString()) << c.address;
    }
}

// With the Stream marking, receiver schemes play when they name where to listen. udp needs a port,
// even with an empty host as in "@:5000", and rtsp needs a host. Without the marking they never
// play, since they have no known ending. An http ".ts" address plays both ways.
TEST(StreamPlayback, StreamMarkedEntriesMayNameReceiverSchemes) {
    const struct {
        const char* address;
        bool marked;
        bool automatic;
    } cases[] = {
        {"udp://@239.0.0.1:1234", true, false},     {"udp://@:5000", true, false},
        {"rtp://239.1.1.1:5004", true, false},      {"rtsp://receiver.local:554/stream1", true, false},
        {"udp://239.0.0.1", false, false}, // no port
        {"rtsp:///nohost", false, false},           {"file:///home/user/a.ts", false, false},
        {"javascript:alert(1)//.ts", false, false}, {"data:text/html,x.m3u8", false, false},
        {"ftp://tv.example/a.ts", false, false},    {"http://tv.example/a.ts", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playsAsStream(QString::fromLatin1(c.address), PlayerKind::Stream), c.marked) << c.address;
        EXPECT_EQ(playsAsStream(QString::fromLatin1(c.address), PlayerKind::Auto), c.automatic) << c.address;
    }
}

// The entry's class is "Radio", so the TV bit can come only from its address and marking. Receiver
// addresses count as TV only when marked Stream, and the scheme matches in any case ("RTP"). The
// same address under Auto or Page, an unknown scheme like "udpx", file: and javascript: all leave
// the bit unset.
TEST(StreamPlayback, ReceiverSchemesMakeOnlyStreamMarkedEntriesTv) {
    const struct {
        const char* address;
        PlayerKind player;
        bool tv;
    } cases[] = {
        {"udp://@239.0.0.1:1234", PlayerKind::Stream, true},
        {"RTP://239.1.1.1:5004", PlayerKind::Stream, true},
        {"rtsp://box.local/1", PlayerKind::Stream, true},
        {"udp://@239.0.0.1:1234", PlayerKind::Auto, false},
        {"rtsp://box.local/1", PlayerKind::Page, false},
        {"file:///tmp/a.ts", PlayerKind::Stream, false},
        {"javascript:alert(1)", PlayerKind::Stream, false},
        {"udpx://a:1", PlayerKind::Stream, false},
    };
    for (const auto& c : cases) {
        REntries e = emptyEntry();
        setFieldText(e.Sendername, QStringLiteral("N"));
        setFieldText(e.Adress, QString::fromLatin1(c.address));
        setFieldText(e.Klasse, QStringLiteral("Radio"));
        setFieldText(e.Kategorie, QStringLiteral("Land"));
        e.Player = std::uint8_t(c.player);
        EXPECT_EQ(bool(classify(e) & CategoryTV), c.tv) << c.address;
    }
}

// A code of either length or spelling expands to every spelling of the same language, in a fixed
// order: "de" and "GER" both give deu, ger, de. A code with no counterpart, such as "qaa", comes
// back alone and unchanged, and an empty code gives nothing.
TEST(StreamTracks, LanguageTagsCoverEverySpelling) {
    EXPECT_EQ(languageTagsFor(QStringLiteral("de")), (QStringList{"deu", "ger", "de"}));
    EXPECT_EQ(languageTagsFor(QStringLiteral("GER")), (QStringList{"deu", "ger", "de"}));
    EXPECT_EQ(languageTagsFor(QStringLiteral("eng")), (QStringList{"eng", "en"}));
    EXPECT_EQ(languageTagsFor(QStringLiteral("qaa")), QStringList{"qaa"});
    EXPECT_TRUE(languageTagsFor(QString()).isEmpty());
    // The chosen language first, the user's after it, no repeats.
    EXPECT_EQ(preferredLanguageTags(QStringLiteral("eng"), QStringLiteral("de")),
              (QStringList{"eng", "en", "deu", "ger", "de"}));
    // With no chosen language, only the user's language's spellings remain.
    EXPECT_EQ(preferredLanguageTags(QString(), QStringLiteral("de")), (QStringList{"deu", "ger", "de"}));
    // Display names are given in the language itself, and a code without a name, such as "qaa", is
    // shown as the code.
    EXPECT_EQ(languageDisplayName(QStringLiteral("ger")), QStringLiteral("Deutsch"));
    EXPECT_EQ(languageDisplayName(QStringLiteral("eng")), QStringLiteral("English"));
    EXPECT_EQ(languageDisplayName(QStringLiteral("qaa")), QStringLiteral("qaa"));
}

// A recording path is a fixed subfolder, then the station name, then the date and the hour-minute;
// seconds are dropped, so 20:15:42 becomes "20-15". Slashes and line breaks become "_" and leading
// dots are removed. Thus "../../etc/passwd" turns into ".._.._etc_passwd" and then
// "_.._etc_passwd", and ".hidden" into "hidden". An empty name falls back to "Aufnahme".
TEST(StreamTracks, RecordingNamesStayInsideTheFolder) {
    const QDateTime at(QDate(2026, 3, 7), QTime(20, 15, 42));
    const struct {
        const char* station;
        const char* path;
    } cases[] = {
        {"Das Erste HD", "Lumaro/Das Erste HD 2026-03-07 20-15.ts"},
        {"../../etc/passwd", "Lumaro/_.._etc_passwd 2026-03-07 20-15.ts"},
        {".hidden", "Lumaro/hidden 2026-03-07 20-15.ts"},
        {"a\nb", "Lumaro/a_b 2026-03-07 20-15.ts"},
        {"", "Lumaro/Aufnahme 2026-03-07 20-15.ts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordingRelativePath(QString::fromUtf8(c.station), at), QString::fromUtf8(c.path))
            << c.station;
}

} // namespace
} // namespace lumaro
