#pragma once

#include "browser/StationLists.h"
#include "browser/ui/StationTableModel.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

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

    // The index of the catalogue in memory; rebuilt when the catalogue is another one.
    std::shared_ptr<const CatalogueIndex> index();
    // The same, also comparing the entries' content (a country list being built).
    std::shared_ptr<const CatalogueIndex> checkedIndex();
    // The catalogue in memory was replaced or reloaded.
    void invalidateIndex() { m_index.reset(); }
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
    // Sets the star of a row (SetItemFav).
    void SetItemFav(int row, bool favorite, bool refresh);
    // Empties the filter field without rebuilding the list.
    void clearFilterQuietly();
    // Empties the filter and selects the country item of all stations (the first item).
    void ShowAllStations();

    StationTableModel* model() const { return m_model; }

    // Keyboard: plays the selected row as a double-click does, toggles its star; false without a row.
    bool playCurrentRow();
    bool toggleCurrentFavourite();
    // The player alone fills the page (the list column hidden), for the window's full screen.
    void setPlayerFullScreen(bool on);
    bool playerFullScreen() const;

    // Controls, named as the window names them.
    QWidget* navColumn = nullptr;
    QComboBox* cbCountries = nullptr;
    QLineEdit* edFilter = nullptr;
    QTableView* lvStations = nullptr;
    QLabel* labStationsCount = nullptr;
    QWidget* playerArea = nullptr;
    QWebEngineView* browserView = nullptr;
    QWidget* panPlayerControls = nullptr;
    QToolButton* btnPlayerStop = nullptr;
    QToolButton* btnPlayerExtern = nullptr;     // none on the webcam page
    QStackedWidget* tabControlPlayer = nullptr; // webcam page only: "Tab 1", "Tab 2", "Tab 3"
    QLabel* imgPlayer = nullptr;                // webcam page only
    QLabel* labPlsWait = nullptr;               // webcam page only

    // Tag of the controls: 1 while the program itself changes them.
    int cbCountriesTag = 0;
    int edFilterTag = 0;
    int lvStationsTag = 0;

signals:
    // A row was double-clicked: the playback hook.
    void stationActivated(lumaro::Category category, const QString& name, const QString& address, int ident);
    void stopClicked(lumaro::Category category);
    void externClicked(lumaro::Category category);
    // The table was rebuilt (ShowStations ran).
    void stationsRebuilt(lumaro::Category category);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectFirstRow();
    void setUpKeyboard();
    void moveSelection(int step);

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
