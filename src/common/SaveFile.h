#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace lumaro {

// Every temporary file or folder the program creates beside one of its own files is named
// "<file>.lumaro-tmp-<pid>-<6 random characters>", so a later run can tell its own leftovers from
// anything else in the folder and knows which process wrote them.
inline constexpr char kTempMarker[] = ".lumaro-tmp-";

// The template for QTemporaryFile / QTemporaryDir: "<finalPath>.lumaro-tmp-<pid>-XXXXXX".
QString tempTemplateFor(const QString& finalPath);

// Writes a file completely under a temporary name beside it, then renames it over the final path, so
// readers and a crash see either the old or the new file, never a part. Where the file system offers
// unnamed temporary files the name exists only from commit to rename. An uncommitted write is removed
// when the object dies.
class SaveFile {
public:
    explicit SaveFile(QString finalPath);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool open();
    // The open temporary file: write into it, set its times (the rename keeps them).
    QFileDevice& device();
    qint64 write(const char* data, qint64 size);
    qint64 write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Writes buffered data out (before setting times on the device).
    bool flush();
    // Flushes to disk, takes over the old file's permissions and renames; false (old file untouched) on
    // any error.
    bool commit();
    void cancelWriting();
    QString errorString() const;
    QString tempPath() const;

private:
    QString m_finalPath;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_error;
};

// Removes what killed earlier runs left beside each of the given files: "<file>.lumaro-tmp-<pid>-XXXXXX"
// files and folders whose writing process no longer runs (or that are older than a day), and the fixed
// "<file>.update" of older versions. Nothing else is touched; folders are removed only when owned by
// this user, symbolic links inside them are removed as links. Returns the number of entries removed.
int removeStaleTempFiles(const QStringList& finalPaths);

} // namespace lumaro
