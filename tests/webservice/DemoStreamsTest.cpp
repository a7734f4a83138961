// The web service's demo streams: the live playlist over the ring of segments, and which files answer.
#include "MediaStreams.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lumaro::webservice {
namespace {

// SkipEmptyParts drops the empty piece after the final newline, so the list holds only real
// playlist lines.
QStringList lines(const QByteArray& playlist) {
    return QString::fromUtf8(playlist).split(u'\n', Qt::SkipEmptyParts);
}

TEST(DemoStreams, LivePlaylistSlidesOverTheRingWithDiscontinuities) {
    // Each case gives a clock reading and what the playlist must show at that moment, for a ring
    // of 10 segments of 2000 ms each.
    const struct {
        qint64 elapsedMs;
        int sequence;
        int discontinuitySequence;
        const char* segments; // "|" marks a discontinuity before the next segment
    } cases[] = {
        {0, 0, 0, "0 1 2 3 4"},
        {1999, 0, 0, "0 1 2 3 4"},
        {2000, 1, 0, "1 2 3 4 5"},
        {16000, 8, 0, "8 9 | 10 11 12"},  // the ring of 10 starts over
        {20000, 10, 1, "10 11 12 13 14"}, // no mark before the first segment: the sequence counts it
        {39999, 19, 1, "19 | 20 21 22 23"},
        {-5, 0, 0, "0 1 2 3 4"},
    };
    for (const auto& c : cases) {
        // The arguments are elapsed ms, ring length 10 and segment length 2000 ms. For example,
        // 16000 / 2000 = 8 gives sequence 8, and segment 10 wraps to ring position 0, so a
        // discontinuity mark falls before it. A negative clock behaves like 0.
        const QStringList l = lines(MediaStreams::livePlaylist(c.elapsedMs, 10, 2000));
        ASSERT_GE(l.size(), 5) << c.elapsedMs;
        EXPECT_EQ(l[0], QStringLiteral("#EXTM3U"));
        EXPECT_TRUE(l.contains(QStringLiteral("#EXT-X-TARGETDURATION:2")));
        EXPECT_TRUE(l.contains(QStringLiteral("#EXT-X-MEDIA-SEQUENCE:%1").arg(c.sequence))) << c.elapsedMs;
        EXPECT_TRUE(
            l.contains(QStringLiteral("#EXT-X-DISCONTINUITY-SEQUENCE:%1").arg(c.discontinuitySequence)))
            << c.elapsedMs;
        // There is no ENDLIST because the playlist stays live and is reloaded as the ring moves
        // on.
        EXPECT_FALSE(l.contains(QStringLiteral("#EXT-X-ENDLIST")));
        QStringList seen;
        for (const QString& line : l) {
            if (line == u"#EXT-X-DISCONTINUITY") {
                seen << QStringLiteral("|");
            } else if (line.startsWith(u"seg-")) {
                // "seg-8.ts" becomes "8": mid(4) drops "seg-" and chopped(3) drops ".ts".
                seen << line.mid(4).chopped(3);
            } else if (line.startsWith(u"#EXTINF:")) {
                // Every segment has the same length, written with three decimals.
                EXPECT_EQ(line, QStringLiteral("#EXTINF:2.000,"));
            }
        }
        // Segment numbers and marks are compared as one space-joined string, such as "8 9 | 10 11
        // 12".
        EXPECT_EQ(seen.join(u' '), QString::fromLatin1(c.segments)) << c.elapsedMs;
    }
}

// Builds a media folder with a live ring of three segments listed by ring.m3u8, a VOD index, an
// hevc folder with no index and a file outside every stream folder, so answers can be checked both
// inside and outside the streams.
class DemoStreamFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir d(dir.path());
        for (const char* sub : {"live", "vod", "hevc"})
            d.mkpath(QString::fromLatin1(sub));
        write("live/ring.m3u8", "#EXTM3U\n#EXTINF:2.000000,\nring-0.ts\n#EXTINF:2.000000,\nring-1.ts\n"
                                "#EXTINF:2.000000,\nring-2.ts\n#EXT-X-ENDLIST\n");
        for (int i = 0; i < 3; ++i)
            write(QStringLiteral("live/ring-%1.ts").arg(i), QByteArray("ring") + QByteArray::number(i));
        write("vod/index.m3u8", "#EXTM3U\n");
        write("secret.txt", "no");
    }
    // A failed ASSERT here returns only from this helper, and SetUp goes on writing the remaining
    // files.
    void write(const QString& name, const QByteArray& body) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    // Removed together with its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(DemoStreamFiles, SegmentsComeFromTheRingAndNothingOutsideTheFolder) {
    const MediaStreams streams(dir.path());
    ASSERT_TRUE(streams.available());

    // At 7000 ms and 2000 ms per segment, 7000 / 2000 rounds down to media sequence 3.
    const Reply live = streams.answer(QStringLiteral("/live/index.m3u8"), 7000);
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(live.contentType, "application/vnd.apple.mpegurl");
    EXPECT_NE(live.body.find("#EXT-X-MEDIA-SEQUENCE:3\n"), std::string::npos) << live.body;

    // Segment 7 in a ring of three is ring-1.ts (7 mod 3 = 1). The answer names the file by its
    // canonical path and carries no bytes.
    const Reply segment = streams.answer(QStringLiteral("/live/seg-7.ts"), 0);
    EXPECT_EQ(segment.status, 200);
    EXPECT_EQ(QString::fromStdString(segment.filePath), QDir(dir.path()).canonicalPath() + "/live/ring-1.ts");
    EXPECT_EQ(segment.contentType, "video/mp2t");
    EXPECT_EQ(streams.answer(QStringLiteral("/vod/index.m3u8"), 0).status, 200);

    // Each of these answers 404: the ring's own playlist, a non-numeric segment, ".." written
    // plain or percent-encoded, a file outside the stream folders, a missing VOD playlist, the
    // hevc folder without an index, and unknown names at the top level.
    for (const char* path :
         {"/live/ring.m3u8", "/live/seg-x.ts", "/vod/../secret.txt", "/vod/..%2Fsecret.txt", "/secret.txt",
          "/vod/missing.m3u8", "/hevc/index.m3u8", "/missing.m3u8", "/plain.ts", "/radio.mp3"})
        EXPECT_EQ(streams.answer(QString::fromLatin1(path), 0).status, 404) << path;
}

TEST(DemoStreams, WithoutMediaEveryAddressAnswers404) {
    // A media folder that does not exist leaves the streams unavailable; constructing them still
    // works.
    const MediaStreams none(QStringLiteral("/nonexistent/media"));
    EXPECT_FALSE(none.available());
    EXPECT_EQ(none.answer(QStringLiteral("/live/index.m3u8"), 0).status, 404);
}

} // namespace
} // namespace lumaro::webservice
