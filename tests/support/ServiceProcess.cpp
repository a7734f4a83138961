/*
 * Starts the web service binary as a child process and learns the port it listens on from the
 * first line it prints. It stops the process with stop, kill or on destruction, and useService
 * points the build settings at it. The constructor either sets m_port, which makes started() true,
 * or leaves it 0 and fills m_error.
 */
#include "support/ServiceProcess.h"

#include "catalogue/Classification.h"
#include "settings/BuildSettings.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace lumaro::test {

// Port 0 lets the service choose a free port, so the real one is known only from its output.
// Standard error is forwarded to the test's own, which leaves standard output to carry just that
// first line.
ServiceProcess::ServiceProcess(const QStringList& options) {
    m_process.setProgram(QStringLiteral(LUMARO_WEBSERVICE_BINARY));
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + options);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start ") + m_process.program() + QStringLiteral(": ") +
                  m_process.errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // Polls in 100 ms steps for up to 15 s and stops early if the process exits. If no whole line
    // arrives, readLine gets whatever is there, possibly nothing, and the match below fails.
    while (!m_process.canReadLine() && timer.elapsed() < 15000 && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    static const QRegularExpression listening(
        QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
    const auto match = listening.match(line);
    if (!match.hasMatch()) {
        m_error = QStringLiteral("unexpected first line: \"%1\"").arg(line);
        stop();
        return;
    }
    m_port = match.captured(1).toInt();
}

ServiceProcess::~ServiceProcess() {
    stop();
}

void ServiceProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process is asked to end first and is killed only if it has not finished after 5 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ServiceProcess::kill() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void useService(const ServiceProcess& service) {
    qputenv("LUMARO_SCRIPTS_URL", service.baseUrl().toUtf8());
    qputenv("LUMARO_APP_HOST", service.hostPort().toUtf8());
    BuildSettings::reload();
    resetClassificationMarkers();
}

} // namespace lumaro::test
