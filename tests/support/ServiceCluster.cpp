/*
 * Runs a local cluster on loopback: a redis-server as session store, service instances that share
 * it, and nginx in front of them as the proxy, with logs, temp paths and configuration in m_dir.
 * Redis must start first, since each instance is given its port; the instances come next, the
 * first one choosing the proxy port that all of them name as their public address; nginx comes
 * last, because its upstream list is built from the instances' ports. Each step returns false on
 * failure and leaves the message in m_error through fail.
 */
#include "support/ServiceCluster.h"
#include "support/SystemProbes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <string_view>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumaro::test {

namespace {

// Asks the process to end and kills it only when it has not finished within 5 s; a process not
// running returns at once.
void terminate(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// True once something accepts connections on the port (and, for Redis, answers PING).
bool waitForPort(int port, bool redis, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // A fresh socket for each try, closed whatever the outcome.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (ok && redis) {
            // A one-second receive timeout, so a redis that accepts but never answers costs one
            // try rather than the whole wait; MSG_NOSIGNAL keeps a closed peer from raising
            // SIGPIPE, and the buffer keeps its last byte zero so the string_view ends inside it.
            timeval tv{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[16] = {};
            ok = ::send(fd, "PING\r\n", 6, MSG_NOSIGNAL) == 6 && ::recv(fd, buf, sizeof buf - 1, 0) > 0 &&
                 std::string_view(buf).substr(0, 5) == "+PONG";
        }
        ::close(fd);
        if (ok)
            return true;
        ::usleep(50'000); // nothing tells when another program starts to listen: the port is tried again
    }
    return false;
}

} // namespace

ServiceCluster::ServiceCluster() = default;

// Stops in the reverse order of starting: the proxy, then the instances by destroying them, then
// the store they use.
ServiceCluster::~ServiceCluster() {
    terminate(m_nginx);
    m_instances.clear();
    terminate(m_redis);
}

// PATH first, then the sbin folders, which a non-root PATH often lacks.
QString ServiceCluster::findTool(const QString& name) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
}

bool ServiceCluster::fail(const QString& message) {
    m_error = message;
    return false;
}

bool ServiceCluster::startRedis() {
    const QString redis = findTool(QStringLiteral("redis-server"));
    if (redis.isEmpty())
        return fail(QStringLiteral("redis-server is not installed"));
    m_redisPort = freeLocalPort();
    m_redis.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_redis.setStandardOutputFile(m_dir.filePath(QStringLiteral("redis.log")));
    // An empty --save and --appendonly no keep redis from writing data to disk; it stays in the
    // foreground so that QProcess owns it.
    m_redis.start(redis, {QStringLiteral("--port"), QString::number(m_redisPort), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--save"), QString(),
                          QStringLiteral("--appendonly"), QStringLiteral("no"), QStringLiteral("--dir"),
                          m_dir.path(), QStringLiteral("--daemonize"), QStringLiteral("no")});
    if (!m_redis.waitForStarted(5000) || !waitForPort(m_redisPort, true, 10000))
        return fail(QStringLiteral("redis-server did not start"));
    return true;
}

bool ServiceCluster::startInstance(const QStringList& options) {
    QStringList args{QStringLiteral("--session-store"),
                     QStringLiteral("redis://127.0.0.1:%1").arg(m_redisPort),
                     QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")};
    // Chosen once, so that every instance names the same public address.
    if (m_proxyPort == 0)
        m_proxyPort = freeLocalPort(); // the instances name the proxy as their public address
    args << QStringLiteral("--public-url") << QStringLiteral("http://127.0.0.1:%1/").arg(m_proxyPort);
    // The instance stays in m_instances even when it did not start; its error becomes the
    // cluster's.
    m_instances.push_back(std::make_unique<ServiceProcess>(args + options));
    if (!m_instances.back()->started())
        return fail(m_instances.back()->error());
    return true;
}

bool ServiceCluster::startNginx() {
    const QString nginx = findTool(QStringLiteral("nginx"));
    if (nginx.isEmpty())
        return fail(QStringLiteral("nginx is not installed"));
    QFile site(QStringLiteral(LUMARO_DEPLOY_DIR "/nginx/lumaro.conf"));
    if (!site.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read ") + site.fileName());
    QString conf = QString::fromUtf8(site.readAll());
    // The shipped site names two instances on 47811 and 47812 and listens on port 80.
    QString servers;
    for (const auto& instance : m_instances)
        servers +=
            QStringLiteral("    server 127.0.0.1:%1 max_fails=1 fail_timeout=10s;\n").arg(instance->port());
    // The replaced block runs from the first server line to the end of the line naming 47812; with
    // instances on ports 5001 and 5002 it becomes two server lines with those ports.
    const qsizetype first = conf.indexOf(QStringLiteral("    server 127.0.0.1:47811"));
    const qsizetype last = conf.indexOf(u'\n', conf.indexOf(QStringLiteral("    server 127.0.0.1:47812")));
    if (first < 0 || last < 0)
        return fail(QStringLiteral("deploy/nginx/lumaro.conf: upstream servers not found"));
    conf.replace(first, last + 1 - first, servers);
    // nginx then listens only on the loopback proxy port, and the IPv6 listen line is dropped.
    conf.replace(QStringLiteral("listen 80;"), QStringLiteral("listen 127.0.0.1:%1;").arg(m_proxyPort));
    conf.replace(QStringLiteral("listen [::]:80;"), QString());

    const QString dir = m_dir.path();
    // Temp folders inside m_dir, so nginx writes nowhere else.
    for (const char* sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
        QDir(dir).mkpath(QString::fromLatin1(sub));
    QString main =
        QStringLiteral("daemon off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n")
            .arg(dir);
    // Run as root, nginx would otherwise switch its workers to its default user, which may not
    // reach m_dir.
    if (::geteuid() == 0)
        main += QStringLiteral("user root root;\n");
    main += QStringLiteral("events { worker_connections 4096; }\nhttp {\n  access_log off;\n"
                           "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
                           "  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n"
                           "  scgi_temp_path %1/scgi;\n")
                .arg(dir);
    main += conf + QStringLiteral("\n}\n");
    QFile out(dir + QStringLiteral("/nginx.conf"));
    if (!out.open(QIODevice::WriteOnly) || out.write(main.toUtf8()) < 0)
        return fail(QStringLiteral("cannot write the nginx configuration"));
    // Closed so the configuration is flushed before nginx reads it.
    out.close();
    m_nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    // -e names the error log before the configuration is read, so startup errors land in it too;
    // its text goes into the failure message.
    m_nginx.start(nginx, {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                          QStringLiteral("-c"), out.fileName()});
    if (!m_nginx.waitForStarted(5000) || !waitForPort(m_proxyPort, false, 10000)) {
        QFile log(dir + QStringLiteral("/error.log"));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("nginx did not start: ") + QString::fromUtf8(log.readAll()));
    }
    return true;
}

} // namespace lumaro::test
