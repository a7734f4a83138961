/*
 * processTree finds the tree by reading the children file of every thread of every process found
 * so far. treeMemory then reads each process's maps for its address ranges and reads the matching
 * 8-byte pagemap entries. It puts the frame number of each present page into one set, so a frame
 * that several processes share counts once. treeMaps searches the same maps files for a byte
 * string. Nothing is cached, and each call reads /proc afresh.
 */
#pragma once

// The memory of a process and all its descendants, each physical page counted once however many of the
// tree's processes map it (from /proc/PID/pagemap; page frame numbers need root, 0 otherwise).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace lumaro::bench {

inline std::vector<qint64> processTree(qint64 root) {
    std::vector<qint64> pids{root};
    // The loop uses an index rather than a range because pids grows inside it, and a push_back
    // would invalidate iterators; it ends when a pass adds no one.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const QString taskDir = QStringLiteral("/proc/%1/task").arg(pids[i]);
        for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(taskDir + u'/' + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            // Any empty or non-numeric piece parses to 0 and is dropped by the test for a positive
            // pid.
            for (const QByteArray& p : children.readAll().split(' '))
                if (const qint64 pid = p.trimmed().toLongLong(); pid > 0)
                    pids.push_back(pid);
        }
    }
    return pids;
}

struct TreeMemory {
    int processes = 0;
    qint64 uniqueKb = 0;
};

inline TreeMemory treeMemory(qint64 root) {
    const long page = ::sysconf(_SC_PAGESIZE);
    constexpr std::uint64_t kPresent = 1ull << 63;
    constexpr std::uint64_t kPfnMask = (1ull << 55) - 1;
    std::unordered_set<std::uint64_t> frames;
    const std::vector<qint64> pids = processTree(root);
    for (qint64 pid : pids) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
        if (!maps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            continue;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 2 || f[1].startsWith("---") || line.endsWith("[vsyscall]"))
                continue;
            const QList<QByteArray> range = f[0].split('-');
            if (range.size() != 2)
                continue;
            const std::uint64_t a = range[0].toULongLong(nullptr, 16);
            const std::uint64_t b = range[1].toULongLong(nullptr, 16);
            // There is one 8-byte entry per page, indexed by address over page size: with
            // 4096-byte pages, address 0x10000 is page 16, at offset 128.
            if (!pagemap.seek(qint64(a / std::uint64_t(page) * 8)))
                continue;
            const QByteArray data = pagemap.read(qint64((b - a) / std::uint64_t(page) * 8));
            for (qsizetype i = 0; i + 8 <= data.size(); i += 8) {
                std::uint64_t e;
                std::memcpy(&e, data.constData() + i, 8);
                // Bit 63 marks a present page and the low 55 bits hold its frame. With frames
                // hidden, every present page inserts 0, so the set holds at most one entry.
                if (e & kPresent)
                    frames.insert(e & kPfnMask);
            }
        }
    }
    return {int(pids.size()), qint64(frames.size()) * (page / 1024)};
}

// Whether any process of the tree maps a file whose path contains part (e.g. a library's name).
inline bool treeMaps(qint64 root, const QByteArray& part) {
    for (qint64 pid : processTree(root)) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part))
            return true;
    }
    return false;
}

} // namespace lumaro::bench
