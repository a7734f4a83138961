#pragma once

#include "browser/StationLists.h"
#include "browser/ui/StationTableModel.h"
#include "catalogue/Playlist.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractItemView;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableView;
class QToolButton;
class QWebEngineView;

namespace lumaro {

// What the four category pages share: the catalogue, the texts and the star images, and the catalogue
// index that list building reads (rebuilt when the catalogue in memory is another one).
class CatalogueBrowser {
public:
    std::function<StationList&()> stations;
    std::function<void()> setDataFileChanged;
    Classifier classify;
    TextMap translateCabel; // Str_TranslateCabel
    TextMap translate;      // Str_Translate with the form name "frmMain"
    std::function<QString()> strAll, strFavorit, workingLanguage;
    QPixmap favPlus, favMinus;
    // Full names the library keeps for entries, by identifier (null: the records' names); call
    // invalidateIndex after replacing it.
    std::shared_ptr<const QHash<int, QString>> fullNames;
    // What an export writes beyond an entry's record (empty: the record only).
    PlaylistExtrasLookup exportExtras;
    // What the user marked: hidden entries, the recently played, the favourites' order (null: nothing).
    std::shared_ptr<const ListMarks> marks;
    // The favourites were dragged into this order (identifiers of the listed favourites).
    std::function<void(const std::vector<int>&)> reorderFavourites;

    // The index of the catalogue in memory; rebuilt when the catalogue is another one.
    std::shared_ptr<const CatalogueIndex> index();
    // The same, also comparing the entries' content (a country list being built).
    std::shared_ptr<const CatalogueIndex> checkedIndex();
    // The catalogue in memory was replaced or reloaded.
    void invalidateIndex() { m_index.reset(); }
    // An index built elsewhere (on a worker) for the catalogue in memory; index() keeps it while it
    // describes that catalogue.
    void setIndex(std::shared_ptr<const CatalogueIndex> index) { m_index = std::move(index); }
    CountryTexts countryTexts() const;

private:
    std::shared_ptr<const CatalogueIndex> m_index;
};

// The suffix of a category's members ("_TV", "_Zeitungen", "_Webcam", "_Musicvideo").
QString categorySuffix(Category c);

// One category page: the navigation column (country box, filter field, station table, count label) and
// the player area (web view above its control bar; for webcams a tab view with the web view, an image
// view and a wait label).
class CategoryPage : public QWidget {
    Q_OBJECT
public:
    CategoryPage(Category category, CatalogueBrowser* browser, QWidget* parent = nullptr);

    Category category() const { return m_category; }

    // Refills the country box, selects its first item and lists the stations (ShowCountries_*).
    void ShowCountries();
    // Refills the table and the count label for a country item and the current filter (ShowStations_*).
    void ShowStations(const QString& country);
    // The country box's change handler (cbCountries_*Change).
    void cbCountriesChange();
    // The filter field's change handler (edFilter_*Change).
    void edFilterChange();
    // A click in a cell (lvStations_*CellClick): column 0 toggles the favourite of the row.
    void lvStationsCellClick(int column, int row);
    // A double-click in a cell (lvStations_*CellDblClick): plays the selected row (the given row when none
    // is selected); the favourite column plays nothing.
    void lvStationsCellDblClick(int column, int row);
    // Sets the star of a row (SetItemFav).
    void SetItemFav(int row, bool favorite, bool refresh);
    // Empties the filter field without rebuilding the list.
    void clearFilterQuietly();
    // Empties the filter and selects the country item of all stations (the first item).
    void ShowAllStations();
    // The marks changed: the country box is built again (keeping its item), and with rows the table too
    // (keeping the selected entry where it is still listed).
    void marksChanged(bool rows);
    // The identifier of the selected row (-1: none); selects the row of an identifier (false: not listed).
    int currentIdent() const;
    bool selectIdent(int ident);

    StationTableModel* model() const { return m_model; }
    // Logos and now/next of the rows (the user's lists).
    void setRowExtras(StationRowExtras* extras);

    // Keyboard: plays the selected row as a double-click does, toggles its star; false without a row.
    bool playCurrentRow();
    bool toggleCurrentFavourite();
    // The player alone fills the page (the list column hidden), for the window's full screen.
    void setPlayerFullScreen(bool on);
    bool playerFullScreen() const;

