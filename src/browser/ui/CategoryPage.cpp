#include "browser/ui/CategoryPage.h"

#include "browser/ui/WebViewMenu.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace lumaro {

std::shared_ptr<const CatalogueIndex> CatalogueBrowser::index() {
    StationList& list = stations();
    if (!m_index || !m_index->describes(list))
        m_index = CatalogueIndex::build(list, classify, translateCabel);
    return m_index;
}

std::shared_ptr<const CatalogueIndex> CatalogueBrowser::checkedIndex() {
    if (m_index && !m_index->stillDescribes(stations()))
        m_index.reset();
    return index();
}

CountryTexts CatalogueBrowser::countryTexts() const {
    return {strAll ? strAll() : QStringLiteral("Alle Sender"),
            strFavorit ? strFavorit() : QStringLiteral("Meine Favoriten")};
}

QString categorySuffix(Category c) {
    switch (c) {
    case Category::TV:
        return QStringLiteral("_TV");
    case Category::Zeitungen:
        return QStringLiteral("_Zeitungen");
    case Category::Webcam:
        return QStringLiteral("_Webcam");
    case Category::Musicvideo:
        return QStringLiteral("_Musicvideo");
    }
    return {};
}

namespace {

QWidget* separator(QWidget* parent, bool vertical) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("separator"));
    line->setStyleSheet(QStringLiteral("background-color: #6A6A6A;"));
    if (vertical)
        line->setFixedWidth(2);
    else
        line->setFixedHeight(2);
    return line;
}

// Draws the star of column 0 centred in its cell.
class StarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == StationTableModel::ColFavorit) {
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->decorationAlignment = Qt::AlignCenter;
            option->decorationSize = QSize(16, 16);
            option->displayAlignment = Qt::AlignCenter;
        }
    }
};

QToolButton* pictureButton(QWidget* parent, const QString& name, const QString& text, const QString& hint,
                           const QString& image) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(QIcon(image));
    b->setIconSize(QSize(32, 32));
    b->setFixedSize(40, 38);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setProperty("pictureButton", true);
    return b;
}

} // namespace

