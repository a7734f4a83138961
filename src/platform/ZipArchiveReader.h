#pragma once

#include "service/ArchiveReader.h"

namespace lumaro {

// ArchiveReader on libzip.
class ZipArchiveReader final : public ArchiveReader {
public:
    // Larger entries are refused (the largest catalogue is 65,535 records of 576 bytes).
    static constexpr qint64 kMaxEntrySize = 64 * 1024 * 1024;

    bool isValidArchive(const QString& archivePath) override;
    Result extractEntry(const QString& archivePath, const QString& entryName, const QString& folder) override;

    // An entry name that cannot leave the folder it is extracted into: not absolute, no drive letter and
    // no ".." component ("/" and "\" both count as separators).
    static bool isSafeEntryName(const QString& name);
};

} // namespace lumaro
