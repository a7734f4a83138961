/*
 * Adapts zlib's inflate to QIODevice, so that a compressed source is read as plain bytes, a piece
 * at a time. open resets the zlib state and the counters. readData pulls up to 64 KiB of
 * compressed input at a time into m_input, inflates it into the caller's buffer and moves on to
 * the next member when one ends. close releases the zlib state. m_finished and m_failed record how
 * the stream ended, and every later read then gives 0 or -1. openMaybeGzip returns either the
 * plain file or a wrapper that owns it, chosen by the file's first two bytes.
 */
#include "guide/GzipDevice.h"

#include <QFile>

#include <zlib.h>

namespace lumaro {

// Kept behind a pointer so the header needs no zlib; initialised tells close whether inflateEnd is
// still owed.
struct GzipDevice::State {
    z_stream stream{};
    bool initialised = false;
};

GzipDevice::GzipDevice(QIODevice* source, qint64 maxOutput)
    : m_source(source), m_state(std::make_unique<State>()), m_maxOutput(maxOutput) {}

GzipDevice::~GzipDevice() {
    close();
}

bool GzipDevice::looksGzip(const QByteArray& head) {
    return head.size() >= 2 && quint8(head[0]) == 0x1f && quint8(head[1]) == 0x8b;
}

bool GzipDevice::open(OpenMode mode) {
    // Masking with ReadWrite rejects write-only and read-write opening; only plain reading is
    // supported.
    if ((mode & ReadWrite) != ReadOnly || !m_source || !m_source->isReadable())
        return false;
    // A fresh z_stream, so reopening starts with zeroed zlib counters and pointers.
    m_state->stream = z_stream{};
    // 15 + 32: a gzip or zlib header, detected from the data.
    if (inflateInit2(&m_state->stream, 15 + 32) != Z_OK)
        return false;
    m_state->initialised = true;
    m_finished = false;
    m_failed = false;
    m_produced = 0;
    m_input.clear();
    // Unbuffered makes every read go straight to readData, so QIODevice keeps no second copy of
    // the output.
    return QIODevice::open(mode | Unbuffered);
}

void GzipDevice::close() {
    if (m_state && m_state->initialised) {
        inflateEnd(&m_state->stream);
        m_state->initialised = false;
    }
    if (isOpen())
        QIODevice::close();
}

bool GzipDevice::atEnd() const {
    return m_finished;
}

qint64 GzipDevice::readData(char* data, qint64 maxSize) {
    // Once ended, a failure answers -1 on every later read and a clean end answers 0.
    if (m_finished)
        return m_failed ? -1 : 0;
    if (maxSize <= 0)
        return 0;
    z_stream& z = m_state->stream;
    qint64 written = 0;
    // inflate can consume input, such as header bytes, without producing output; returning 0 then
    // would look like the end, so the loop runs until at least one byte is written.
    while (written == 0 && !m_finished) {
        if (z.avail_in == 0) {
            // z.next_in points into m_input, so m_input must stay unchanged until avail_in reaches
            // 0.
            m_input = m_source->read(64 * 1024);
            if (m_input.isEmpty()) {
                if (!m_source->atEnd() && m_source->waitForReadyRead(30000))
                    continue;
                // The data ended inside a member.
                m_finished = true;
                m_failed = true;
                setErrorString(QStringLiteral("the compressed data ends early"));
                break;
            }
            z.next_in = reinterpret_cast<Bytef*>(m_input.data());
            z.avail_in = uInt(m_input.size());
        }
        // Each inflate call gets at most 1 MiB, so the count fits avail_out; a 5 MiB request is
        // filled in several passes.
        const qint64 room = std::min<qint64>(maxSize - written, 1 << 20);
        z.next_out = reinterpret_cast<Bytef*>(data + written);
        z.avail_out = uInt(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        written += room - z.avail_out;
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after the end is not read.
            if (z.avail_in == 0) {
                // peek leaves the bytes in the source; when they are 1f 8b another member follows
                // and inflation goes on.
                const QByteArray more = m_source->peek(2);
                if (!looksGzip(more)) {
                    m_finished = true;
                    break;
                }
            } else if (z.avail_in < 2 || quint8(z.next_in[0]) != 0x1f || quint8(z.next_in[1]) != 0x8b) {
                m_finished = true;
                break;
            }
            // The reset keeps the settings from open, so the next member's header is detected like
            // the first.
            inflateReset(&z);
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            m_finished = true;
            m_failed = true;
            setErrorString(QStringLiteral("the compressed data is broken (%1)")
                               .arg(QString::fromLatin1(z.msg ? z.msg : "inflate error")));
            break;
        }
        // m_produced counts across all members and reads, so the limit covers the whole stream.
        m_produced += room - z.avail_out;
        if (m_produced > m_maxOutput) {
            m_finished = true;
            m_failed = true;
            setErrorString(
                QStringLiteral("the compressed data unpacks to more than %1 bytes").arg(m_maxOutput));
            break;
        }
    }
    return written;
}

namespace {

// A file device that also owns the gzip reader on top of it.
class OwningGzip : public GzipDevice {
public:
    // file.get() is taken before the move, and the QFile itself never moves, so the base's source
    // pointer stays valid for m_file's lifetime.
    explicit OwningGzip(std::unique_ptr<QFile> file) : GzipDevice(file.get()), m_file(std::move(file)) {}
    // Closing here, while m_file still exists, ends the reader before the QFile is destroyed.
    ~OwningGzip() override { close(); }

private:
    std::unique_ptr<QFile> m_file;
};

} // namespace

std::unique_ptr<QIODevice> openMaybeGzip(const QString& path, QString* error) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file->errorString());
        return nullptr;
    }
    // peek does not consume, so a plain file is returned positioned at its start.
    if (!GzipDevice::looksGzip(file->peek(2)))
        return file;
    auto gz = std::make_unique<OwningGzip>(std::move(file));
    if (!gz->open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: the compressed data cannot be read").arg(path);
        return nullptr;
    }
    return gz;
}

} // namespace lumaro