CategoryPage::CategoryPage(Category category, CatalogueBrowser* browser, QWidget* parent)
    : QWidget(parent), m_category(category), m_browser(browser) {
    const QString sfx = categorySuffix(category);
    setObjectName(QStringLiteral("page") +
                  (category == Category::Musicvideo ? QStringLiteral("MusicVideo") : sfx.mid(1)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    navColumn = new QWidget(this);
    navColumn->setObjectName(QStringLiteral("panNav") + sfx);
    navColumn->setFixedWidth(category == Category::TV ? 240 : 280);
    auto* nav = new QVBoxLayout(navColumn);
    nav->setContentsMargins(6, 6, 6, 4);
    nav->setSpacing(6);

    cbCountries = new QComboBox(navColumn);
    cbCountries->setObjectName(QStringLiteral("cbCountries") + sfx);
    cbCountries->setEditable(false);
    nav->addWidget(cbCountries);

    edFilter = new QLineEdit(navColumn);
    edFilter->setObjectName(QStringLiteral("edFilter") + sfx);
    edFilter->setPlaceholderText(QStringLiteral("Filter"));
    edFilter->setToolTip(QStringLiteral("Filter"));
    edFilter->setClearButtonEnabled(true);
    nav->addWidget(edFilter);

    m_model = new StationTableModel(this);
    m_model->setImages(m_browser->favPlus, m_browser->favMinus);
    m_model->setWorkingLanguage(m_browser->workingLanguage);
    lvStations = new QTableView(navColumn);
    lvStations->setObjectName(QStringLiteral("lvStations") + sfx);
    lvStations->setModel(m_model);
    lvStations->setItemDelegateForColumn(StationTableModel::ColFavorit, new StarDelegate(lvStations));
    lvStations->horizontalHeader()->hide();
    lvStations->verticalHeader()->hide();
    lvStations->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvStations->verticalHeader()->setDefaultSectionSize(21 + 2);
    lvStations->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lvStations->horizontalHeader()->setStretchLastSection(false);
    lvStations->setColumnWidth(StationTableModel::ColFavorit, 40);
    lvStations->horizontalHeader()->setSectionResizeMode(StationTableModel::ColSender, QHeaderView::Stretch);
    lvStations->setColumnHidden(StationTableModel::ColUrl, true);
    lvStations->setColumnHidden(StationTableModel::ColId, true);
    lvStations->setAlternatingRowColors(true);
    lvStations->setShowGrid(false);
    lvStations->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvStations->setSelectionMode(QAbstractItemView::SingleSelection);
    lvStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvStations->setWordWrap(false);
    lvStations->setTextElideMode(Qt::ElideRight);
    lvStations->setIconSize(QSize(16, 16));
    // One stop in the tab chain for the whole list; the arrow keys move inside it.
    lvStations->setTabKeyNavigation(false);
    nav->addWidget(lvStations, 1);

    labStationsCount = new QLabel(navColumn);
    labStationsCount->setObjectName(category == Category::Musicvideo
                                        ? QStringLiteral("labStations_Musikvideos_Count")
                                        : QStringLiteral("labStations") + sfx + "_Count");
    labStationsCount->setAlignment(Qt::AlignCenter);
    nav->addWidget(labStationsCount);

    row->addWidget(navColumn);
    m_separator = separator(this, true);
    row->addWidget(m_separator);

    playerArea = new QWidget(this);
    playerArea->setObjectName(QStringLiteral("panPlayer") + sfx);
    auto* player = new QVBoxLayout(playerArea);
    player->setContentsMargins(0, 0, 0, 0);
    player->setSpacing(0);

    browserView = new QWebEngineView(playerArea);
    browserView->setObjectName(QStringLiteral("Browser") + sfx);
    trimContextMenu(browserView);
    if (category == Category::Webcam) {
        tabControlPlayer = new QStackedWidget(playerArea);
        tabControlPlayer->setObjectName(QStringLiteral("tabControl_Player_Webcam"));
        browserView->setParent(tabControlPlayer);
        tabControlPlayer->addWidget(browserView); // "Tab 1"
        imgPlayer = new QLabel(tabControlPlayer);
        imgPlayer->setObjectName(QStringLiteral("imgPlayer_Webcam"));
        imgPlayer->setScaledContents(true);
        tabControlPlayer->addWidget(imgPlayer); // "Tab 2"
        labPlsWait = new QLabel(QStringLiteral("Bitte warten ..."), tabControlPlayer);
        labPlsWait->setObjectName(QStringLiteral("labPlsWait_Webcam"));
        labPlsWait->setAlignment(Qt::AlignCenter);
        QFont f = labPlsWait->font();
        f.setPixelSize(20);
        labPlsWait->setFont(f);
        tabControlPlayer->addWidget(labPlsWait); // "Tab 3"
        player->addWidget(tabControlPlayer, 1);
    } else {
        player->addWidget(browserView, 1);
    }

    panPlayerControls = new QWidget(playerArea);
    panPlayerControls->setObjectName(QStringLiteral("panPlayer") + sfx + "_Controls");
    panPlayerControls->setFixedHeight(42);
    auto* bar = new QHBoxLayout(panPlayerControls);
    bar->setContentsMargins(4, 2, 4, 2);
    if (category != Category::Webcam) {
        btnPlayerExtern = pictureButton(
            panPlayerControls, QStringLiteral("btnPlayer") + sfx + "_Extern", QStringLiteral("Extern"),
            QStringLiteral("Wiedergabe im externen Fenster"), QStringLiteral(":/images/extern.png"));
        bar->addWidget(btnPlayerExtern);
        connect(btnPlayerExtern, &QToolButton::clicked, this, [this] { emit externClicked(m_category); });
    }
    bar->addStretch(1);
    btnPlayerStop =
        pictureButton(panPlayerControls, QStringLiteral("btnPlayer") + sfx + "_Stop", QStringLiteral("Stop"),
                      QStringLiteral("Wiedergabe beenden"), QStringLiteral(":/images/stop.png"));
    bar->addWidget(btnPlayerStop);
    connect(btnPlayerStop, &QToolButton::clicked, this, [this] { emit stopClicked(m_category); });
    player->addWidget(panPlayerControls);
    panPlayerControls->hide();

    row->addWidget(playerArea, 1);

    connect(cbCountries, &QComboBox::activated, this, [this](int) { cbCountriesChange(); });
    connect(edFilter, &QLineEdit::textChanged, this, [this](const QString&) { edFilterChange(); });
    connect(lvStations, &QTableView::clicked, this,
            [this](const QModelIndex& i) { lvStationsCellClick(i.column(), i.row()); });
    connect(lvStations, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // The favourite column toggles the star; it plays nothing.
        if (i.column() == StationTableModel::ColFavorit)
            return;
        // The selected row plays, as the list has one while it holds rows.
        const QModelIndex current = lvStations->currentIndex();
        const int r = current.isValid() ? current.row() : i.row();
        emit stationActivated(m_category, m_model->name(r), m_model->address(r), m_model->ident(r));
    });
    setUpKeyboard();
}

void CategoryPage::setUpKeyboard() {
    lvStations->installEventFilter(this);
    edFilter->installEventFilter(this);
    // Tab: country box, filter, list, Stop, Extern, then the page in the player.
    QWidget* chain[] = {cbCountries, edFilter, lvStations, btnPlayerStop, btnPlayerExtern, browserView};
    QWidget* previous = nullptr;
    for (QWidget* w : chain) {
        if (!w)
            continue;
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
    // The player's Stop comes up when a load takes longer than a moment, so an endless page can always be
    // stopped while quick loads (the idle page after a stop) leave the strip as it is.
    m_slowLoadTimer.setSingleShot(true);
    m_slowLoadTimer.setInterval(1000);
    connect(&m_slowLoadTimer, &QTimer::timeout, this, [this] {
        if (m_loading && (m_category != Category::Webcam || tabControlPlayer->currentWidget() == browserView))
            panPlayerControls->show();
    });
    connect(browserView, &QWebEngineView::loadStarted, this, [this] {
        if (!m_loading) {
            m_stripBeforeLoad = !panPlayerControls->isHidden();
            m_loading = true;
        }
        m_slowLoadTimer.start();
    });
    // Runs before the completion handling, which then sets the strip as it must be after the load.
    connect(browserView, &QWebEngineView::loadFinished, this, [this](bool) {
        m_slowLoadTimer.stop();
        if (!m_loading)
            return;
        m_loading = false;
        panPlayerControls->setVisible(m_stripBeforeLoad);
    });
}

bool CategoryPage::playCurrentRow() {
    const QModelIndex current = lvStations->currentIndex();
    if (!current.isValid() || !lvStations->isEnabled())
        return false;
    const int r = current.row();
    emit stationActivated(m_category, m_model->name(r), m_model->address(r), m_model->ident(r));
    return true;
}

bool CategoryPage::toggleCurrentFavourite() {
    const QModelIndex current = lvStations->currentIndex();
    if (!current.isValid())
        return false;
    lvStationsCellClick(StationTableModel::ColFavorit, current.row());
    return true;
}

void CategoryPage::moveSelection(int step) {
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex current = lvStations->currentIndex();
    const int row = current.isValid() ? qBound(0, current.row() + step, rows - 1) : 0;
    const QModelIndex target = m_model->index(row, StationTableModel::ColSender);
    lvStations->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    lvStations->scrollTo(target);
}

bool CategoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvStations && event->type() == QEvent::EnabledChange) {
        // The list is disabled while a station loads; focus it had comes back once it is enabled.
        if (!lvStations->isEnabled()) {
            m_listHadFocus = lvStations->hasFocus() || m_listHadFocus;
        } else if (m_listHadFocus) {
            m_listHadFocus = false;
            QWidget* focus = QApplication::focusWidget();
            if (isVisible() && (!focus || focus == this || isAncestorOf(focus)))
                lvStations->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (watched == lvStations && mods == Qt::NoModifier) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            playCurrentRow();
            return true;
        case Qt::Key_Space:
        case Qt::Key_Asterisk:
            toggleCurrentFavourite();
            return true;
        default:
            return false;
        }
    }
    if (watched == lvStations && key->key() == Qt::Key_Asterisk) {
        toggleCurrentFavourite();
        return true;
    }
    if (watched == edFilter && mods == Qt::NoModifier) {
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            // The first Down from the filter lands on the selected row; later keys move in the list.
            if (lvStations->currentIndex().isValid() && key->key() == Qt::Key_Up)
                moveSelection(-1);
            lvStations->setFocus(Qt::TabFocusReason);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            playCurrentRow();
            return true;
        default:
            return false;
        }
    }
    return false;
}

