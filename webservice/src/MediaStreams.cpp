/*
 * Serves the demo media below the streams prefix from one canonical folder. The constructor reads
 * the live ring playlist to learn how many ring segments exist and their average length. answer()
 * maps each path to a file, a generated live playlist or an endless MP3 stream. route() shares one
 * instance and a clock started at creation, so live playlists and segments are computed from
 * elapsed time alone, with segment k served as ring file k modulo the ring size.
 */
#include "MediaStreams.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <cstring>
#include <memory>

#ifndef LUMARO_WEBSERVICE_MEDIA_DIR
#define LUMARO_WEBSERVICE_MEDIA_DIR ""
#endif

namespace lumaro::webservice {

namespace {

// Suffixes are matched in table order, and names with no listed suffix get the generic binary
// type.
std::string typeOf(const QString& name) {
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

Reply notFound() {
    Reply r;
    r.status = 404;
    r.setContent("not found\n", "text/plain; charset=utf-8");
    return r;
}

// A file sent over and over at `bytesPerSecond`, after a first burst of four seconds, like a radio
// station; it ends when the listener goes. Paced by the transport's timers: ahead of time, it asks to be
// called again when the next piece is due instead of waiting.
std::function<StreamStep(std::string&)> endlessFile(const QString& path, int bytesPerSecond) {
    struct State {
        QFile file;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        qint64 sent = 0;
    };
    auto state = std::make_shared<State>();
    state->file.setFileName(path);
    return [state, bytesPerSecond](std::string& out) {
        if (!state->file.isOpen() && !state->file.open(QIODevice::ReadOnly))
            return StreamStep::failed();
        using namespace std::chrono;
        const qint64 elapsedMs = duration_cast<milliseconds>(steady_clock::now() - state->start).count();
        // This is how many bytes may have gone out by now, counting a four-second head start; at
        // 16000 B/s and 1000 ms it is 16000*5000/1000 = 80000.
        const qint64 allowed = qint64(bytesPerSecond) * (4000 + elapsedMs) / 1000;
        constexpr qint64 kPiece = 4096;
        if (allowed - state->sent < kPiece) {
            // Ahead of time: come back when a piece is due.
            const qint64 dueMs = (state->sent + kPiece) * 1000 / bytesPerSecond - 4000 - elapsedMs;
            return StreamStep::more(int(qBound(qint64(10), dueMs, qint64(1000))));
        }
        // At most 16 KiB goes out per call, so a large backlog is sent over several steps.
        const qint64 size = qMin<qint64>(16 * 1024, allowed - state->sent);
        QByteArray piece = state->file.read(size);
        // At the end of the file it rewinds and loops, and an empty file fails instead of looping
        // without output.
        if (piece.isEmpty()) {
            state->file.seek(0);
            piece = state->file.read(size);
            if (piece.isEmpty())
                return StreamStep::failed();
        }
        state->sent += piece.size();
        out.assign(piece.constData(), std::size_t(piece.size()));
        return StreamStep::more();
    };
}

} // namespace

QString defaultMediaDir() {
    return QString::fromUtf8(LUMARO_WEBSERVICE_MEDIA_DIR);
}

MediaStreams::MediaStreams(const QString& folder) {
    // The canonical path makes the later prefix check compare resolved paths; a missing folder
    // gives an empty path and leaves the object unavailable.
    const QString canonical = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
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
        // Takes the text after the colon up to the first comma, so "#EXTINF:2.000," adds 2.0.
        total += line.mid(8).split(',').value(0).toDouble();
        ++count;
    }
    // A single missing ring file keeps the ring size at 0, and then every path answers 404.
    for (int i = 0; i < count; ++i)
        if (!QFileInfo::exists(m_folder + QStringLiteral("/live/ring-%1.ts").arg(i)))
            return;
    if (count > 0 && total > 0) {
        m_ringSize = count;
        // This is the average segment length rounded to whole milliseconds, at least 500; five
        // entries totalling 10.0 s give 2000.
        m_segmentMs = qMax(500, int(total * 1000.0 / count + 0.5));
    }
}

QByteArray MediaStreams::livePlaylist(qint64 elapsedMs, int ringSize, int segmentMs) {
    // This is the index of the oldest listed segment; at 7300 ms with 2000 ms segments, first is
    // 3.
    const qint64 first = qMax<qint64>(0, elapsedMs) / segmentMs;
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n";
    out += "#EXT-X-TARGETDURATION:" + QByteArray::number((segmentMs + 999) / 1000) + '\n';
    out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + '\n';
    // Counts the ring starts before first, matching the markers the loop emits; with a ring of 4
    // and first 9 the count is 2.
    out += "#EXT-X-DISCONTINUITY-SEQUENCE:" + QByteArray::number(first / ringSize) + '\n';
    const QByteArray duration = QByteArray::number(segmentMs / 1000.0, 'f', 3);
    // The playlist never gets an end tag, so players keep reloading it as the window slides.
    for (qint64 k = first; k < first + kWindow; ++k) {
        if (k != first && k % ringSize == 0)
            out += "#EXT-X-DISCONTINUITY\n";
        out += "#EXTINF:" + duration + ",\nseg-" + QByteArray::number(k) + ".ts\n";
    }
    return out;
}

Reply MediaStreams::answer(const QString& path, qint64 elapsedMs) const {
    if (!available())
        return notFound();
    Reply r;
    // Players on other sites' pages may read the demo streams too.
    r.setHeader("Access-Control-Allow-Origin", "*");
    auto file = [&](const QString& relative) {
        const QFileInfo info(m_folder + u'/' + relative);
        // Rejects anything that is not a regular file, and anything whose resolved path, for
        // example through a symbolic link, lies outside the folder.
        if (!info.isFile() || !info.canonicalFilePath().startsWith(m_folder + u'/'))
            return notFound();
        r.filePath = info.canonicalFilePath().toStdString();
        r.contentType = typeOf(relative);
        return r;
    };
    if (path == u"/live/index.m3u8" || path == u"/live/channel") {
        r.setHeader("Cache-Control", "no-cache");
        const QByteArray list = livePlaylist(elapsedMs, m_ringSize, m_segmentMs);
        r.setContent(list.toStdString(), typeOf(QStringLiteral(".m3u8")));
        return r;
    }
    static const QRegularExpression liveSegment(QStringLiteral("^/live/seg-(\\d{1,12})\\.ts$"));
    if (const auto m = liveSegment.match(path); m.hasMatch())
        return file(QStringLiteral("live/ring-%1.ts").arg(m.captured(1).toLongLong() % m_ringSize));
    if (path == u"/plain.ts")
        return file(QStringLiteral("plain.ts"));
    if (path == u"/radio.mp3") {
        const QString mp3 = m_folder + QStringLiteral("/radio.mp3");
        if (!QFileInfo(mp3).isFile())
            return notFound();
        r.setHeader("Cache-Control", "no-store");
        r.contentType = typeOf(mp3);
        r.stream = endlessFile(mp3, 128000 / 8);
        return r;
    }
    // The files of the on-demand streams, by name only.
    static const QRegularExpression member(
        QStringLiteral("^/(vod|hevc|dash)/([A-Za-z0-9_-]{1,40}\\.(m3u8|ts|m4s|mp4|mpd))$"));
    // The name pattern allows no slash or extra dot, so only files directly inside the three
    // folders can match.
    if (const auto m = member.match(path); m.hasMatch())
        return file(m.captured(1) + u'/' + m.captured(2));
    return notFound();
}

RouteHandler MediaStreams::route(const QString& folder) {
    auto streams = std::make_shared<MediaStreams>(folder);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [streams, clock](const Request& request) -> std::optional<Reply> {
        const QString path = QString::fromStdString(request.path);
        // Other paths get no answer here and are left to other routes; the trailing slash keeps
        // paths like "/streamsX" out.
        if (!path.startsWith(QLatin1String(kPrefix) + u'/'))
            return std::nullopt;
        // Strips the prefix, so "/streams/plain.ts" is answered as "/plain.ts".
        return streams->answer(path.mid(int(std::strlen(kPrefix))), clock->elapsed());
    };
}

} // namespace lumaro::webservice
