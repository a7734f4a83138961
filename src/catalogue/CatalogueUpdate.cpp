/*
 * Downloads and installs a newer station catalogue. beginCatalogueUpdate saves pending changes and
 * makes a temporary folder beside the catalogue file. The caller then fetches the archive with an
 * If-Modified-Since derived from the file's modification time. finishCatalogueUpdate extracts
 * lumaro.dat, merges it with the old file's favourites and own entries, and renames the result
 * over the catalogue. CheckDataUpdates runs both halves around one synchronous request; its return
 * value only says whether a 200 answer with a file arrived, while the outcome says how the update
 * ended.
 */
#include "catalogue/CatalogueUpdate.h"

#include "common/SaveFile.h"
#include "settings/BuildSettings.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <filesystem>

namespace lumaro {

namespace {

const QString kEntryName = QStringLiteral("lumaro.dat");

// Gives the file the current time as its modification time.
bool touch(const QString& path) {
    // setFileTime needs an open file, so a file that cannot be opened fails the touch.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}

// Renames with an error code instead of an exception and reports any failure as false. Both paths
// go through the local file-name encoding first.
bool replaceFile(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(from).toStdString()),
                            std::filesystem::path(QFile::encodeName(to).toStdString()), ec);
    return !ec;
}

struct OldCatalogue {
    QSet<quint16> favourites;
    StationList ownEntries;
};

// A missing catalogue is not an error: old stays empty. Favourites are gathered from every entry.
// Each entry is a copy, so scrambleAddress changes only the kept own entries, never the records
// that were read.
bool readOldCatalogue(const QString& path, OldCatalogue& old) {
    if (!QFileInfo::exists(path))
        return true;
    StationList records;
    if (!readRecordFile(path, records))
        return false;
    for (REntries e : records) {
        if (e.Favorite)
            old.favourites.insert(e.Ident);
        if (e.SystemFlag == 0) {
            if (e.IsEncrypted)
                scrambleAddress(e);
            old.ownEntries.push_back(e);
        }
    }
    return true;
}

// Delivered entries change only where needed. Entries that require a build above the program's
// major version, and plain entries that are not old favourites, stay exactly as delivered.
// Encrypted ones get scrambled addresses, and old favourites get Favorite set. The user's own
// entries are appended last.
StationList mergedCatalogue(StationList delivered, const OldCatalogue& old) {
    const int major = BuildSettings::programMajorVersion();
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        REntries e = delivered[i];
        const int reqBuild = e.ReqBuild;
        if (reqBuild != 0 && reqBuild > major)
            continue;
        if (!e.IsEncrypted && !old.favourites.contains(e.Ident))
            continue;
        if (e.IsEncrypted)
            scrambleAddress(e);
        if (old.favourites.contains(e.Ident))
            e.Favorite = 1;
        delivered.set(i, e);
    }
    delivered.append(old.ownEntries);
    return delivered;
}

} // namespace

qint64 catalogueIfModifiedSince(const QDateTime& modified) {
    const QDateTime local = modified.toLocalTime();
    static const qint64 epochDay = QDate(1899, 12, 30).toJulianDay();
    const qint64 day = local.date().toJulianDay() - epochDay;
    const qint64 msOfDay = local.time().msecsSinceStartOfDay();
    constexpr qint64 halfDay = 12LL * 60 * 60 * 1000;
    qint64 rounded = day;
    // A time past noon rounds to the next day, and exactly noon rounds to the even day number. For
    // example, day 45000 at 12:00 stays 45000, while day 45001 at 12:00 becomes 45002.
    if (msOfDay > halfDay || (msOfDay == halfDay && (day + 1) % 2 == 0))
        rounded = day + 1;
    const QDate date = QDate::fromJulianDay(rounded + epochDay);
    // The rounded day is returned as local midnight, in seconds since the Unix epoch.
    return QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
}

std::unique_ptr<CatalogueDownload> beginCatalogueUpdate(StationCatalogue& catalogue) {
    // Pending edits are written first, so the old catalogue read during the merge includes them.
    if (catalogue.dataFileChanged())
        catalogue.SaveSenderList();
    auto download = std::make_unique<CatalogueDownload>();
    // The download and the new catalogue stay beside the catalogue, so the last step is a rename on one
    // file system; a killed run's folder is recognised by its name at the next start.
    download->folder = std::make_unique<QTemporaryDir>(tempTemplateFor(catalogue.dataFile()));
    if (!download->folder->isValid())
        return nullptr;
    download->downloadPath = download->folder->filePath(QStringLiteral("update.zip"));
    const QFileInfo dataInfo(catalogue.dataFile());
    download->firstInstallation = !dataInfo.exists();
    // With no catalogue file there is nothing to compare against, so the value is 0.
    download->ifModifiedSince =
        download->firstInstallation ? 0 : catalogueIfModifiedSince(dataInfo.lastModified());
    return download;
}

