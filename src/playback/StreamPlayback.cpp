#include "playback/StreamPlayback.h"

#include <QJsonDocument>
#include <QUrl>

namespace lumaro {

StreamFormat streamFormatOf(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return StreamFormat::None;
    const QString path = url.path(QUrl::FullyDecoded).toLower();
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return StreamFormat::None;
    const QStringView ending = QStringView(path).mid(dot + 1);
    static const struct {
        const char16_t* ending;
        StreamFormat format;
    } table[] = {{u"m3u8", StreamFormat::Hls},  {u"m3u", StreamFormat::Hls},   {u"mpd", StreamFormat::Dash},
                 {u"ts", StreamFormat::MpegTs}, {u"mp4", StreamFormat::Video}, {u"webm", StreamFormat::Video},
                 {u"mp3", StreamFormat::Audio}, {u"aac", StreamFormat::Audio}, {u"ogg", StreamFormat::Audio},
                 {u"opus", StreamFormat::Audio}};
    for (const auto& row : table)
        if (ending == QStringView(row.ending))
            return row.format;
    return StreamFormat::None;
}

bool playsAsStream(const QString& address, PlayerKind kind) {
    switch (kind) {
    case PlayerKind::Page:
        return false;
    case PlayerKind::Stream: {
        const QUrl url(address.trimmed(), QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
    }
    case PlayerKind::Auto:
        break;
    }
    return streamFormatOf(address) != StreamFormat::None;
}

StreamFormat playerFormatFor(const QString& address) {
    const StreamFormat f = streamFormatOf(address);
    return f == StreamFormat::None ? StreamFormat::Hls : f;
}

QString streamFormatName(StreamFormat format) {
    switch (format) {
    case StreamFormat::Hls:
        return QStringLiteral("hls");
    case StreamFormat::MpegTs:
        return QStringLiteral("mpegts");
    case StreamFormat::Dash:
        return QStringLiteral("dash");
    case StreamFormat::Video:
        return QStringLiteral("video");
    case StreamFormat::Audio:
        return QStringLiteral("audio");
    case StreamFormat::None:
        break;
    }
    return {};
}

EntryPlayback entryPlaybackOf(const StationList& list, int ident) {
    EntryPlayback e;
    if (ident <= 0)
        return e;
    for (const REntries& r : list) {
        if (int(r.Ident) != ident)
            continue;
        if (r.Player == std::uint8_t(PlayerKind::Stream) || r.Player == std::uint8_t(PlayerKind::Page))
            e.player = PlayerKind(r.Player);
        e.refreshSeconds = r.RefreshSek;
        break;
    }
    return e;
}

QString playerPageMarkup(const QString& templ, const PlayerPageConfig& config) {
    QJsonObject o;
    o.insert(QStringLiteral("source"), config.source);
    o.insert(QStringLiteral("format"), streamFormatName(config.format));
    o.insert(QStringLiteral("volume"), qBound(0, config.volume.percent, 100) / 100.0);
    o.insert(QStringLiteral("muted"), config.volume.muted);
    o.insert(QStringLiteral("token"), config.token);
    o.insert(QStringLiteral("texts"), config.texts);
    QString json = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    // Inside a script element "<" may start "</script>" or "<!--": JSON lets it be written as \u003c.
    json.replace(u'<', QLatin1String("\\u003c"));
    json.replace(u'>', QLatin1String("\\u003e"));
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    QString out = templ;
    out.replace(QLatin1String("/*LUMARO_CONFIG*/"), json);
    return out;
}

PlayerMessage parsePlayerMessage(const QString& message, const QString& token) {
    const QString head = QLatin1String(kPlayerMessagePrefix) + token + u' ';
    if (token.isEmpty() || !message.startsWith(head))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(message.mid(head.size()).toUtf8());
    if (!doc.isObject())
        return {};
    PlayerMessage m;
    m.data = doc.object();
    m.event = m.data.value(QStringLiteral("event")).toString();
    return m;
}

} // namespace lumaro
