/*
 * Serves the broadcast demo streams under MediaStreams::kPrefix from a media folder. route
 * resolves the folder once into a shared Folder, and the handler it returns strips the prefix and
 * passes the rest to answer. answer serves fixed files, a computed HD live playlist, ring segments
 * and header-guarded live streams, or returns nullopt so that the next route is tried. The
 * Folder's clock starts when route is called and is the time base for both the HD playlist and the
 * guarded live stream.
 */
#include "BroadcastStreams.h"

#include "DemoCatalogue.h"
#include "MediaStreams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <memory>

namespace lumaro::webservice {

namespace {

// Plain-text reply; a newline is appended to text.
Reply status(int code, const char* text) {
    Reply r;
    r.status = code;
    r.setContent(std::string(text) + '\n', "text/plain; charset=utf-8");
    return r;
}

// Counts ring-0.ts, ring-1.ts and so on up to the first missing number. With ring-0, ring-1 and
// ring-3 present the count is 2, so ring-3 is never served.
int countRing(const QString& folder) {
    int count = 0;
    while (QFileInfo::exists(folder + QStringLiteral("/ring-%1.ts").arg(count)))
        ++count;
    return count;
}

// State shared by every call of one route's handler. root is canonical, and it is empty when no
// usable folder was given; hdRing then stays 0 and live stays null.
struct Folder {
    QString root;
    QByteArray playlist;
    int hdRing = 0;
    std::unique_ptr<MediaStreams> live;
    QElapsedTimer clock;
};

Reply fileReply(const Folder& f, const QString& relative, const char* type) {
    const QFileInfo info(f.root + u'/' + relative);
    // Comparing the canonical path with root plus a slash keeps symbolic links and ".." from
    // reaching files outside the folder. A missing file or a directory also gets 404.
    if (!info.isFile() || !info.canonicalFilePath().startsWith(f.root + u'/'))
        return status(404, "not found");
    Reply r;
    r.setHeader("Access-Control-Allow-Origin", "*");
    r.filePath = info.canonicalFilePath().toStdString();
    r.contentType = type;
    return r;
}

std::optional<Reply> answer(const Folder& f, const Request& request, const QString& path) {
    if (path == u"/demo.m3u") {
        Reply r;
        r.setContent(f.playlist.toStdString(), "audio/x-mpegurl; charset=utf-8");
        return r;
    }
    if (path == u"/mp2.ts" || path == u"/twolang.ts")
        return fileReply(f, path.mid(1), "video/mp2t");
    static const QRegularExpression ac3(QStringLiteral("^/ac3/([A-Za-z0-9_-]{1,40}\\.(m3u8|ts))$"));
    if (const auto m = ac3.match(path); m.hasMatch())
        return fileReply(f, QStringLiteral("ac3/") + m.captured(1),
                         m.captured(2) == u"ts" ? "video/mp2t" : "application/vnd.apple.mpegurl");
    if (path == u"/hd/index.m3u8") {
        if (f.hdRing == 0)
            return status(404, "not found");
        Reply r;
        r.setHeader("Cache-Control", "no-cache");
        r.setContent(MediaStreams::livePlaylist(f.clock.elapsed(), f.hdRing, 2000).toStdString(),
                     "application/vnd.apple.mpegurl");
        return r;
    }
    static const QRegularExpression hdSegment(QStringLiteral("^/hd/seg-(\\d{1,12})\\.ts$"));
    // Segment numbers grow without bound and wrap onto the ring: with three ring files, seg-7.ts
    // is ring-1.ts. The hdRing check keeps the modulo off zero.
    if (const auto m = hdSegment.match(path); m.hasMatch() && f.hdRing > 0)
        return fileReply(f, QStringLiteral("hd/ring-%1.ts").arg(m.captured(1).toLongLong() % f.hdRing),
                         "video/mp2t");
    static const QRegularExpression guarded(QStringLiteral("^/guarded/(agent|referer)(/.*)$"));
    if (const auto m = guarded.match(path); m.hasMatch()) {
        const bool agent = m.captured(1) == u"agent";
        const std::string sent = request.header(agent ? "User-Agent" : "Referer");
        // The header must equal the constant exactly, or the answer is 403, even when there is no
        // live stream.
        if (sent != (agent ? BroadcastStreams::kDemoAgent : BroadcastStreams::kDemoReferer))
            return status(403, "forbidden");
        if (!f.live)
            return status(404, "not found");
        // The rest of the path after agent or referer is answered as if it had been asked for
        // under /live, on the same clock.
        return f.live->answer(QStringLiteral("/live") + m.captured(2), f.clock.elapsed());
    }
    return std::nullopt;
}

} // namespace

// Each guarded channel carries the header it needs in an EXTVLCOPT line before its address. The
// UDP entry is added only for a positive port.
QByteArray BroadcastStreams::demoPlaylist(int port, int udpDemoPort) {
    const QString host = QStringLiteral("http://") +
                         DemoCatalogue::hostWithPort(QStringLiteral("stream2.lumaro.localhost"), port) +
                         QLatin1String(MediaStreams::kPrefix);
    QString text = QStringLiteral("#EXTM3U\n");
    text += QStringLiteral("#EXTINF:-1 group-title=\"TV - Streams\",Demo Nur mit Kennung\n"
                           "#EXTVLCOPT:http-user-agent=%1\n%2/guarded/agent/index.m3u8\n")
                .arg(QLatin1String(kDemoAgent), host);
    text += QStringLiteral("#EXTINF:-1 group-title=\"TV - Streams\",Demo Nur mit Referer\n"
                           "#EXTVLCOPT:http-referrer=%1\n%2/guarded/referer/index.m3u8\n")
                .arg(QLatin1String(kDemoReferer), host);
    if (udpDemoPort > 0)
        text += QStringLiteral("#EXTINF:-1 group-title=\"TV - Streams\",Demo UDP\nudp://@127.0.0.1:%1\n")
                    .arg(udpDemoPort);
    return text.toUtf8();
}

RouteHandler BroadcastStreams::route(const QString& folder, int port, int udpDemoPort) {
    auto f = std::make_shared<Folder>();
    f->playlist = demoPlaylist(port, udpDemoPort);
    // An empty folder, or one whose canonical path cannot be found, leaves root empty. The handler
    // then passes every request on, the playlist included.
    f->root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (!f->root.isEmpty()) {
        f->hdRing = countRing(f->root + QStringLiteral("/hd"));
        f->live = std::make_unique<MediaStreams>(f->root);
    }
    f->clock.start();
    return [f](const Request& request) -> std::optional<Reply> {
        const QString path = QString::fromStdString(request.path);
        const QLatin1String prefix(MediaStreams::kPrefix);
        // Only paths that go on with a slash after the prefix are taken. The remainder keeps its
        // leading slash, as answer expects.
        if (f->root.isEmpty() || !path.startsWith(prefix + u'/'))
            return std::nullopt;
        return answer(*f, request, path.mid(prefix.size()));
    };
}

} // namespace lumaro::webservice
