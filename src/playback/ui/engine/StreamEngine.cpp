/*
 * Drives one libmpv player for the stream player. The constructor creates and configures it,
 * observes a set of properties, and turns the library's wakeup callback into a queued onWakeup()
 * on this object's thread, which drains the event queue into handle(). play() and retry() start a
 * load through applyRequest(), which resets the per-load state and raises m_loadSerial. handle()
 * then uses log lines, command replies, file ends and property changes to update state, announce
 * playing(), or report one failure kind through fail(). A 20-second timer fails a load that has
 * shown neither a frame nor, without video, sound. Without a handle, play() reports a codec
 * failure and the setters do nothing.
 */
#include "playback/ui/engine/StreamEngine.h"

#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVariant>

#include <mpv/client.h>

#include <clocale>

namespace lumaro {

namespace {

// Reply ids given to mpv_observe_property. A property-change event carries its id in
// reply_userdata, and handle() switches on that id. Starting at 1 keeps them apart from 0, the
// reply id of commands sent without one.
enum Observed : quint64 {
    kTimePos = 1,
    kAudioFormat,
    kPause,
    kCacheState,
    kTrackList,
    kVolume,
    kMute,
    kSeekable,
};

// Replies to the requests' loads carry this bit and the request's serial.
constexpr quint64 kLoadReply = quint64(1) << 63;

// Nothing plays after this long: the stream does not answer.
constexpr int kStartTimeoutMs = 20000;

// Converts recursively into Qt types, so the result no longer points into the node. For example,
// an array of two maps becomes a QVariantList of two QVariantMaps. Formats not listed give an
// invalid QVariant.
QVariant nodeToVariant(const mpv_node& n) {
    switch (n.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(n.u.string);
    case MPV_FORMAT_FLAG:
        return bool(n.u.flag);
    case MPV_FORMAT_INT64:
        return qlonglong(n.u.int64);
    case MPV_FORMAT_DOUBLE:
        return n.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < n.u.list->num; ++i)
            list << nodeToVariant(n.u.list->values[i]);
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < n.u.list->num; ++i)
            map.insert(QString::fromUtf8(n.u.list->keys[i]), nodeToVariant(n.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// The UTF-8 copy lives until the call returns; the result code is ignored.
void setOption(mpv_handle* mpv, const char* name, const QString& value) {
    mpv_set_option_string(mpv, name, value.toUtf8().constData());
}

// A string list as one node, so that commas inside values stay values.
void setStringList(mpv_handle* mpv, const char* name, const QStringList& values) {
    // Holds the UTF-8 copies for the whole function, because the nodes below only point into them.
    QList<QByteArray> bytes;
    for (const QString& v : values)
        bytes << v.toUtf8();
    std::vector<mpv_node> items(std::size_t(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        items[std::size_t(i)].format = MPV_FORMAT_STRING;
        items[std::size_t(i)].u.string = const_cast<char*>(bytes[i].constData());
    }
    // The list and node live on the stack, so the value must be taken over during
    // mpv_set_property.
    mpv_node_list list{};
    list.num = int(items.size());
    list.values = items.data();
    mpv_node node{};
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    // Set as a node and not as a joined string, so a value such as "a,b" stays one element.
    mpv_set_property(mpv, name, MPV_FORMAT_NODE, &node);
}

// A missing property gives null; that becomes an empty string, and the null is passed to mpv_free.
QString stringProperty(mpv_handle* mpv, const char* name) {
    char* value = mpv_get_property_string(mpv, name);
    const QString text = QString::fromUtf8(value);
    mpv_free(value);
    return text;
}

// Builds a null-terminated argv that points into args, which stay alive until the call returns.
// The command runs asynchronously; `reply` is the id its COMMAND_REPLY event will carry.
void command(mpv_handle* mpv, std::initializer_list<QByteArray> args, quint64 reply = 0) {
    std::vector<const char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    mpv_command_async(mpv, reply, argv.data());
}

} // namespace

// None, and any value not listed, gives an empty name.
QString streamFailureName(StreamFailure failure) {
    switch (failure) {
    case StreamFailure::HttpError:
        return QStringLiteral("httpError");
    case StreamFailure::NetworkError:
        return QStringLiteral("networkError");
    case StreamFailure::Codec:
        return QStringLiteral("codec");
    case StreamFailure::Ended:
        return QStringLiteral("ended");
    case StreamFailure::Timeout:
        return QStringLiteral("timeout");
    case StreamFailure::None:
        break;
    }
    return {};
}

StreamEngine::StreamEngine(QObject* parent) : QObject(parent) {
    // Registration lets StreamFailure travel through queued signal connections.
    qRegisterMetaType<lumaro::StreamFailure>();
    // The engine parses numbers with the C library and refuses to start under another numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    // As the first engine call, this also loads the library. If that fails, the forwarder returns
    // nullptr and the engine stays without a handle.
    m_mpv = mpv_create();
    if (!m_mpv)
        return;
    static const struct {
        const char* name;
        const char* value;
    } options[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        // Its built-in scripts (statistics, console, profiles) answer only its own key bindings, which
        // are off: no script threads.
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"vo", "libmpv"},
        {"hwdec", "auto-safe"},
        {"idle", "yes"},
        {"keep-open", "no"},
        {"audio-client-name", "lumaro"},
        {"sub-auto", "no"},
        // Timeshift: keep buffering while paused, at most 30 minutes and a memory cap; older data goes.
        {"cache", "yes"},
        {"cache-secs", "1800"},
        {"demuxer-seekable-cache", "yes"},
        {"demuxer-max-bytes", "64MiB"},
        {"demuxer-max-back-bytes", "32MiB"},
        {"cache-pause", "yes"},
        {"network-timeout", "15"},
        {"stream-lavf-o", "reconnect=1,reconnect_streamed=1,reconnect_delay_max=4"},
    };
    // Options must be set before mpv_initialize; a rejected option is ignored.
    for (const auto& o : options)
        mpv_set_option_string(m_mpv, o.name, o.value);
    // Tests and machines without sound name another output ("null").
    if (const QByteArray ao = qgetenv("LUMARO_AUDIO_OUTPUT"); !ao.isEmpty())
        mpv_set_option_string(m_mpv, "ao", ao.constData());
    // On failure the handle is destroyed and m_mpv stays null, which every public setter checks.
    // Neither the observers nor the start timer are then created.
    if (mpv_initialize(m_mpv) < 0) {
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    // Warnings and errors arrive as log events. handle() scans them for the HTTP status, decoder
    // failures and recorder errors.
    mpv_request_log_messages(m_mpv, "warn");
    // The format chosen for each property fixes what p->data points to in handle(): a double for
    // time-pos, an int flag for pause and seekable, and a node for the cache state and track list.
    mpv_observe_property(m_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kAudioFormat, "audio-params/format", MPV_FORMAT_STRING);
    mpv_observe_property(m_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kCacheState, "demuxer-cache-state", MPV_FORMAT_NODE);
    mpv_observe_property(m_mpv, kTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(m_mpv, kSeekable, "seekable", MPV_FORMAT_FLAG);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    // Fires only for a load that is still active, not yet announced and not already failed.
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_active && !m_announced && !m_failed)
            fail(StreamFailure::Timeout);
    });
    QPointer<StreamEngine> self(this);
    // The callback runs on a libmpv thread, so it only queues onWakeup(); all events are handled
    // on this object's thread.
    mpv_set_wakeup_callback(
        m_mpv,
        [](void* data) {
            auto* engine = static_cast<StreamEngine*>(data);
            QMetaObject::invokeMethod(engine, &StreamEngine::onWakeup, Qt::QueuedConnection);
        },
        this);
}

StreamEngine::~StreamEngine() {
    if (m_mpv) {
        // The callback is cleared first, so no wakeup is queued for an object being destroyed.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }
}

void StreamEngine::setAudioOutput(const QString& name) {
    if (m_mpv)
        setOption(m_mpv, "ao", name);
}

void StreamEngine::setPreferredLanguages(const QStringList& audio, const QStringList& subtitles) {
    if (!m_mpv)
        return;
    setStringList(m_mpv, "alang", audio);
    setStringList(m_mpv, "slang", subtitles);
}

// Reached only from play(), after m_mpv has been checked. The request's headers are set before
// loadfile, so this load uses them.
void StreamEngine::applyRequest(const StreamRequest& request) {
    const EngineRequest e = engineRequestFor(request);
    setOption(m_mpv, "user-agent", e.userAgent);
    setOption(m_mpv, "referrer", e.referrer);
    setStringList(m_mpv, "http-header-fields", e.headers);
    m_active = true;
    m_announced = false;
    m_failed = false;
    m_live = false;
    m_timePos = 0;
    m_cacheEnd = m_cacheStart = m_seekableEnd = 0;
    m_lastHttpStatus = 0;
    m_sawDecoderFailure = false;
    // The new serial invalidates replies and delayed end decisions that still belong to earlier
    // loads.
    ++m_loadSerial;
    // Known from the load's reply; ends of earlier files still queued are not this one's.
    m_fileId = kFileUnknown;
    m_timeout->start(kStartTimeoutMs);
    // The reply id joins bit 63 with the serial; serial 3 gives 0x8000000000000003. handle()
    // compares it exactly, so a late reply to serial 2 is ignored.
    command(m_mpv, {"loadfile", e.address.toUtf8(), "replace"}, kLoadReply | m_loadSerial);
    emit stateChanged();
}

void StreamEngine::play(const StreamRequest& request) {
    // The failure is queued, so it arrives after play() returns, as a real failure would.
    if (!m_mpv) {
        // No media library in this installation: nothing can be decoded.
        QMetaObject::invokeMethod(
            this, [this] { emit failed(StreamFailure::Codec, 0); }, Qt::QueuedConnection);
        return;
    }
    // Ends any recording of the previous stream.
    setRecordFile({});
    m_request = request;
    if (m_paused)
        setPaused(false);
    applyRequest(request);
}

// Replays the last request; does nothing if none has been played yet.
void StreamEngine::retry() {
    if (m_mpv && !m_request.address.isEmpty())
        play(m_request);
}

void StreamEngine::stop() {
    if (!m_mpv)
        return;
    setRecordFile({});
    // m_active is cleared before "stop" is sent, so the end of the file that follows is ignored
    // and the start timer is stopped.
    m_active = false;
    m_timeout->stop();
    command(m_mpv, {"stop"});
    emit stateChanged();
}

void StreamEngine::setPaused(bool paused) {
    if (!m_mpv)
        return;
    int flag = paused ? 1 : 0;
    // m_paused is also kept in step through the observed pause property.
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
    m_paused = paused;
    emit stateChanged();
}

void StreamEngine::seekBy(double seconds) {
    if (!m_mpv || !m_active)
        return;
    // Example: timePos 100, seekableEnd 110, +30 gives min(130, 109.5) = 109.5, an absolute seek.
    // At timePos 109.8 the target of 109.5 is not ahead, so nothing happens.
    if (m_live && seconds > 0) {
        // Forward never beyond the edge of what has arrived.
        const double target = qMin(m_timePos + seconds, m_seekableEnd - 0.5);
        if (target <= m_timePos)
            return;
        command(m_mpv, {"seek", QByteArray::number(target, 'f', 3), "absolute"});
        return;
    }
    command(m_mpv, {"seek", QByteArray::number(seconds, 'f', 3), "relative"});
}

void StreamEngine::goLive() {
    if (!m_mpv || !m_active || !m_live)
        return;
    if (m_paused)
        setPaused(false);
    // An edge of 0.5 s or less, as before any cache state has arrived, seeks nowhere.
    if (m_seekableEnd > 0.5)
        command(m_mpv, {"seek", QByteArray::number(m_seekableEnd - 0.5, 'f', 3), "absolute"});
}

bool StreamEngine::behindLive() const {
    // Example: edge 120, position 110 gives 10 > 8, so it is behind.
    return m_live && m_seekableEnd - m_timePos > 8.0;
}

void StreamEngine::setVolume(int percent) {
    if (!m_mpv)
        return;
    // 150 becomes 100 and -5 becomes 0.
    m_volume = qBound(0, percent, 100);
    double v = m_volume;
    mpv_set_property(m_mpv, "volume", MPV_FORMAT_DOUBLE, &v);
    emit stateChanged();
}

void StreamEngine::setMuted(bool muted) {
    if (!m_mpv)
        return;
    m_muted = muted;
    int flag = muted ? 1 : 0;
    mpv_set_property(m_mpv, "mute", MPV_FORMAT_FLAG, &flag);
    emit stateChanged();
}

void StreamEngine::selectTrack(const QString& type, qint64 id) {
    if (!m_mpv)
        return;
    // "audio" maps to aid, "sub" to sid, and any other type to vid. An id of zero or less sets
    // "no", so ("sub", 0) turns subtitles off.
    const QByteArray name = type == u"audio" ? "aid" : type == u"sub" ? "sid" : "vid";
    const QByteArray value = id > 0 ? QByteArray::number(id) : QByteArray("no");
    mpv_set_property_string(m_mpv, name.constData(), value.constData());
}

void StreamEngine::setRecordFile(const QString& path) {
    // Setting the same path again does nothing and emits nothing; an empty path ends recording.
    if (!m_mpv || path == m_recordFile)
        return;
    m_recordFile = path;
    setOption(m_mpv, "stream-record", path);
    emit stateChanged();
}

void StreamEngine::framePresented() {
    // Announces playing once per load, because applyRequest() resets m_announced. It is also
    // called from handle() for streams without video.
    if (m_active && !m_announced && !m_failed) {
        m_announced = true;
        m_timeout->stop();
        emit playing();
    }
}

QString StreamEngine::audioFormat() const {
    return m_mpv ? stringProperty(m_mpv, "audio-params/format") : QString();
}

QString StreamEngine::audioCodec() const {
    return m_mpv ? stringProperty(m_mpv, "audio-codec-name") : QString();
}

QSize StreamEngine::videoSize() const {
    int64_t w = 0, h = 0;
    // Both dimensions must be readable, else the size is empty (no video yet).
    if (!m_mpv || mpv_get_property(m_mpv, "video-params/w", MPV_FORMAT_INT64, &w) < 0 ||
        mpv_get_property(m_mpv, "video-params/h", MPV_FORMAT_INT64, &h) < 0)
        return {};
    return QSize(int(w), int(h));
}

std::optional<bool> StreamEngine::seekable() const {
    int flag = 0;
    // Unreadable, as with no file loaded, gives nullopt.
    if (mpv_get_property(m_mpv, "seekable", MPV_FORMAT_FLAG, &flag) < 0)
        return std::nullopt;
    return flag != 0;
}

bool StreamEngine::hasVideoTrack() const {
    const QString vid = m_mpv ? stringProperty(m_mpv, "vid") : QString();
    // Empty or "no" means no video track is selected.
    return !vid.isEmpty() && vid != u"no";
}

QVariant StreamEngine::property(const QString& name) const {
    if (!m_mpv)
        return {};
    mpv_node node;
    if (mpv_get_property(m_mpv, name.toUtf8().constData(), MPV_FORMAT_NODE, &node) < 0)
        return {};
    const QVariant v = nodeToVariant(node);
    // nodeToVariant copied everything, so the node's contents can be freed.
    mpv_free_node_contents(&node);
    return v;
}

void StreamEngine::fail(StreamFailure failure, int status) {
    // Once per load: m_failed is reset only by applyRequest().
    if (m_failed)
        return;
    m_failed = true;
    m_timeout->stop();
    setRecordFile({});
    if (m_mpv)
        command(m_mpv, {"stop"});
    emit failed(failure, status);
}

void StreamEngine::onWakeup() {
    // One wakeup may stand for many events. The queue is polled with timeout 0 until it answers
    // MPV_EVENT_NONE.
    while (m_mpv) {
        mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handle(*event);
    }
}

void StreamEngine::handle(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* msg = static_cast<const mpv_event_log_message*>(event.data);
        const QString text = QString::fromUtf8(msg->text);
        if (qEnvironmentVariableIsSet("LUMARO_ENGINE_LOG"))
            qInfo("engine %s: %s: %s", msg->level, msg->prefix, qPrintable(text.trimmed()));
        // The last match wins; "HTTP error 404" leaves 404.
        static const QRegularExpression http(QStringLiteral("HTTP error (\\d{3})"));
        if (const auto m = http.match(text); m.hasMatch())
            m_lastHttpStatus = m.captured(1).toInt();
        if (text.contains(QLatin1String("Failed to initialize a decoder")) ||
            text.contains(QLatin1String("Could not open codec")))
            m_sawDecoderFailure = true;
        // The recorder warns at its start; only its errors end a recording.
        if (!m_recordFile.isEmpty() && msg->log_level <= MPV_LOG_LEVEL_ERROR &&
            (QString::fromUtf8(msg->prefix) == u"recorder" ||
             text.contains(QLatin1String("stream-record")))) {
            // The path is copied first, because setRecordFile() overwrites m_recordFile.
            const QString path = m_recordFile;
            setRecordFile({});
            emit recordingFailed(path);
        }
        break;
    }
    case MPV_EVENT_COMMAND_REPLY:
        // Only the reply to the current load is used; a failed command leaves no id, so kAnyFile
        // is used.
        if (event.reply_userdata == (kLoadReply | m_loadSerial)) {
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            const QVariant id =
                event.error < 0
                    ? QVariant()
                    : nodeToVariant(reply->result).toMap().value(QStringLiteral("playlist_entry_id"));
            // Without an id every end counts, as before the engine reported them.
            m_fileId = id.isValid() ? id.toLongLong() : kAnyFile;
        }
        break;
    case MPV_EVENT_FILE_LOADED:
        // A stream that cannot be seeked has no end to go to: live TV, radio, a receiver.
        m_live = !seekable().value_or(false);
        emit stateChanged();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // Without a picture the first sound counts.
        if (!hasVideoTrack())
            framePresented();
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (qEnvironmentVariableIsSet("LUMARO_ENGINE_LOG"))
            qInfo("engine end-file: reason %d error %d", int(end->reason), end->error);
        // Ignored when no load is active, when the entry id is known and differs (a queued end of
        // an earlier file), or when the end was caused by stop, quit or a redirect.
        if (!m_active || (m_fileId != kAnyFile && end->playlist_entry_id != m_fileId) ||
            end->reason == MPV_END_FILE_REASON_STOP || end->reason == MPV_END_FILE_REASON_QUIT ||
            end->reason == MPV_END_FILE_REASON_REDIRECT)
            break;
        // The log line with the server's status may come after the end of the file: decide a moment later.
        const bool nothingToPlay = end->error == MPV_ERROR_NOTHING_TO_PLAY;
        // If another load starts within 150 ms, the changed serial drops this decision.
        const quint64 serial = m_loadSerial;
        QTimer::singleShot(150, this, [this, serial, nothingToPlay] {
            if (serial != m_loadSerial)
                return;
            // Checked in order. Once playing, any end counts as Ended. Before that, a status of
            // 400 or more gives HttpError with that status, nothing to play or a decoder failure
            // gives Codec, and anything else gives NetworkError. Example: never announced with a
            // logged 403 gives HttpError 403.
            if (m_announced)
                fail(StreamFailure::Ended);
            else if (m_lastHttpStatus >= 400)
                fail(StreamFailure::HttpError, m_lastHttpStatus);
            else if (nothingToPlay || m_sawDecoderFailure)
                fail(StreamFailure::Codec);
            else
                fail(StreamFailure::NetworkError);
        });
        // Cleared at once, so later ends are ignored and the start timer can no longer fail the
        // load.
        m_active = false;
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(event.data);
        const bool none = p->format == MPV_FORMAT_NONE;
        switch (event.reply_userdata) {
        case kTimePos:
            // Becomes 0 while the position is unavailable.
            m_timePos = none ? 0 : *static_cast<double*>(p->data);
            break;
        case kAudioFormat:
            // Reported values may be stale (see audioFormat()); the report only says to look.
            if (!audioFormat().isEmpty() && !hasVideoTrack())
                framePresented();
            break;
        case kPause:
            if (!none)
                m_paused = *static_cast<int*>(p->data) != 0;
            break;
        case kCacheState: {
            if (none)
                break;
            const QVariantMap state = nodeToVariant(*static_cast<mpv_node*>(p->data)).toMap();
            m_cacheEnd = state.value(QStringLiteral("cache-end")).toDouble();
            // A stream that cannot be seeked itself is seeked only within these ranges of the cache.
            const QVariantList ranges = state.value(QStringLiteral("seekable-ranges")).toList();
            // Without any ranges, the previous values stay (0 after a new load).
            if (!ranges.isEmpty()) {
                m_cacheStart = ranges.first().toMap().value(QStringLiteral("start")).toDouble();
                m_seekableEnd = ranges.last().toMap().value(QStringLiteral("end")).toDouble();
            }
            break;
        }
        case kTrackList: {
            // Rebuilt on each change. An unavailable list leaves it empty and still emits
            // tracksChanged.
            m_tracks.clear();
            if (!none) {
                const QVariantList list = nodeToVariant(*static_cast<mpv_node*>(p->data)).toList();
                for (const QVariant& item : list) {
                    const QVariantMap t = item.toMap();
                    StreamTrack track;
                    track.id = t.value(QStringLiteral("id")).toLongLong();
                    track.type = t.value(QStringLiteral("type")).toString();
                    track.language = t.value(QStringLiteral("lang")).toString();
                    track.title = t.value(QStringLiteral("title")).toString();
                    track.selected = t.value(QStringLiteral("selected")).toBool();
                    m_tracks << track;
                }
            }
            emit tracksChanged();
            break;
        }
        case kSeekable:
            // Reported values may be stale: read it again.
            if (const auto s = seekable(); s && m_active)
                m_live = !*s;
            break;
        default:
            break;
        }
        // Every observed change emits stateChanged, time-pos updates included.
        emit stateChanged();
        break;
    }
    default:
        break;
    }
}

} // namespace lumaro
