#pragma once

#include "catalogue/StationCatalogue.h"
#include "service/ArchiveReader.h"
#include "service/HttpClient.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace lumaro {

// How a catalogue update ended (for tests and diagnostics).
enum class CatalogueUpdateOutcome {
    NotModified,      // no 200 answer: the catalogue file is untouched
    Installed,        // first installation: the delivered catalogue became the catalogue file
    Merged,           // the delivered catalogue merged with the own entries and favourites
    NotAnArchive,     // 200, but not a zip archive: untouched
    UnsafeArchive,    // 200, but an entry name tries to leave the folder: untouched
    MissingCatalogue, // 200, but no "lumaro.dat" in the archive: untouched
    Failed,           // 200, but reading, copying, merging or saving failed: untouched
};

// The If-Modified-Since value for a catalogue file modified at `modified`: its local date and time
// rounded to the nearest local midnight (an exact noon to the even day number, days counted from
// 1899-12-30), as seconds since the epoch.
qint64 catalogueIfModifiedSince(const QDateTime& modified);

// Asks the service for a newer catalogue at updateAddress (the link-master address of the action
// "lumaro_updatedatafile2") and puts it in place of the catalogue file, keeping the entries of the user's
// own (SystemFlag 0) and the favourite marks. The new catalogue is built beside the catalogue file and
// renamed over it only when complete; any failure leaves the old file as it was. delay(ms) waits while
// the UI processes events. True when the service answered with status 200. stations() is empty
// afterwards when a merge ran.
bool CheckDataUpdates(StationCatalogue& catalogue, HttpClient& http, ArchiveReader& archive,
                      const QString& updateAddress, const std::function<void(int)>& delay = {},
                      CatalogueUpdateOutcome* outcome = nullptr);

// CheckDataUpdates in two halves around the download, for callers whose requests answer later.
// beginCatalogueUpdate saves a changed catalogue and prepares the download (nullptr when no temporary
// folder could be made: nothing to download); finishCatalogueUpdate takes the download's status.
struct CatalogueDownload {
    std::unique_ptr<QTemporaryDir> folder;
    QString downloadPath;
    qint64 ifModifiedSince = 0;
    bool firstInstallation = false;
};
std::unique_ptr<CatalogueDownload> beginCatalogueUpdate(StationCatalogue& catalogue);
bool finishCatalogueUpdate(StationCatalogue& catalogue, ArchiveReader& archive,
                           const CatalogueDownload& download, int status,
                           const std::function<void(int)>& delay = {},
                           CatalogueUpdateOutcome* outcome = nullptr);

} // namespace lumaro