void CategoryPage::setPlayerFullScreen(bool on) {
    navColumn->setVisible(!on);
    if (m_separator)
        m_separator->setVisible(!on);
}

bool CategoryPage::playerFullScreen() const {
    return navColumn->isHidden();
}

void CategoryPage::ShowCountries() {
    cbCountriesTag = 1;
    cbCountries->setUpdatesEnabled(false);
    cbCountries->clear();
    const auto index = m_browser->checkedIndex();
    cbCountries->addItems(
        buildCountryItems(*index, m_browser->stations(), m_category, m_browser->countryTexts()));
    cbCountries->setCurrentIndex(0);
    cbCountries->setUpdatesEnabled(true);
    cbCountriesTag = 0;
    cbCountries->setMaxVisibleItems(m_category == Category::TV ? 10 : 16);
    cbCountriesChange();
}

void CategoryPage::cbCountriesChange() {
    if (cbCountriesTag > 0)
        return;
    ShowStations(cbCountries->currentIndex() >= 0 ? cbCountries->currentText() : QString());
}

void CategoryPage::edFilterChange() {
    if (edFilterTag == 1)
        return;
    cbCountriesChange();
}

void CategoryPage::ShowStations(const QString& country) {
    lvStationsTag = 1;
    const QString filter = edFilter->text();
    const auto index = m_browser->index();
    auto rows = buildStationRows(*index, m_browser->stations(), m_category, country, filter,
                                 m_browser->countryTexts());
    const int count = int(rows.size());
    m_model->setRows(index, std::move(rows));
    selectFirstRow();
    lvStationsTag = 0;
    labStationsCount->setText(countLabelText(filter, count, m_browser->translate));
    emit stationsRebuilt(m_category);
}

