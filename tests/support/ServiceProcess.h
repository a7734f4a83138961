#pragma once

#include <QProcess>
#include <QStringList>

namespace lumaro::test {

// The project's web service, started on a free port for one test.
class ServiceProcess {
public:
    explicit ServiceProcess(const QStringList& options = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool started() const { return m_port > 0; }
    const QString& error() const { return m_error; }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    void stop();
    // Ends the process at once (SIGKILL), as a crash would.
    void kill();

private:
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// Points the program's build settings (scripts server, application host and the markers that carry its
// port) at a running service.
void useService(const ServiceProcess& service);

} // namespace lumaro::test