    // The country box: its items, the current one, and choosing one (which lists its stations; an index
    // outside the box lists the current item's stations again).
    int countryCount() const;
    QString countryText(int index) const;
    QString currentCountry() const;
    void selectCountry(int index);
    // The count label below the table.
    void setCountText(const QString& text);
    // The filter field takes the focus with its text selected.
    void focusFilter(Qt::FocusReason reason);
    bool filterVisible() const;

    // The station table: disabled while a station loads; focus; repainted while something plays, keeping
    // its selected row.
    void setStationListEnabled(bool enabled);
    bool stationListEnabled() const;
    bool stationListHasFocus() const;
    void focusStationList(Qt::FocusReason reason);
    void repaintStationList();
    // The table itself, for the guide command, which selects a row in it and plays it with
    // lvStationsCellDblClick.
    QAbstractItemView* stationView() const;

    // The control bar below the player (Stop, Extern); controlBarChanged tells when it comes or goes.
    void setControlBarVisible(bool visible);
    bool controlBarVisible() const;
    // Stop, as a click on the button.
    void clickStop();

    // The player's web view, which the player controller drives through its PlayerWebView; made on the
    // first call (a page without one shows an empty dark area there).
    QWebEngineView* webView();
    bool hasWebView() const { return m_browserView != nullptr; }

    // Webcam page only (elsewhere these do nothing): the player area shows the web view ("Tab 1"), the
    // image ("Tab 2") or the wait label ("Tab 3"). The image is shown scaled to fit, keeping its aspect
    // ratio; an empty one clears it.
    void showPlayerTab();
    void showWebcamImage();
    void showWebcamWait();
    void setWebcamImage(const QPixmap& image);
    void setWaitText(const QString& text);

signals:
    // A row was double-clicked: the playback hook.
    void stationActivated(lumaro::Category category, const QString& name, const QString& address, int ident);
    void stopClicked(lumaro::Category category);
    void externClicked(lumaro::Category category);
    // The table was rebuilt (ShowStations ran).
    void stationsRebuilt(lumaro::Category category);
    // The control bar was shown or hidden.
    void controlBarChanged();
    // The context menu of a row was asked for (the row is selected); global: where it opens.
    void stationMenuRequested(lumaro::Category category, int ident, const QPoint& global);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectFirstRow();
    // Fills the country box again without listing stations on the way, selecting `keep` where it is
    // listed, else the first item; whether `keep` was found.
    bool refillCountries(const std::optional<QString>& keep);
    void setUpKeyboard();
    void moveSelection(int step);
    void scaleWebcamImage();

    // Controls, named as the window names them.
    QWidget* m_navColumn = nullptr;
    QComboBox* m_cbCountries = nullptr;
    QLineEdit* m_edFilter = nullptr;
    QTableView* m_lvStations = nullptr;
    QLabel* m_labStationsCount = nullptr;
    QWidget* m_playerArea = nullptr;
    QWebEngineView* m_browserView = nullptr;
    QWidget* m_viewSlot = nullptr; // where the web view goes ("Tab 1" on the webcam page)
    QWidget* m_panPlayerControls = nullptr;
    QToolButton* m_btnPlayerStop = nullptr;
    QToolButton* m_btnPlayerExtern = nullptr;     // none on the webcam page
    QStackedWidget* m_tabControlPlayer = nullptr; // webcam page only: "Tab 1", "Tab 2", "Tab 3"
    QLabel* m_imgPlayer = nullptr;                // webcam page only
    QLabel* m_labPlsWait = nullptr;               // webcam page only
    QPixmap m_webcamImage;                        // as fetched; shown scaled

    // Tag of the controls: 1 while the program itself changes them.
    int m_cbCountriesTag = 0;
    int m_edFilterTag = 0;

    Category m_category;
    CatalogueBrowser* m_browser;
    StationTableModel* m_model = nullptr;
    QWidget* m_separator = nullptr;
    bool m_listHadFocus = false;
    bool m_loading = false;
    bool m_stripBeforeLoad = false;
    QTimer m_slowLoadTimer;
};

} // namespace lumaro