void CategoryPage::selectFirstRow() {
    if (m_model->rowCount() > 0)
        lvStations->selectionModel()->setCurrentIndex(m_model->index(0, StationTableModel::ColSender),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
}

void CategoryPage::lvStationsCellClick(int column, int row) {
    if (column != StationTableModel::ColFavorit)
        return;
    // Qt selects the pressed row before it reports the click, so the clicked row is the selected one.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int ident = m_model->ident(row);
    if (ident < 0)
        return;
    const std::optional<bool> favourite = toggleFavourite(m_browser->stations(), ident);
    if (!favourite)
        return;
    SetItemFav(row, *favourite, true);
    if (m_browser->setDataFileChanged)
        m_browser->setDataFileChanged();
}

void CategoryPage::SetItemFav(int row, bool favorite, bool refresh) {
    m_model->setFavorite(row, favorite, refresh);
}

void CategoryPage::ShowAllStations() {
    clearFilterQuietly();
    const int all = cbCountries->findText(m_browser->countryTexts().all);
    cbCountries->setCurrentIndex(all >= 0 ? all : 0);
    cbCountriesChange();
}

void CategoryPage::clearFilterQuietly() {
    edFilterTag = 1;
    edFilter->clear();
    edFilterTag = 0;
}

} // namespace lumaro
