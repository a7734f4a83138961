#include "MediaStreams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lumaro::webservice {

namespace {

QByteArray typeOf(const QString& name) {
    static const struct {
        const char* suffix;
        const char* type;
    } types[] = {{".m3u8", "application/vnd.apple.mpegurl"},
                 {".ts", "video/mp2t"},
                 {".m4s", "video/iso.segment"},
                 {".mp4", "video/mp4"},
                 {".mpd", "application/dash+xml"},
                 {".mp3", "audio/mpeg"}};
    for (const auto& t : types)
        if (name.endsWith(QLatin1String(t.suffix)))
            return t.type;
    return "application/octet-stream";
}

} // namespace

MediaStreams::MediaStreams(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return;
    m_folder = canonical;
    // The ring is as long as the on-demand playlist ffmpeg wrote for it.
    QFile ring(m_folder + QStringLiteral("/live/ring.m3u8"));
    if (!ring.open(QIODevice::ReadOnly))
        return;
    int count = 0;
    double total = 0;
    for (const QByteArray& line : ring.readAll().split('\n')) {
        if (!line.startsWith("#EXTINF:"))
            continue;
        total += line.mid(8).split(',').value(0).toDouble();
        ++count;
    }
    for (int i = 0; i < count; ++i)
        if (!QFileInfo::exists(m_folder + QStringLiteral("/live/ring-%1.ts").arg(i)))
            return;
    if (count > 0 && total > 0) {
        m_ringSize = count;
        m_segmentMs = qMax(500, int(total * 1000.0 / count + 0.5));
    }
}

QByteArray MediaStreams::livePlaylist(qint64 elapsedMs, int ringSize, int segmentMs) {
    const qint64 first = qMax<qint64>(0, elapsedMs) / segmentMs;
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n";
    out += "#EXT-X-TARGETDURATION:" + QByteArray::number((segmentMs + 999) / 1000) + '\n';
    out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + '\n';
    out += "#EXT-X-DISCONTINUITY-SEQUENCE:" + QByteArray::number(first / ringSize) + '\n';
    const QByteArray duration = QByteArray::number(segmentMs / 1000.0, 'f', 3);
    for (qint64 k = first; k < first + kWindow; ++k) {
        if (k != first && k % ringSize == 0)
            out += "#EXT-X-DISCONTINUITY\n";
        out += "#EXTINF:" + duration + ",\nseg-" + QByteArray::number(k) + ".ts\n";
    }
    return out;
}

MediaStreams::Answer MediaStreams::answer(const QString& path, qint64 elapsedMs) const {
    Answer a;
    if (!available())
        return a;
    auto file = [&](const QString& relative) {
        const QFileInfo info(m_folder + u'/' + relative);
        if (!info.isFile() || !info.canonicalFilePath().startsWith(m_folder + u'/'))
            return;
        a.status = 200;
        a.file = info.canonicalFilePath();
        a.type = typeOf(relative);
    };
    if (path == u"/live/index.m3u8" || path == u"/live/channel") {
        a.status = 200;
        a.type = typeOf(QStringLiteral(".m3u8"));
        a.body = livePlaylist(elapsedMs, m_ringSize, m_segmentMs);
        return a;
    }
    static const QRegularExpression liveSegment(QStringLiteral("^/live/seg-(\\d{1,12})\\.ts$"));
    if (const auto m = liveSegment.match(path); m.hasMatch()) {
        file(QStringLiteral("live/ring-%1.ts").arg(m.captured(1).toLongLong() % m_ringSize));
        return a;
    }
    if (path == u"/plain.ts") {
        file(QStringLiteral("plain.ts"));
        return a;
    }
    if (path == u"/radio.mp3") {
        file(QStringLiteral("radio.mp3"));
        a.endless = a.status == 200;
        a.bytesPerSecond = 128000 / 8;
        return a;
    }
    // The files of the on-demand streams, by name only.
    static const QRegularExpression member(
        QStringLiteral("^/(vod|hevc|dash)/([A-Za-z0-9_-]{1,40}\\.(m3u8|ts|m4s|mp4|mpd))$"));
    if (const auto m = member.match(path); m.hasMatch())
        file(m.captured(1) + u'/' + m.captured(2));
    return a;
}

} // namespace lumaro::webservice
