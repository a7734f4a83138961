/*
 * Appends the records of an import file to the station catalogue and drives the main window's
 * import command, with its file choice, question, wait splash, messages and dropped files.
 * actImportExecute takes the dropped name in FDragDropFilename, or else asks chooseFile. A
 * ".lmrdatafile" goes through the member ImportDataFile to the free ImportDataFile after a
 * confirmation. Any other existing file goes to importOtherFile, which parses it as a playlist and
 * hands it to appendPlaylist. After entries were added, reloadAfterImport saves and reloads the
 * catalogue. DragEnter sets FHandleDragDirectly, which gates DragOver and DragDrop, and DragDrop
 * feeds each name through FDragDropFilename to actImportExecute.
 */
#include "catalogue/DataFileImport.h"

#include "common/Helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace lumaro {

namespace {

QString addressKey(const REntries& e) {
    return fieldText(e.Adress).toCaseFolded();
}

} // namespace

bool ImportDataFile(StationCatalogue& catalogue, const QString& fileName, ImportReport* report) {
    ImportReport local;
    // The caller's report is filled when given, else a local one, and it is reset first, so a
    // false return for a missing file leaves all counts at zero.
    ImportReport& r = report ? *report : local;
    r = ImportReport{};
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;

    StationList records;
    QString error;
    // A failed read still keeps the records read before the failure. The return value depends on
    // r.read, not on readFailed.
    r.readFailed = !readRecordFile(fileName, records, &error);
    r.read = int(records.size());

    StationList& list = catalogue.stations();
    QSet<QString> knownAddresses;
    knownAddresses.reserve(qsizetype(list.size()));
    IdentSet knownIdents;
    // Both sets are taken from the catalogue before the import and are not extended with accepted
    // records, so two file records with the same address or Ident are both accepted.
    for (const REntries& e : list) {
        knownAddresses.insert(addressKey(e));
        knownIdents.set(e.Ident);
    }
    // Identifiers are drawn against everything in the catalogue, the accepted records included.
    IdentSet used = knownIdents;
    used.set(0);

    list.reserve(list.size() + records.size());
    // Each record is taken by value, so the scrambling and the new Ident change only the copy that
    // gets appended.
    for (REntries rec : records) {
        // The address key below, and the stored entry, both use the address as scrambleAddress
        // leaves it.
        if (rec.IsEncrypted)
            scrambleAddress(rec);
        // The address test runs before the Ident test, so a record that matches on both counts
        // only in knownAddress.
        if (knownAddresses.contains(addressKey(rec))) {
            ++r.knownAddress;
            continue;
        }
        if (knownIdents.test(rec.Ident)) {
            ++r.knownIdent;
            continue;
        }
        const std::optional<quint16> ident = catalogue.CreateIdent(used);
        if (!ident) {
            ++r.noFreeIdent;
            continue;
        }
        rec.Ident = *ident;
        rec.SystemFlag = 0;
        list.push_back(rec);
        ++r.accepted;
    }
    // True even when nothing was accepted, for example a file whose every record is a duplicate;
    // the caller then reports success and reloads.
    return r.read > 0;
}

bool isImportFileName(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".lmrdatafile"), Qt::CaseInsensitive);
}

DataFileImporter::DataFileImporter(Services services) : m_services(std::move(services)) {}

QString DataFileImporter::tr(const QString& text) const {
    // Without a translate service the German text is returned unchanged.
    return m_services.translate ? m_services.translate(text) : text;
}

bool DataFileImporter::ImportDataFile(const QString& fileName) {
    // m_report is reset even when the file does not exist, so lastReport never shows an earlier
    // run.
    m_report = ImportReport{};
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    if (m_services.showSplash)
        m_services.showSplash(tr(QStringLiteral("Importiere Datei")) + QStringLiteral(" ..."));
    const bool result = lumaro::ImportDataFile(*m_services.catalogue, fileName, &m_report);
    if (m_services.hideSplash)
        m_services.hideSplash();
    return result;
}

void DataFileImporter::actImportExecute() {
    // A dropped name takes priority; the file dialog is opened only when nothing was dropped.
    QString fileName = FDragDropFilename;
    if (fileName.isEmpty() && m_services.chooseFile)
        fileName = m_services.chooseFile();
    // An existing file without the record extension goes to the playlist path and never reaches
    // the record import's question.
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile() &&
        !isImportFileName(QFileInfo(fileName).fileName())) {
        importOtherFile(fileName);
        FDragDropFilename.clear();
        return;
    }
    // A name that is not a record file (for example a path that does not exist) is dropped here,
    // so the command ends without a message.
    if (!isImportFileName(QFileInfo(fileName).fileName()))
        fileName.clear();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) {
        FDragDropFilename.clear();
        return;
    }
    const QString question = tr(QString::fromUtf8("Der Import externer Daten geschieht auf eigene Gefahr und "
                                                  "Verantwortung.")) +
                             QStringLiteral("\r\n\r\n") +
                             tr(QString::fromUtf8("Möchtest Du diese Datendatei wirklich einlesen?"));
    // Declining leaves the catalogue untouched; FDragDropFilename is cleared on every way out so
    // the next command asks for a file again.
    if (!m_services.dialogs->confirmWarning(question)) {
        FDragDropFilename.clear();
        return;
    }
    if (ImportDataFile(fileName)) {
        m_services.dialogs->showInformation(tr(QStringLiteral("Die Datei wurde importiert.")));
        reloadAfterImport();
    } else {
        m_services.dialogs->showError(tr(QStringLiteral("Es trat ein Fehler beim einlesen der Datei auf.")));
    }
    FDragDropFilename.clear();
}

