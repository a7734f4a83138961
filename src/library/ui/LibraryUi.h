#pragma once

#include "browser/ui/CategoryPage.h"
#include "catalogue/DataFileImport.h"
#include "common/Dialogs.h"
#include "guide/GuideData.h"
#include "library/Library.h"
#include "library/LogoCache.h"
#include "library/PlaylistSources.h"
#include "library/ui/LibraryRowExtras.h"

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMimeData;
class QMainWindow;

class QTableWidget;

namespace lumaro {

// The user's lists in the main window: the "Sender" menu's "Liste hinzufügen …", "Listen aktualisieren" and
// "Listen verwalten …", names and files from the command line or dropped links, the library's full names
// in the lists, and notes that do not block. Owned by the window.
class LibraryUi : public QObject {
    Q_OBJECT
public:
    struct Services {
        QMainWindow* window = nullptr;         // required
        Dialogs* dialogs = nullptr;            // required
        HttpRequester* http = nullptr;         // required
        StationCatalogue* catalogue = nullptr; // required
        CatalogueBrowser* browser = nullptr;   // required
        DataFileImporter* importer = nullptr;  // record files named on the command line
        QString libraryPath;                   // the library file
        QString downloadFolder;
        std::function<QString(const QString&)> translate;
        // The lists must show the catalogue again (country box and rows).
        std::function<void()> listsChanged;
        // A note that does not block; empty: a message box shown without waiting.
        std::function<void(const QString&)> note;
        std::function<qint64()> nowSecs;
        const Clock* clock = nullptr;      // now/next in the lists; null: the system's time
        HttpRequester* logoHttp = nullptr; // the logos' requests; null: http
        QString logoFolder;                // the logo cache; empty: no logos are fetched
        // The category pages (their plays are noted, their rows have the station menu).
        std::vector<CategoryPage*> pages;
        // Opens a category page as its start button does.
        std::function<void(Category)> openCategory;
        // The program's own settings (null: the switches below are not kept).
        std::function<QString(const QString& name)> readSetting;
        std::function<void(const QString& name, const QString& value)> writeSetting;
    };

    explicit LibraryUi(Services services, QObject* parent = nullptr);
    ~LibraryUi() override;

    Library& library() { return m_library; }
    PlaylistSources& sources() { return *m_sources; }
    LogoCache& logos() { return *m_logos; }
    // Logos and now/next of the station rows.
    LibraryRowExtras& rowExtras() { return *m_rowExtras; }

    // Files and addresses named on the command line (or dropped): playlists and addresses become sources,
    // record files are imported; no question, one summary once everything was read.
    void openNamed(const QStringList& names);
    // After start-up: the library's notice (once) and the background refresh of sources that are due.
    void started();

    // "Liste hinzufügen …" (prefilled with a location), "Listen aktualisieren", "Listen verwalten …".
    void showAddDialog(const QString& location = {});
    void refreshAll();
    void showManageDialog();
    QDialog* addDialog() const { return m_addDialog; }
    QDialog* manageDialog() const { return m_manageDialog; }
    // The programmes of the library's channels running at a moment, under the names the lists show.
    std::vector<OwnProgramme> programmesAt(qint64 moment) const;
    // Removes a source; when some of its channels are favourites only after a question.
    bool removeSource(qint64 id);

    // What a drop carries that becomes a list: http(s) addresses and playlist files; empty otherwise.
    static QStringList droppedLists(const QMimeData* data);

    // The station menu of a row ("Abspielen", "Favorit", "Ausblenden", "Informationen"), shown without
    // waiting; the one open last.
    void showStationMenu(CategoryPage* page, int ident, const QPoint& global);
    QMenu* stationMenu() const { return m_stationMenu; }
    // Hides or shows again an entry in every list.
    void setHidden(int ident, bool hidden);
    // "Ausgeblendete anzeigen": hidden entries listed greyed.
    void setShowHidden(bool on);
    // "Informationen" of an entry: its address, group, list and guide id.
    QString entryInformation(int ident) const;
    // The marks as the lists read them (identifiers).
    const ListMarks& marks() const { return *m_marks; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tr(const QString& text) const;
    void showNote(const QString& text);
    void channelsChanged();
    void updateBrowser();
    void sourceDone(qint64 id, bool ok, const QString& text);
    void collectFinished();
    void fillManageTable();
    // Builds the marks from the library and hands them to the lists; rows: the tables are rebuilt too.
    void updateMarks(bool rows);
    void rebuildMarks();
    QString setting(const QString& name) const;
    // The menu of the menu bar with this object name; null when there is none.
    QMenu* barMenu(const QString& name) const;
    qint64 now() const;
    void played(int ident);
    void reorderFavourites(const std::vector<int>& idents);
    void startWithLastChannel();
    EntryRef refOf(int ident) const;
    int identOf(const EntryRef& ref) const;
    std::optional<REntries> record(int ident) const;

    Services m_services;
    Library m_library;
    std::unique_ptr<PlaylistSources> m_sources;
    std::unique_ptr<LogoCache> m_logos;
    std::unique_ptr<LibraryRowExtras> m_rowExtras;
    QPointer<QDialog> m_addDialog;
    QPointer<QDialog> m_manageDialog;
    QTableWidget* m_manageTable = nullptr;
    // Answers collected for one summary (command line, "Listen aktualisieren").
    bool m_collecting = false;
    QStringList m_collected;
    bool m_collectFailuresOnly = false;
    // Identifier -> the library channel whose record it is (own records only) and back; identifier -> a
    // channel that lists it (any).
    QHash<int, qint64> m_ownChannel;
    QHash<qint64, int> m_channelIdent;
    QHash<int, qint64> m_listingChannel;
    std::shared_ptr<ListMarks> m_marks = std::make_shared<ListMarks>();
    QPointer<QMenu> m_stationMenu;
    QAction* m_showHidden = nullptr;
    QAction* m_startWithLast = nullptr;
};

} // namespace lumaro
