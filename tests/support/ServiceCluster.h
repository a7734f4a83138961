#pragma once

#include "support/ServiceProcess.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace lumaro::test {

// Redis, several service instances sharing their sessions through it, and nginx in front of them with the
// configuration from deploy/nginx, all on free loopback ports in a temporary folder.
class ServiceCluster {
public:
    ServiceCluster();
    ~ServiceCluster();
    ServiceCluster(const ServiceCluster&) = delete;
    ServiceCluster& operator=(const ServiceCluster&) = delete;

    // The path of redis-server or nginx; empty when it is not installed.
    static QString findTool(const QString& name);

    bool startRedis();
    // An instance using the Redis store; extra options are appended.
    bool startInstance(const QStringList& options = {});
    // nginx in front of every instance started so far.
    bool startNginx();

    int redisPort() const { return m_redisPort; }
    int proxyPort() const { return m_proxyPort; }
    ServiceProcess& instance(int i) { return *m_instances.at(std::size_t(i)); }
    int instanceCount() const { return int(m_instances.size()); }
    const QString& error() const { return m_error; }

private:
    bool fail(const QString& message);

    QTemporaryDir m_dir;
    QProcess m_redis;
    QProcess m_nginx;
    std::vector<std::unique_ptr<ServiceProcess>> m_instances;
    int m_redisPort = 0;
    int m_proxyPort = 0;
    QString m_error;
};

} // namespace lumaro::test
