#pragma once

#include "catalogue/Playlist.h"
#include "catalogue/StationCatalogue.h"
#include "common/Dialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace lumaro {

// What one ImportDataFile run did.
struct ImportReport {
    int read = 0;     // whole records read from the file
    int accepted = 0; // appended to the catalogue
    int knownAddress = 0;
    int knownIdent = 0;
    int noFreeIdent = 0;
    bool readFailed = false;
};

// Appends the acceptable records of an import file to the catalogue. A record is accepted when its
// address (unscrambled when IsEncrypted is set) is not the address of an entry that was in the
// catalogue before, compared without regard to letter case, and its Ident is not used there; it then
// gets a new identifier and SystemFlag 0. Accepted records are not compared with each other. True when at
// least one whole record was read; on a read failure the records accepted so far stay.
bool ImportDataFile(StationCatalogue& catalogue, const QString& fileName, ImportReport* report = nullptr);

// True for a name ending in ".lmrdatafile" in any letter case.
bool isImportFileName(const QString& fileName);

// Drag operations a drop target can answer.
enum class DragOperation { None, Move, Copy, Link };

// The import command of the main window with its file choice, question, messages and dropped files.
class DataFileImporter {
public:
    struct Services {
        StationCatalogue* catalogue = nullptr; // required
        Dialogs* dialogs = nullptr;            // required
        // Str_Translate with the form name "frmMain"; empty: German texts.
        std::function<QString(const QString&)> translate;
        // The file-open dialog (no type filter); empty when the user cancelled. Required.
        std::function<QString()> chooseFile;
        // The wait splash around the import; may be empty.
        std::function<void(const QString& text)> showSplash;
        std::function<void()> hideSplash;
        // After a successful import and reload: the lists must show the new catalogue (the TV country
        // box's first item and all TV entries). May be empty.
        std::function<void()> catalogueReloaded;
    };

    explicit DataFileImporter(Services services);

    // The import command: the dropped file or the file dialog's choice, the question, the import, the
    // message; a successful import saves and reloads the catalogue. Record files (".lmrdatafile") are
    // imported as they always were; M3U playlists (by extension or "#EXTM3U" header) through
    // ImportPlaylist; any other file gets a message and changes nothing.
    void actImportExecute();
    bool ImportDataFile(const QString& fileName);
    const ImportReport& lastReport() const { return m_report; }
    const PlaylistImportReport& lastPlaylistReport() const { return m_playlistReport; }

    // The summary message of a playlist import: added and skipped entries, the skips per reason.
    QString playlistSummary(const PlaylistImportReport& report) const;

    // Dragging files over the window: enter notes whether the drag carries file names, over answers the
    // operation, drop imports each file in turn (one question and one message each). When the drag
    // carries no file names, enter and drop return false so the window's own handling runs.
    bool DragEnter(const QStringList& fileNames);
    DragOperation DragOver() const;
    bool DragDrop(const QStringList& fileNames);

    bool FHandleDragDirectly = false;
    QString FDragDropFilename;

private:
    QString tr(const QString& text) const;
    // A file that is not a record file: imported when it is a playlist, otherwise refused with a message.
    void importOtherFile(const QString& fileName);
    void reloadAfterImport();

    Services m_services;
    ImportReport m_report;
    PlaylistImportReport m_playlistReport;
};

} // namespace lumaro
