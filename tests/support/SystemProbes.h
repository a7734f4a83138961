#pragma once

// Small questions to the system that tests and benchmarks ask: a free port, a process's resident
// memory, the number of a process that has ended.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaro::test {

// A loopback port that nothing listens on right now; 0 when none could be found.
inline int freeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A "kB" line of a process's status file (e.g. "VmRSS:", "VmHWM:") in KiB, of this process for pid 0;
// 0 when it cannot be read.
inline long procStatusKb(const char* key, qint64 pid = 0) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name(key);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').first().toLong();
    return 0;
}

// The resident memory of a process in KiB, of this one for pid 0.
inline long residentKb(qint64 pid = 0) {
    return procStatusKb("VmRSS:", pid);
}

// The number of a child process that has ended and been reaped: no process has it.
inline pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace lumaro::test
