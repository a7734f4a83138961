#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumaro::test {

// A receiver as a test stands it in: ffmpeg sends an MPEG-TS file in real time, over and over, to a UDP port
// on this machine until the sender is destroyed.
class UdpSender {
public:
    UdpSender(const QString& tsFile, int port) {
        m_process.start(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-re"), QStringLiteral("-stream_loop"), QStringLiteral("-1"),
                         QStringLiteral("-i"), tsFile, QStringLiteral("-c"), QStringLiteral("copy"),
                         QStringLiteral("-f"), QStringLiteral("mpegts"),
                         QStringLiteral("udp://127.0.0.1:%1?pkt_size=1316").arg(port)});
    }
    ~UdpSender() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // True once ffmpeg runs (waits up to five seconds).
    bool started() { return m_process.waitForStarted(5000); }

private:
    QProcess m_process;
};

} // namespace lumaro::test
