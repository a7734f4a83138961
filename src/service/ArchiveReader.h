#pragma once

#include <QString>

namespace lumaro {

// Reads zip archives that come from outside. Only a named entry is ever extracted, and only into the
// given folder.
class ArchiveReader {
public:
    enum class Result {
        Extracted,
        NotAnArchive,
        UnsafeEntryName, // some entry's name is absolute or climbs out of the folder
        EntryMissing,
        Failed, // reading the entry or writing the file failed, or the entry is too large
    };

    virtual ~ArchiveReader() = default;
    virtual bool isValidArchive(const QString& archivePath) = 0;
    // Extracts the entry named entryName (a plain file name) to folder/entryName. An archive that holds
    // any entry whose name is absolute or has a ".." component is refused as a whole.
    virtual Result extractEntry(const QString& archivePath, const QString& entryName,
                                const QString& folder) = 0;
};

} // namespace lumaro
