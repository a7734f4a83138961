/*
 * Extracts a single named entry of a zip archive into a folder through libzip, and refuses the
 * whole archive when any entry name could reach outside that folder. Archive and entry handles sit
 * in unique_ptr with custom deleters, so every early return in extractEntry closes them. The
 * archive is opened read-only with consistency checks, and isValidArchive only tests whether that
 * open succeeds.
 */
#include "platform/ZipArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

#include <memory>

namespace lumaro {

namespace {

struct ZipCloser {
    // zip_discard closes the archive without writing anything back, which suits an archive opened
    // read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

ZipPtr openArchive(const QString& path) {
    int error = 0;
    // The libzip error code is dropped, so callers only ever see a null pointer on failure;
    // ZIP_CHECKCONS makes an inconsistent archive fail here rather than later.
    return ZipPtr(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
}

} // namespace

// Only whole components equal to ".." are refused: "a\..\b" fails but "a..b" passes. The drive
// pattern refuses names such as "C:x".
bool ZipArchiveReader::isSafeEntryName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/') || name.startsWith(u'\\'))
        return false;
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(name).hasMatch())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString& part : name.split(separators)) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ZipArchiveReader::isValidArchive(const QString& archivePath) {
    return openArchive(archivePath) != nullptr;
}

ArchiveReader::Result ZipArchiveReader::extractEntry(const QString& archivePath, const QString& entryName,
                                                     const QString& folder) {
    // The requested name must be a bare file name with no separator and not ".", so the file lands
    // directly in folder.
    if (entryName.contains(u'/') || entryName.contains(u'\\') || !isSafeEntryName(entryName) ||
        entryName == QLatin1String("."))
        return Result::Failed;
    ZipPtr zip = openArchive(archivePath);
    if (!zip)
        return Result::NotAnArchive;

    // Every name in the archive is checked, not only the wanted one: one unsafe name anywhere
    // gives UnsafeEntryName. With duplicate names, the first match is used.
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    zip_int64_t found = -1;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            return Result::Failed;
        const QString name = QString::fromUtf8(raw);
        if (!isSafeEntryName(name))
            return Result::UnsafeEntryName;
        if (found < 0 && name == entryName)
            found = i;
    }
    if (found < 0)
        return Result::EntryMissing;

    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known and at most kMaxEntrySize before a single byte is written.
    if (zip_stat_index(zip.get(), zip_uint64_t(found), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > zip_uint64_t(kMaxEntrySize))
        return Result::Failed;

    ZipFilePtr entry(zip_fopen_index(zip.get(), zip_uint64_t(found), 0));
    if (!entry)
        return Result::Failed;

    const QString target = QDir(folder).absoluteFilePath(entryName);
    // Second guard: the target's directory must be the folder itself.
    if (QFileInfo(target).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return Result::Failed;
    // A previous file is removed so that the NewOnly open below can succeed.
    QFile::remove(target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Result::Failed;

    char buffer[64 * 1024];
    qint64 total = 0;
    for (;;) {
        // The byte count is checked again while reading, because the declared size may not match
        // what decompresses. Going over the limit, a short write, or a read error removes the
        // partial file.
        const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
        if (n < 0) {
            out.remove();
            return Result::Failed;
        }
        if (n == 0)
            break;
        total += n;
        if (total > kMaxEntrySize || out.write(buffer, n) != n) {
            out.remove();
            return Result::Failed;
        }
    }
    // A failed flush also removes the file, so a truncated result never stays behind as Extracted.
    if (!out.flush()) {
        out.remove();
        return Result::Failed;
    }
    out.close();
    return Result::Extracted;
}

} // namespace lumaro
