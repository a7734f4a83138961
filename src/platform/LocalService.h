#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace lumaro {

// Starts the web service installed beside the program when the program uses the built-in local service
// and nothing answers there, and stops it again when destroyed. A service configured elsewhere is left
// alone.
class LocalServiceStarter {
public:
    struct Config {
        QString scriptsUrl, appHost;               // in effect (environment applied)
        QString builtInScriptsUrl, builtInAppHost; // as built
        QString programDir;                        // folder holding lumaro-webservice
        int startTimeoutMs = 10000;
    };
    enum class Result { NotNeeded, AlreadyRunning, Started, Failed };

    LocalServiceStarter();
    ~LocalServiceStarter();
    LocalServiceStarter(const LocalServiceStarter&) = delete;
    LocalServiceStarter& operator=(const LocalServiceStarter&) = delete;

    // The settings of the build and the environment, the folder of the running program.
    static Config configFromBuild(const QString& programDir);
    // True when the addresses in effect are the built-in ones and name this machine.
    static bool isLocalDefault(const Config& config);
    // The service's data folder for an installed program (share/lumaro/webservice beside lib/lumaro);
    // empty when there is none (a build tree: the service finds its data itself).
    static QString installedDataDir(const QString& programDir);

    Result ensureRunning(const Config& config);
    // Why Failed: a short English text for the log.
    QString errorText() const { return m_error; }
    bool running() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

// True when something accepts a TCP connection on host:port within timeoutMs.
bool tcpPortAnswers(const QString& host, int port, int timeoutMs);

} // namespace lumaro
