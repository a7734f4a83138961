/*
 * Replaces a file in one step and cleans up what interrupted saves leave behind. SaveFile keeps
 * one QTemporaryFile beside the target, named by tempTemplateFor: open creates it, write and
 * device fill it, and commit syncs it, gives it permissions and renames it over the target.
 * cancelWriting or the destructor deletes an uncommitted file. removeStaleTempFiles finds names
 * built by the same template and judges each one by the pid written into it.
 */
#include "common/SaveFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro {

namespace {

// One day in seconds. A leftover older than this goes even if a process with its pid runs, so a
// pid now used by an unrelated process does not keep it.
constexpr qint64 kStaleAgeSecs = 24 * 60 * 60;

// Zero, negative values and values beyond the positive pid_t range never count as running. kill
// with signal 0 only tests whether the process exists; EPERM means it exists under another user,
// so that also counts as running.
bool processRuns(qint64 pid) {
    if (pid <= 0 || pid > 0x7fffffff)
        return false;
    if (pid == qint64(::getpid()))
        return true;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Files and symbolic links, links to folders included, are removed as single entries and never
// followed. Real folders are deleted with their contents only when the current user owns them.
bool removeEntry(const QFileInfo& info) {
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(info.absoluteFilePath());
    if (info.ownerId() != ::getuid())
        return false;
    return QDir(info.absoluteFilePath()).removeRecursively();
}

} // namespace

// For "/data/notes.txt" in process 4321 this gives "/data/notes.txt.lumaro-tmp-4321-XXXXXX";
// QTemporaryFile replaces the six X with random characters.
QString tempTemplateFor(const QString& finalPath) {
    return finalPath + QLatin1String(kTempMarker) + QString::number(QCoreApplication::applicationPid()) +
           QStringLiteral("-XXXXXX");
}

SaveFile::SaveFile(QString finalPath) : m_finalPath(std::move(finalPath)) {}

SaveFile::~SaveFile() {
    cancelWriting();
}

// Each call replaces any earlier temporary file. On failure m_file stays empty, so write and
// commit report failure and device must not be called.
bool SaveFile::open() {
    m_file = std::make_unique<QTemporaryFile>(tempTemplateFor(m_finalPath));
    if (!m_file->open()) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    return true;
}

QFileDevice& SaveFile::device() {
    return *m_file;
}

qint64 SaveFile::write(const char* data, qint64 size) {
    if (!m_file)
        return -1;
    const qint64 n = m_file->write(data, size);
    if (n != size)
        m_error = m_file->errorString();
    return n;
}

bool SaveFile::flush() {
    if (!m_file || !m_file->flush()) {
        if (m_file)
            m_error = m_file->errorString();
        return false;
    }
    return true;
}

// The data is flushed and fsynced before the rename, so the target name never points at contents
// still held only in memory. A new target gets owner read-write and read for group and others. On
// any failure the temporary file is deleted and the target stays as it was.
bool SaveFile::commit() {
    if (!m_file)
        return false;
    const QFileInfo old(m_finalPath);
    const QFileDevice::Permissions perms = old.exists() ? old.permissions()
                                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    bool ok = m_file->flush() && ::fsync(m_file->handle()) == 0;
    ok = ok && m_file->setPermissions(perms);
    if (!ok) {
        m_error = m_file->errorString();
        cancelWriting();
        return false;
    }
    const QString temp = m_file->fileName();
    m_file->close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_finalPath).constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        cancelWriting();
        return false;
    }
    // After the rename the temporary name no longer exists, so auto-removal is switched off before
    // reset destroys the object.
    m_file->setAutoRemove(false);
    m_file.reset();
    return true;
}

void SaveFile::cancelWriting() {
    m_file.reset(); // auto-removes the temporary file
}

QString SaveFile::errorString() const {
    return m_error;
}

QString SaveFile::tempPath() const {
    return m_file ? m_file->fileName() : QString();
}

// Hidden and System are listed so that dot-names and dangling links are seen. Only entries
// starting with the target's name and a dot reach the checks below.
int removeStaleTempFiles(const QStringList& finalPaths) {
    int removed = 0;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& path : finalPaths) {
        const QFileInfo final(path);
        const QDir dir = final.absoluteDir();
        const QString name = final.fileName();
        if (name.isEmpty() || !dir.exists())
            continue;
        // For "a.txt" this accepts "a.txt.lumaro-tmp-77-Ab12Cd" and captures pid 77. A name with a
        // seventh random character or an 11-digit pid is left alone.
        const QRegularExpression own(QLatin1Char('^') +
                                     QRegularExpression::escape(name + QLatin1String(kTempMarker)) +
                                     QStringLiteral("([0-9]{1,10})-[A-Za-z0-9]{6}$"));
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (!entry.startsWith(name + QLatin1Char('.')))
                continue;
            const QFileInfo e(dir.filePath(entry));
            bool stale = false;
            // Only a file or link of this name is removed; a folder called "<name>.update" stays.
            if (entry == name + QStringLiteral(".update")) {
                stale = e.isFile() || e.isSymLink();
            } else if (const QRegularExpressionMatch m = own.match(entry); m.hasMatch()) {
                const qint64 age = now - e.lastModified().toSecsSinceEpoch();
                stale = !processRuns(m.captured(1).toLongLong()) || age > kStaleAgeSecs;
            }
            if (stale && removeEntry(e))
                ++removed;
        }
    }
    return removed;
}

} // namespace lumaro