void DataFileImporter::reloadAfterImport() {
    StationCatalogue& catalogue = *m_services.catalogue;
    catalogue.setDataFileChanged(true);
    // Reload only what was stored: after a failed save the imported entries stay in memory (and the
    // flag stays set, so the next save tries again) instead of being dropped by a reload.
    if (catalogue.SaveSenderList())
        catalogue.LoadStationList();
    // Called even when the save failed, so the lists show the entries still held in memory.
    if (m_services.catalogueReloaded)
        m_services.catalogueReloaded();
}

void DataFileImporter::importOtherFile(const QString& fileName) {
    m_playlistReport = PlaylistImportReport{};
    QFile file(fileName);
    // The size limit is checked before opening, and both a file that is too large and one that
    // cannot be opened get the same message.
    if (file.size() > kMaxPlaylistFileBytes || !file.open(QIODevice::ReadOnly)) {
        m_services.dialogs->showError(tr(QStringLiteral("Die Datei konnte nicht gelesen werden.")));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // A name ending in .m3u or .m3u8 lets a file without the "#EXTM3U" header be read as a plain
    // list of addresses; other names need the header.
    const ParsedPlaylist playlist = parsePlaylist(bytes, isPlaylistFileName(fileName));
    if (!playlist.isPlaylist) {
        m_services.dialogs->showError(
            tr(QStringLiteral("Die Datei ist weder eine Playlist (M3U) noch eine Datendatei.")));
        return;
    }
    const QString question =
        tr(QString::fromUtf8("Der Import externer Daten geschieht auf eigene Gefahr und Verantwortung.")) +
        QStringLiteral("\r\n\r\n") + tr(QString::fromUtf8("Möchtest Du diese Playlist wirklich einlesen?"));
    if (!m_services.dialogs->confirmWarning(question))
        return;
    if (m_services.showSplash)
        m_services.showSplash(tr(QStringLiteral("Importiere Datei")) + QStringLiteral(" ..."));
    PlaylistImportOptions options;
    // Entries without a group take the file's base name, e.g. "sport.m3u" gives the group "sport".
    options.fallbackGroup = playlistFallbackGroup(fileName);
    m_playlistReport = appendPlaylist(*m_services.catalogue, playlist.entries, options);
    if (m_services.hideSplash)
        m_services.hideSplash();
    // A reload runs only when something was added, but the summary is shown in every case,
    // including zero added.
    if (m_playlistReport.added > 0)
        reloadAfterImport();
    m_services.dialogs->showInformation(playlistSummary(m_playlistReport));
}

QString DataFileImporter::playlistSummary(const PlaylistImportReport& r) const {
    QString text =
        Format(tr(QString::fromUtf8("%d Sender übernommen, %d übersprungen.")), r.added, r.skippedTotal());
    // Each text is looked up by the same index as r.skipped, which appendPlaylist fills by
    // int(PlaylistSkip), so this order has to follow that enum.
    static const char* const kReasons[kPlaylistSkipReasons] = {
        "ohne Namen: %d",
        "ohne Adresse: %d",
        "Adresse nicht http/https: %d",
        "Adresse länger als 220 Zeichen: %d",
        "Zeile zu lang: %d",
        "schon vorhanden: %d",
        "keine freie Kennung: %d",
    };
    for (int i = 0; i < kPlaylistSkipReasons; ++i) {
        // Only reasons with a nonzero count get a line of their own.
        if (r.skipped[i] > 0)
            text += QStringLiteral("\n") + Format(tr(QString::fromUtf8(kReasons[i])), r.skipped[i]);
    }
    if (r.shortened > 0)
        text +=
            QStringLiteral("\n") + Format(tr(QString::fromUtf8("auf 50 Zeichen gekürzt: %d")), r.shortened);
    return text;
}

bool DataFileImporter::DragEnter(const QStringList& fileNames) {
    // Any non-empty list of names is taken; the names are checked only at drop time.
    FHandleDragDirectly = !fileNames.isEmpty();
    return FHandleDragDirectly;
}

DragOperation DataFileImporter::DragOver() const {
    return FHandleDragDirectly ? DragOperation::Link : DragOperation::None;
}

bool DataFileImporter::DragDrop(const QStringList& fileNames) {
    if (!FHandleDragDirectly)
        return false;
    // An exception from one file ends the loop for the remaining files, yet the drop still returns
    // true and the name is cleared.
    try {
        for (const QString& name : fileNames) {
            // Setting the name before the call makes actImportExecute use it and skip chooseFile.
            FDragDropFilename = name;
            actImportExecute();
            FDragDropFilename.clear();
        }
    } catch (...) {
    }
    FDragDropFilename.clear();
    return true;
}

} // namespace lumaro
