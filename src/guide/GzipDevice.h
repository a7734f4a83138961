#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

namespace lumaro {

// Reads a gzip (or zlib) stream from another device as its plain bytes, a piece at a time, so a large
// compressed document is never in memory as a whole. Concatenated gzip members are read one after the
// other. Broken or truncated data ends the stream with errorString() set; at most maxOutput bytes are
// produced (a guard against compression bombs), beyond that the stream ends with an error.
class GzipDevice : public QIODevice {
public:
    explicit GzipDevice(QIODevice* source, qint64 maxOutput = 4LL * 1024 * 1024 * 1024);
    ~GzipDevice() override;

    bool isSequential() const override { return true; }
    bool open(OpenMode mode) override;
    void close() override;
    bool atEnd() const override;
    // True when the stream ended because the data was broken or too large.
    bool failed() const { return m_failed; }

    // True when bytes begin like a gzip stream (1f 8b).
    static bool looksGzip(const QByteArray& head);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct State;
    QIODevice* m_source;
    std::unique_ptr<State> m_state;
    QByteArray m_input;
    qint64 m_produced = 0;
    qint64 m_maxOutput;
    bool m_finished = false;
    bool m_failed = false;
};

// Opens a guide file for reading as plain text: gzip data (by its first bytes) through a GzipDevice, other
// files as they are. The returned device is open, or null with the reason in *error.
std::unique_ptr<QIODevice> openMaybeGzip(const QString& path, QString* error);

} // namespace lumaro
