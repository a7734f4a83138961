/*
 * Starts the bundled web service as a child process when the scripts address in effect is the
 * unchanged built-in loopback one and nothing answers there yet. ensureRunning checks this with
 * isLocalDefault and probes the port with tcpPortAnswers. It then launches lumaro-webservice with
 * the port, a bind address and an optional data folder, and polls the port until it answers or the
 * start timeout runs out. The starter owns the QProcess it starts and stops it in its destructor;
 * m_error gives the reason for the last Failed.
 */
#include "platform/LocalService.h"

#include "BuildConfig.h"
#include "settings/BuildSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumaro {

namespace {

// An empty string when the generated table has no entry of that name.
QString builtIn(const char* name) {
    for (const auto& e : generated::kBuildSettings)
        if (qstrcmp(e.name, name) == 0)
            return QString::fromUtf8(reinterpret_cast<const char*>(e.value));
    return {};
}

// An IPv4 address in dotted form, or "localhost" as 127.0.0.1.
bool parseIPv4(const QString& host, in_addr* out) {
    // Only "localhost" is mapped, so any other host name fails inet_pton and counts as neither
    // loopback nor probeable.
    const QString h = host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                          ? QStringLiteral("127.0.0.1")
                          : host;
    return ::inet_pton(AF_INET, h.toLatin1().constData(), out) == 1;
}

bool isLoopback(const QString& host) {
    in_addr a{};
    return parseIPv4(host, &a) && (ntohl(a.s_addr) >> 24) == 127;
}

QString normalisedBase(QString url) {
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

} // namespace

bool tcpPortAnswers(const QString& host, int port, int timeoutMs) {
    in_addr address{};
    if (!parseIPv4(host, &address) || port <= 0 || port > 65535)
        return false;
    // A non-blocking socket makes connect return EINPROGRESS, so poll bounds the wait instead of
    // the kernel's own connect time-out.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr = address;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // Being writable only means the attempt ended; SO_ERROR tells a connection from a
            // refusal.
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

LocalServiceStarter::LocalServiceStarter() = default;

LocalServiceStarter::~LocalServiceStarter() {
    // Asks the service to stop, waits up to 3 s, and only then kills it and waits up to 1 s more.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

LocalServiceStarter::Config LocalServiceStarter::configFromBuild(const QString& programDir) {
    Config c;
    c.scriptsUrl = BuildSettings::scriptsUrl();
    c.appHost = BuildSettings::appHost();
    c.builtInScriptsUrl = builtIn("SCRIPTS_URL");
    c.builtInAppHost = builtIn("APP_HOST");
    c.programDir = programDir;
    return c;
}

bool LocalServiceStarter::isLocalDefault(const Config& c) {
    if (normalisedBase(c.scriptsUrl) != normalisedBase(c.builtInScriptsUrl) || c.appHost != c.builtInAppHost)
        return false;
    const QUrl url(c.scriptsUrl);
    // QUrl::port() is -1 when the address has no port, so such an address is never the local
    // default.
    return url.scheme() == u"http" && isLoopback(url.host()) && url.port() > 0;
}

QString LocalServiceStarter::installedDataDir(const QString& programDir) {
    const QString dir = QDir::cleanPath(programDir + QStringLiteral("/../../share/lumaro/webservice"));
    return QFileInfo::exists(dir + QStringLiteral("/catalogue.json")) ? dir : QString();
}

bool LocalServiceStarter::running() const {
    return m_process && m_process->state() == QProcess::Running;
}

LocalServiceStarter::Result LocalServiceStarter::ensureRunning(const Config& c) {
    m_error.clear();
    if (!isLocalDefault(c))
        return Result::NotNeeded;
    const QUrl url(c.scriptsUrl);
    const QString host = url.host();
    const int port = url.port();
    // A service that already answers is used but not owned, so this starter's destructor leaves it
    // running.
    if (tcpPortAnswers(host, port, 500))
        return Result::AlreadyRunning;
    const QString binary = c.programDir + QStringLiteral("/lumaro-webservice");
    if (!QFileInfo(binary).isExecutable()) {
        m_error = QStringLiteral("%1 is missing").arg(binary);
        return Result::Failed;
    }
    QStringList args{QStringLiteral("--port"), QString::number(port)};
    in_addr bindAddress{};
    // "localhost" also passes isLocalDefault but is not dotted, so it gets no --bind argument.
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &bindAddress) == 1)
        args << QStringLiteral("--bind") << host;
    const QString data = installedDataDir(c.programDir);
    if (!data.isEmpty())
        args << QStringLiteral("--data") << data;
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(binary);
    m_process->setArguments(args);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(c.startTimeoutMs)) {
        m_error = QStringLiteral("%1 could not be started").arg(binary);
        // The process is dropped on failure, so running() reports false afterwards.
        m_process.reset();
        return Result::Failed;
    }
    // Ready once the port answers; the process ending first is a failure (e.g. the port was taken).
    QDeadlineTimer deadline(c.startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            m_error =
                QStringLiteral("lumaro-webservice ended at start (exit code %1)").arg(m_process->exitCode());
            m_process.reset();
            return Result::Failed;
        }
        if (tcpPortAnswers(host, port, 200))
            return Result::Started;
        // Serves as a 50 ms pause that returns early if the process ends, which the next pass of
        // the loop then reports.
        m_process->waitForFinished(50);
    }
    m_error = QStringLiteral("lumaro-webservice did not answer on port %1").arg(port);
    // A service that never answered is killed rather than left running without an owner.
    m_process->kill();
    m_process->waitForFinished(1000);
    m_process.reset();
    return Result::Failed;
}

} // namespace lumaro
