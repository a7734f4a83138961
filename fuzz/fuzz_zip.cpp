// Catalogue downloads: zip archives checked and their one entry extracted into a private folder.
#include "FuzzSupport.h"

#include "platform/ZipArchiveReader.h"

#include <QDir>
#include <QDirIterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    const QString archive = fuzz::inputFile("update.zip", data, size);
    const QString folder = fuzz::scratch().filePath(QStringLiteral("out"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ZipArchiveReader reader;
    if (reader.isValidArchive(archive))
        reader.extractEntry(archive, QStringLiteral("lumaro.dat"), folder);
    // Whatever the archive says, nothing but the one entry lands in the folder, and nothing outside it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        FUZZ_CHECK(it.next() == folder + QStringLiteral("/lumaro.dat"));
    const QStringList beside =
        QDir(fuzz::scratch().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    FUZZ_CHECK(beside.size() == 2);
    return 0;
}