bool CheckDataUpdates(StationCatalogue& catalogue, HttpClient& http, ArchiveReader& archive,
                      const QString& updateAddress, const std::function<void(int)>& delay,
                      CatalogueUpdateOutcome* outcome) {
    if (outcome)
        *outcome = CatalogueUpdateOutcome::NotModified;
    const std::unique_ptr<CatalogueDownload> download = beginCatalogueUpdate(catalogue);
    if (!download)
        return false;
    // The header value applies only to this request; it is reset to 0 so later requests on the
    // same client do not carry it.
    http.setIfModifiedSince(download->ifModifiedSince);
    http.getToFile(updateAddress, download->downloadPath);
    http.setIfModifiedSince(0);
    return finishCatalogueUpdate(catalogue, archive, *download, http.lastStatus(), delay, outcome);
}

bool finishCatalogueUpdate(StationCatalogue& catalogue, ArchiveReader& archive,
                           const CatalogueDownload& pending, int status,
                           const std::function<void(int)>& delay, CatalogueUpdateOutcome* outcome) {
    CatalogueUpdateOutcome dummy;
    // Writing through result works whether or not the caller passed an outcome pointer.
    CatalogueUpdateOutcome& result = outcome ? *outcome : dummy;
    result = CatalogueUpdateOutcome::NotModified;

    const QString dataFile = catalogue.dataFile();
    const bool firstInstallation = pending.firstInstallation;
    QTemporaryDir& folder = *pending.folder;
    const QString download = pending.downloadPath;
    // This is the only branch that returns false, and it leaves NotModified.
    if (status != 200 || !QFileInfo::exists(download))
        return false;

    // From here on, every early return reports Failed unless a more specific outcome is set, and
    // returns true because a 200 answer with a file arrived.
    result = CatalogueUpdateOutcome::Failed;
    if (!archive.isValidArchive(download)) {
        result = CatalogueUpdateOutcome::NotAnArchive;
        return true;
    }
    // ArchiveReader's Failed keeps the Failed outcome; every other non-extracted result maps to
    // its own outcome.
    switch (archive.extractEntry(download, kEntryName, folder.path())) {
    case ArchiveReader::Result::Extracted:
        break;
    case ArchiveReader::Result::NotAnArchive:
        result = CatalogueUpdateOutcome::NotAnArchive;
        return true;
    case ArchiveReader::Result::UnsafeEntryName:
        result = CatalogueUpdateOutcome::UnsafeArchive;
        return true;
    case ArchiveReader::Result::EntryMissing:
        result = CatalogueUpdateOutcome::MissingCatalogue;
        return true;
    case ArchiveReader::Result::Failed:
        return true;
    }
    const QString extracted = folder.filePath(kEntryName);

    OldCatalogue old;
    // The old file is read before anything is replaced; if it cannot be read, nothing is written.
    if (!readOldCatalogue(dataFile, old))
        return true;

    // The new catalogue is completed in the folder, then renamed over the catalogue file.
    const QString sibling = folder.filePath(QStringLiteral("lumaro.new"));

    if (firstInstallation) {
        // On a first installation the extracted file is used unchanged. Touching it sets the
        // modification time from which the next If-Modified-Since is computed.
        if (!touch(extracted) || !replaceFile(extracted, dataFile))
            return true;
        result = CatalogueUpdateOutcome::Installed;
        return true;
    }

    StationList delivered;
    if (!readRecordFile(extracted, delivered))
        return true;
    // The merged list is placed in the catalogue's stations for saveTo and is cleared afterwards,
    // whether or not the save succeeded.
    catalogue.stations() = mergedCatalogue(std::move(delivered), old);
    // The UI gets 50 ms to process events between the merge and the write.
    if (delay)
        delay(50);
    // Short-circuit order: write the sibling, stamp its time, then rename it over the catalogue.
    // If any step fails, the rename does not run and the old file stays in place.
    const bool saved = catalogue.saveTo(sibling) && touch(sibling) && replaceFile(sibling, dataFile);
    catalogue.stations().clear();
    if (!saved)
        return true;
    // Marks the catalogue unchanged, which makes a pending CatalogueAutoSave save skip its write.
    catalogue.setDataFileChanged(false);
    result = CatalogueUpdateOutcome::Merged;
    return true;
}

} // namespace lumaro
