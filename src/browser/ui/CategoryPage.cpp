/*
 * The page of one category: a navigation column (country box, filter, station table, count label)
 * beside a player area with a web view slot and a control strip holding Stop, plus Extern for
 * categories without images. Choosing a country or typing in the filter runs cbCountriesChange,
 * then ShowStations, which builds rows from the browser's shared CatalogueIndex into the model,
 * selects the first row and updates the count label. m_cbCountriesTag and m_edFilterTag stop that
 * rebuild while the code itself refills the box or clears the filter. Keys, the list's enabled
 * state and strip visibility go through eventFilter. During a load, m_loading, m_stripBeforeLoad
 * and a one-second timer decide whether the strip shows.
 */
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
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace lumaro {

// Reuses the cached index while it still describes the list by identity and size, otherwise builds
// a new one. Records changed in place are not noticed here; checkedIndex covers that at a higher
// cost.
std::shared_ptr<const CatalogueIndex> CatalogueBrowser::index() {
    StationList& list = stations();
    if (!m_index || !m_index->describes(list))
        m_index = CatalogueIndex::build(list, classify, translateCabel, fullNames.get());
    return m_index;
}

// Drops the cache also when a record changed in place beyond its favourite mark, then rebuilds
// through index(). refillCountries uses this so the country box sees changed labels, while
// ShowStations, called on each keystroke, uses index().
std::shared_ptr<const CatalogueIndex> CatalogueBrowser::checkedIndex() {
    if (m_index && !m_index->stillDescribes(stations()))
        m_index.reset();
    return index();
}

// Falls back to German defaults when the browser's callbacks are unset; the brace order follows
// the CountryTexts fields all, favorit, recent.
CountryTexts CatalogueBrowser::countryTexts() const {
    return {strAll ? strAll() : QStringLiteral("Alle Sender"),
            strFavorit ? strFavorit() : QStringLiteral("Meine Favoriten"),
            translate ? translate(QStringLiteral("Zuletzt gesehen")) : QStringLiteral("Zuletzt gesehen")};
}

// The suffix is appended to widget object names so the widgets of each category's page have
// distinct names.
QString categorySuffix(Category c) {
    return QString::fromLatin1(categoryInfo(c).suffix);
}

namespace {

// A grey bar 2 pixels thick: fixed width when vertical, fixed height otherwise, leaving the other
// direction to the layout.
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
    // Puts the star decoration at the top with centred alignment at 16x16, so it sits in the
    // middle of the 40-pixel favourite column.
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

// Column 1: the logo square before the name; with guide data the name on the first line and now/next
// below it in a smaller font.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Without now/next text the default painting is used. Otherwise background, selection and logo
    // are drawn with the text removed, then the name is drawn elided in the upper half and the
    // guide line in a smaller, dimmed font in the lower half. Both start at the text rectangle the
    // style computes after the logo.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString line = index.data(StationTableModel::NowNextRole).toString();
        if (line.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Example: with guide rows of 2 * 17 + 2 = 36 pixels, half is 18, so the name gets the top
        // 18 pixels and now/next the bottom 18.
        const int half = opt.rect.height() / 2;
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignBottom;
        const QRect full = opt.rect;
        // The name in the upper half (the icon stays centred in the whole cell).
        QStyleOptionViewItem upper(opt);
        upper.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &upper, painter, widget);
        // Computed from opt, which still holds the text, so its left edge lies after the logo
        // square.
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        painter->save();
        // The pen follows the selected and enabled state, so the hand-drawn text stays readable on
        // the highlight like the default painting.
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        const QRect top(text.left(), full.top(), text.width(), half);
        painter->drawText(top.adjusted(2, 1, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, top.width() - 4));
        QFont small = opt.font;
        // Three pixels below the row font, at least 9; a font sized in points has no pixel size
        // (-1) and gets 11. Example: 13 px gives 10, 11 px gives max(9, 8) = 9.
        small.setPixelSize(std::max(9, opt.font.pixelSize() > 0 ? opt.font.pixelSize() - 3 : 11));
        painter->setFont(small);
        QColor dim = painter->pen().color();
        dim.setAlphaF(0.7f);
        painter->setPen(dim);
        const QRect bottom(text.left(), full.top() + half, text.width(), full.height() - half);
        painter->drawText(bottom.adjusted(2, 0, -2, -1), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(line, Qt::ElideRight, bottom.width() - 4));
        painter->restore();
    }

protected:
    // Reserves a square of kLogoSide for the logo on every row, with or without guide data, so
    // names line up.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationSize = QSize(StationTableModel::kLogoSide, StationTableModel::kLogoSide);
    }
};

// An icon-only, auto-raised button with a 32-pixel icon in a fixed 40x38 frame; the text is still
// set but not shown in this style, and the dynamic property pictureButton is set true.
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

// All widget names come from the category's CategoryInfo: the page name, the count label name and
// a suffix on the rest.
CategoryPage::CategoryPage(Category category, CatalogueBrowser* browser, QWidget* parent)
    : QWidget(parent), m_category(category), m_browser(browser) {
    const CategoryInfo& info = categoryInfo(category);
    const QString sfx = QString::fromLatin1(info.suffix);
    setObjectName(QString::fromLatin1(info.pageName));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The column's width is fixed per category by listWidth, so the player area takes all width
    // left over.
    m_navColumn = new QWidget(this);
    m_navColumn->setObjectName(QStringLiteral("panNav") + sfx);
    m_navColumn->setFixedWidth(info.listWidth);
    auto* nav = new QVBoxLayout(m_navColumn);
    nav->setContentsMargins(6, 6, 6, 4);
    nav->setSpacing(6);

    m_cbCountries = new QComboBox(m_navColumn);
    m_cbCountries->setObjectName(QStringLiteral("cbCountries") + sfx);
    m_cbCountries->setEditable(false);
    nav->addWidget(m_cbCountries);

    m_edFilter = new QLineEdit(m_navColumn);
    m_edFilter->setObjectName(QStringLiteral("edFilter") + sfx);
    m_edFilter->setPlaceholderText(QStringLiteral("Filter"));
    m_edFilter->setToolTip(QStringLiteral("Filter"));
    m_edFilter->setClearButtonEnabled(true);
    nav->addWidget(m_edFilter);

    // The model gets its favourite images and working language before the view is attached to it.
    m_model = new StationTableModel(this);
    m_model->setImages(m_browser->favPlus, m_browser->favMinus);
    m_model->setWorkingLanguage(m_browser->workingLanguage);
    m_lvStations = new QTableView(m_navColumn);
    m_lvStations->setObjectName(QStringLiteral("lvStations") + sfx);
    m_lvStations->setModel(m_model);
    m_lvStations->setItemDelegateForColumn(StationTableModel::ColFavorit, new StarDelegate(m_lvStations));
    m_lvStations->setItemDelegateForColumn(StationTableModel::ColSender, new NameDelegate(m_lvStations));
    m_lvStations->horizontalHeader()->hide();
    m_lvStations->verticalHeader()->hide();
    // Rows have a fixed height of 21 + 2 pixels; setRowExtras raises it to 36 while some entry has
    // guide data.
    m_lvStations->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_lvStations->verticalHeader()->setDefaultSectionSize(21 + 2);
    m_lvStations->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_lvStations->horizontalHeader()->setStretchLastSection(false);
    // Only the star column (40 px) and the stretched name column are shown; the URL and Id columns
    // stay in the model but are hidden.
    m_lvStations->setColumnWidth(StationTableModel::ColFavorit, 40);
    m_lvStations->horizontalHeader()->setSectionResizeMode(StationTableModel::ColSender,
                                                           QHeaderView::Stretch);
    m_lvStations->setColumnHidden(StationTableModel::ColUrl, true);
    m_lvStations->setColumnHidden(StationTableModel::ColId, true);
    m_lvStations->setAlternatingRowColors(true);
    m_lvStations->setShowGrid(false);
    m_lvStations->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvStations->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvStations->setWordWrap(false);
    m_lvStations->setTextElideMode(Qt::ElideRight);
    m_lvStations->setIconSize(QSize(16, 16));
    // One stop in the tab chain for the whole list; the arrow keys move inside it.
    m_lvStations->setTabKeyNavigation(false);
    // The favourites are put into their order by dragging their rows (the model allows it only there).
    m_lvStations->setDragEnabled(true);
    // Drops land between rows (overwrite mode off) as moves; the model's entryMoved then reports
    // the moved entry.
    m_lvStations->setAcceptDrops(true);
    m_lvStations->setDropIndicatorShown(true);
    m_lvStations->setDragDropMode(QAbstractItemView::DragDrop);
    m_lvStations->setDragDropOverwriteMode(false);
    m_lvStations->setDefaultDropAction(Qt::MoveAction);
    // The context menu is requested through a signal so the page can choose the row first and emit
    // stationMenuRequested.
    m_lvStations->setContextMenuPolicy(Qt::CustomContextMenu);
    nav->addWidget(m_lvStations, 1);

    m_labStationsCount = new QLabel(m_navColumn);
    m_labStationsCount->setObjectName(QString::fromLatin1(info.countLabelName));
    m_labStationsCount->setAlignment(Qt::AlignCenter);
    nav->addWidget(m_labStationsCount);

    row->addWidget(m_navColumn);
    m_separator = separator(this, true);
    row->addWidget(m_separator);

    m_playerArea = new QWidget(this);
    m_playerArea->setObjectName(QStringLiteral("panPlayer") + sfx);
    auto* player = new QVBoxLayout(m_playerArea);
    player->setContentsMargins(0, 0, 0, 0);
    player->setSpacing(0);

    m_viewSlot = new QWidget(m_playerArea);
    m_viewSlot->setObjectName(QStringLiteral("panView") + sfx);
    auto* slotLayout = new QVBoxLayout(m_viewSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // Image categories get a stack of three pages in this order: 0 the view slot, 1 the webcam
    // image, 2 the wait text; showPlayerTab, showWebcamImage and showWebcamWait select them by
    // these indices.
    if (info.showsImages) {
        m_tabControlPlayer = new QStackedWidget(m_playerArea);
        m_tabControlPlayer->setObjectName(QStringLiteral("tabControl_Player") + sfx);
        // The slot was created under the player area and is moved into the stack, so it is a page
        // there and not a child of the area's layout.
        m_viewSlot->setParent(m_tabControlPlayer);
        m_tabControlPlayer->addWidget(m_viewSlot); // "Tab 1"
        m_imgPlayer = new QLabel(m_tabControlPlayer);
        m_imgPlayer->setObjectName(QStringLiteral("imgPlayer") + sfx);
        // Webcam images keep their aspect ratio.
        m_imgPlayer->setAlignment(Qt::AlignCenter);
        // The Ignored policy keeps a large pixmap from growing the layout; the event filter
        // rescales the image to each new size instead.
        m_imgPlayer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_imgPlayer->installEventFilter(this);
        m_tabControlPlayer->addWidget(m_imgPlayer); // "Tab 2"
        m_labPlsWait = new QLabel(QStringLiteral("Bitte warten ..."), m_tabControlPlayer);
        m_labPlsWait->setObjectName(QStringLiteral("labPlsWait") + sfx);
        m_labPlsWait->setAlignment(Qt::AlignCenter);
        QFont f = m_labPlsWait->font();
        f.setPixelSize(20);
        m_labPlsWait->setFont(f);
        m_tabControlPlayer->addWidget(m_labPlsWait); // "Tab 3"
        player->addWidget(m_tabControlPlayer, 1);
    } else {
        player->addWidget(m_viewSlot, 1);
    }

    // The strip is 42 pixels high and starts hidden; its event filter reports each show and hide
    // as controlBarChanged.
    m_panPlayerControls = new QWidget(m_playerArea);
    m_panPlayerControls->setObjectName(QStringLiteral("panPlayer") + sfx + "_Controls");
    m_panPlayerControls->setFixedHeight(42);
    auto* bar = new QHBoxLayout(m_panPlayerControls);
    bar->setContentsMargins(4, 2, 4, 2);
    // Only categories without images get Extern; for the others m_btnPlayerExtern stays null,
    // which the tab chain and webView allow for.
    if (!info.showsImages) {
        m_btnPlayerExtern = pictureButton(
            m_panPlayerControls, QStringLiteral("btnPlayer") + sfx + "_Extern", QStringLiteral("Extern"),
            QStringLiteral("Wiedergabe im externen Fenster"), QStringLiteral(":/images/extern.png"));
        bar->addWidget(m_btnPlayerExtern);
        connect(m_btnPlayerExtern, &QToolButton::clicked, this, [this] { emit externClicked(m_category); });
    }
    bar->addStretch(1);
    m_btnPlayerStop = pictureButton(m_panPlayerControls, QStringLiteral("btnPlayer") + sfx + "_Stop",
                                    QStringLiteral("Stop"), QStringLiteral("Wiedergabe beenden"),
                                    QStringLiteral(":/images/stop.png"));
    bar->addWidget(m_btnPlayerStop);
    connect(m_btnPlayerStop, &QToolButton::clicked, this, [this] { emit stopClicked(m_category); });
    player->addWidget(m_panPlayerControls);
    m_panPlayerControls->hide();
    m_panPlayerControls->installEventFilter(this);

    row->addWidget(m_playerArea, 1);

    // activated fires only on a choice by the user, not on setCurrentIndex, so code that sets the
    // box (selectCountry, ShowAllStations, refillCountries callers) runs cbCountriesChange itself.
    connect(m_cbCountries, &QComboBox::activated, this, [this](int) { cbCountriesChange(); });
    // textChanged also fires when the code clears the filter; edFilterChange checks m_edFilterTag
    // for that case.
    connect(m_edFilter, &QLineEdit::textChanged, this, [this](const QString&) { edFilterChange(); });
    connect(m_lvStations, &QTableView::clicked, this,
            [this](const QModelIndex& i) { lvStationsCellClick(i.column(), i.row()); });
    connect(m_lvStations, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { lvStationsCellDblClick(i.column(), i.row()); });
    // Uses the row under the pointer, else the current row, and asks for nothing while the list is
    // disabled; the row is selected first so the menu's target is the selected row.
    connect(m_lvStations, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QModelIndex i = m_lvStations->indexAt(pos);
        if (!i.isValid())
            i = m_lvStations->currentIndex();
        if (!i.isValid() || !m_lvStations->isEnabled())
            return;
        m_lvStations->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
        emit stationMenuRequested(m_category, m_model->ident(i.row()),
                                  m_lvStations->viewport()->mapToGlobal(pos));
    });
    // The new order is computed from the rows as they stand at the drop; without a shared index
    // there are no rows to order.
    connect(m_model, &StationTableModel::entryMoved, this, [this](int ident, int before) {
        if (!m_model->catalogueIndex())
            return;
        const std::vector<int> order =
            movedFavouriteOrder(*m_model->catalogueIndex(), m_model->rows(), ident, before);
        // The view is still inside its drop: the rows are rebuilt after it.
        QMetaObject::invokeMethod(
            this,
            [this, order, ident] {
                if (m_browser->reorderFavourites)
                    m_browser->reorderFavourites(order);
                cbCountriesChange();
                selectIdent(ident);
            },
            Qt::QueuedConnection);
    });
    // Key handling and tab order need all widgets built above, so this runs last.
    setUpKeyboard();
}

// The filters on list and filter field catch the keys handled in eventFilter; the list's filter
// also sees its EnabledChange.
void CategoryPage::setUpKeyboard() {
    m_lvStations->installEventFilter(this);
    m_edFilter->installEventFilter(this);
    // Tab: country box, filter, list, Stop, Extern, then the page in the player.
    QWidget* chain[] = {m_cbCountries, m_edFilter, m_lvStations, m_btnPlayerStop, m_btnPlayerExtern};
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
        // Shows the strip only if the load still runs and the web view page is the one shown, not
        // the webcam image or wait text.
        if (m_loading &&
            (!categoryInfo(m_category).showsImages || m_tabControlPlayer->currentWidget() == m_viewSlot))
            m_panPlayerControls->show();
    });
}

// Created on first use and kept; it is put in the view slot and in the tab chain after the last
// player button.
QWebEngineView* CategoryPage::webView() {
    if (m_browserView)
        return m_browserView;
    m_browserView = new QWebEngineView(m_viewSlot);
    m_browserView->setObjectName(QStringLiteral("Browser") + categorySuffix(m_category));
    trimContextMenu(m_browserView);
    m_viewSlot->layout()->addWidget(m_browserView);
    setTabOrder(m_btnPlayerExtern ? m_btnPlayerExtern : m_btnPlayerStop, m_browserView);
    // The strip's state is saved only when a load sequence begins; further starts during the same
    // load restart the timer without overwriting the saved state.
    connect(m_browserView, &QWebEngineView::loadStarted, this, [this] {
        if (!m_loading) {
            m_stripBeforeLoad = !m_panPlayerControls->isHidden();
            m_loading = true;
        }
        m_slowLoadTimer.start();
    });
    // Runs before the completion handling, which then sets the strip as it must be after the load.
    connect(m_browserView, &QWebEngineView::loadFinished, this, [this](bool) {
        // A finished load puts the strip back as it was before the load, undoing a show by the
        // timer.
        m_slowLoadTimer.stop();
        if (!m_loading)
            return;
        m_loading = false;
        m_panPlayerControls->setVisible(m_stripBeforeLoad);
    });
    return m_browserView;
}

// Plays the current row rather than the reported row, falling back to the reported one only when
// there is no current index; rows out of range play nothing.
void CategoryPage::lvStationsCellDblClick(int column, int row) {
    // The favourite column toggles the star; it plays nothing.
    if (column == StationTableModel::ColFavorit)
        return;
    // The selected row plays, as the list has one while it holds rows.
    const QModelIndex current = m_lvStations->currentIndex();
    const int r = current.isValid() ? current.row() : row;
    if (r < 0 || r >= m_model->rowCount())
        return;
    emit stationActivated(m_category, m_model->name(r), m_model->address(r), m_model->ident(r));
}

// Returns false when no row is current or the list is disabled, as it is while a station loads.
bool CategoryPage::playCurrentRow() {
    const QModelIndex current = m_lvStations->currentIndex();
    if (!current.isValid() || !m_lvStations->isEnabled())
        return false;
    const int r = current.row();
    emit stationActivated(m_category, m_model->name(r), m_model->address(r), m_model->ident(r));
    return true;
}

// Goes through the cell click path, so the same ident checks and data file notice apply as for a
// mouse click.
bool CategoryPage::toggleCurrentFavourite() {
    const QModelIndex current = m_lvStations->currentIndex();
    if (!current.isValid())
        return false;
    lvStationsCellClick(StationTableModel::ColFavorit, current.row());
    return true;
}

// Clamps to the list. Example: 10 rows, current 9, step +1 gives row 9; with no current row any
// step lands on row 0.
void CategoryPage::moveSelection(int step) {
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex current = m_lvStations->currentIndex();
    const int row = current.isValid() ? qBound(0, current.row() + step, rows - 1) : 0;
    const QModelIndex target = m_model->index(row, StationTableModel::ColSender);
    m_lvStations->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    m_lvStations->scrollTo(target);
}

bool CategoryPage::eventFilter(QObject* watched, QEvent* event) {
    // Show and hide both to the parent and on screen count, so the signal follows hide() and
    // setVisible calls on the strip.
    if (watched == m_panPlayerControls) {
        const QEvent::Type t = event->type();
        if (t == QEvent::ShowToParent || t == QEvent::HideToParent || t == QEvent::Show || t == QEvent::Hide)
            emit controlBarChanged();
        return false;
    }
    // Rescales the kept original on each resize, so repeated resizes never scale an already scaled
    // pixmap.
    if (watched == m_imgPlayer) {
        if (event->type() == QEvent::Resize && !m_webcamImage.isNull())
            scaleWebcamImage();
        return false;
    }
    if (watched == m_lvStations && event->type() == QEvent::EnabledChange) {
        // The list is disabled while a station loads; focus it had comes back once it is enabled.
        if (!m_lvStations->isEnabled()) {
            // Or-ed with the old flag, since setStationListEnabled may have noted the focus before
            // disabling moved it away.
            m_listHadFocus = m_lvStations->hasFocus() || m_listHadFocus;
        } else if (m_listHadFocus) {
            m_listHadFocus = false;
            QWidget* focus = QApplication::focusWidget();
            // Gives focus back only while the page is visible and the focus is nowhere or inside
            // this page, so focus the user moved elsewhere stays there.
            if (isVisible() && (!focus || focus == this || isAncestorOf(focus)))
                m_lvStations->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is removed so the number pad's Enter counts as a plain key.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    // Enter plays the selected row from the list and from the filter.
    if ((watched == m_lvStations || watched == m_edFilter) && plain &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        playCurrentRow();
        return true;
    }
    // "*" toggles the favourite with any modifier (it needs Shift on many layouts), Space only alone.
    if (watched == m_lvStations &&
        (key->key() == Qt::Key_Asterisk || (plain && key->key() == Qt::Key_Space))) {
        toggleCurrentFavourite();
        return true;
    }
    if (watched == m_edFilter && plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
        // The first Down from the filter lands on the selected row; later keys move in the list.
        if (m_lvStations->currentIndex().isValid() && key->key() == Qt::Key_Up)
            moveSelection(-1);
        m_lvStations->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

// Full screen hides the navigation column and separator, leaving the player area the whole width.
void CategoryPage::setPlayerFullScreen(bool on) {
    m_navColumn->setVisible(!on);
    if (m_separator)
        m_separator->setVisible(!on);
}

// isHidden reports the explicit hide, so the answer holds even while the page itself is not shown.
bool CategoryPage::playerFullScreen() const {
    return m_navColumn->isHidden();
}

// Rebuilds the box with its change handling muted, then selects the item spelled exactly like
// keep, else item 0. Returns whether keep was found; without keep it is always false.
bool CategoryPage::refillCountries(const std::optional<QString>& keep) {
    m_cbCountriesTag = 1;
    m_cbCountries->setUpdatesEnabled(false);
    m_cbCountries->clear();
    const auto index = m_browser->checkedIndex();
    m_cbCountries->addItems(buildCountryItems(*index, m_browser->stations(), m_category,
                                              m_browser->countryTexts(), m_browser->marks.get()));
    const int kept = keep ? m_cbCountries->findText(*keep) : -1;
    m_cbCountries->setCurrentIndex(kept >= 0 ? kept : 0);
    m_cbCountries->setUpdatesEnabled(true);
    m_cbCountriesTag = 0;
    return kept >= 0;
}

// Fills the box from item 0, sets how many rows its popup shows, then builds the station rows
// once.
void CategoryPage::ShowCountries() {
    refillCountries(std::nullopt);
    m_cbCountries->setMaxVisibleItems(categoryInfo(m_category).countryListRows);
    cbCountriesChange();
}

// Ignored while the box is being refilled; with no item current the rows are built for an empty
// country.
void CategoryPage::cbCountriesChange() {
    if (m_cbCountriesTag > 0)
        return;
    ShowStations(m_cbCountries->currentIndex() >= 0 ? m_cbCountries->currentText() : QString());
}

// A filter edit rebuilds the rows for the country item currently shown.
void CategoryPage::edFilterChange() {
    if (m_edFilterTag == 1)
        return;
    cbCountriesChange();
}

// Uses index(), not checkedIndex, to keep each keystroke cheap. Rows can be reordered only in the
// favourites item with an empty filter, because a filtered list shows only part of the order.
void CategoryPage::ShowStations(const QString& country) {
    const QString filter = m_edFilter->text();
    const auto index = m_browser->index();
    const CountryTexts texts = m_browser->countryTexts();
    auto rows = buildStationRows(*index, m_browser->stations(), m_category, country, filter, texts,
                                 m_browser->marks.get());
    const int count = int(rows.size());
    // The favourites' own order is changed on the whole list only.
    m_model->setReorderable(country == texts.favorit && filter.isEmpty());
    // The model keeps the shared index, so the rows' entry positions stay valid as long as the
    // model shows them.
    m_model->setRows(index, std::move(rows));
    // Each rebuild selects the first row; marksChanged and the reorder handler select their entry
    // again afterwards.
    selectFirstRow();
    m_labStationsCount->setText(countLabelText(filter, count, m_browser->translate));
    emit stationsRebuilt(m_category);
}

void CategoryPage::selectFirstRow() {
    if (m_model->rowCount() > 0)
        m_lvStations->selectionModel()->setCurrentIndex(m_model->index(0, StationTableModel::ColSender),
                                                        QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

// A null extras object leaves the row height as it is; otherwise the height follows guideChanged
// from now on.
void CategoryPage::setRowExtras(StationRowExtras* extras) {
    m_model->setExtras(extras);
    if (!extras)
        return;
    const auto fitRows = [this, extras] {
        // A second line for now and next while some entry has guide data.
        m_lvStations->verticalHeader()->setDefaultSectionSize(extras->hasGuide() ? 2 * 17 + 2 : 21 + 2);
    };
    connect(extras, &StationRowExtras::guideChanged, this, fitRows);
    fitRows();
}

// Only the star column reacts. The row must exist and have an ident of at least 0, and
// toggleFavourite must find an entry; then the row shows the new mark and the data file is
// reported as changed.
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

// The filter is cleared quietly so that only one rebuild runs, for the Str_All item or item 0 when
// it is absent.
void CategoryPage::ShowAllStations() {
    clearFilterQuietly();
    const int all = m_cbCountries->findText(m_browser->countryTexts().all);
    m_cbCountries->setCurrentIndex(all >= 0 ? all : 0);
    cbCountriesChange();
}

// With rows false and the shown item still present, only the box is refilled. Otherwise the rows
// are rebuilt and the row that was current is selected again. Example: the last favourite is
// removed, the favourites item disappears, kept is false, so the box falls to item 0 and the rows
// are rebuilt.
void CategoryPage::marksChanged(bool rows) {
    const QString shown = m_cbCountries->currentText();
    const int ident = currentIdent();
    const bool kept = refillCountries(shown);
    if (!rows && kept)
        return;
    cbCountriesChange();
    if (ident >= 0)
        selectIdent(ident);
}

// -1 when no row is current.
int CategoryPage::currentIdent() const {
    const QModelIndex current = m_lvStations->currentIndex();
    return current.isValid() ? m_model->ident(current.row()) : -1;
}

// Selects and scrolls to the first row with this ident; false when no row has it.
bool CategoryPage::selectIdent(int ident) {
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->ident(r) != ident)
            continue;
        const QModelIndex target = m_model->index(r, StationTableModel::ColSender);
        m_lvStations->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
        m_lvStations->scrollTo(target);
        return true;
    }
    return false;
}

// The tag makes edFilterChange ignore the textChanged sent by clear().
void CategoryPage::clearFilterQuietly() {
    m_edFilterTag = 1;
    m_edFilter->clear();
    m_edFilterTag = 0;
}

int CategoryPage::countryCount() const {
    return m_cbCountries->count();
}

QString CategoryPage::countryText(int index) const {
    return m_cbCountries->itemText(index);
}

QString CategoryPage::currentCountry() const {
    return m_cbCountries->currentText();
}

// An index out of range leaves the box as it is but still rebuilds the rows for its current item.
void CategoryPage::selectCountry(int index) {
    if (index >= 0 && index < m_cbCountries->count())
        m_cbCountries->setCurrentIndex(index);
    cbCountriesChange();
}

void CategoryPage::setCountText(const QString& text) {
    m_labStationsCount->setText(text);
    m_labStationsCount->setAlignment(Qt::AlignCenter);
}

// Selecting all lets the next keystroke replace the old filter.
void CategoryPage::focusFilter(Qt::FocusReason reason) {
    m_edFilter->setFocus(reason);
    m_edFilter->selectAll();
}

bool CategoryPage::filterVisible() const {
    return m_edFilter->isVisible();
}

void CategoryPage::setStationListEnabled(bool enabled) {
    // Disabling moves the focus on before the list hears of it, so it is noted here.
    if (!enabled && m_lvStations->isEnabled() && m_lvStations->hasFocus())
        m_listHadFocus = true;
    m_lvStations->setEnabled(enabled);
}

bool CategoryPage::stationListEnabled() const {
    return m_lvStations->isEnabled();
}

bool CategoryPage::stationListHasFocus() const {
    return m_lvStations->hasFocus();
}

void CategoryPage::focusStationList(Qt::FocusReason reason) {
    m_lvStations->setFocus(reason);
}

// Toggling updates and updating the viewport forces a full repaint; the current index is then set
// again so its whole row is selected.
void CategoryPage::repaintStationList() {
    const QModelIndex current = m_lvStations->currentIndex();
    m_lvStations->setUpdatesEnabled(false);
    m_lvStations->setUpdatesEnabled(true);
    m_lvStations->viewport()->update();
    if (current.isValid())
        m_lvStations->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect |
                                                                     QItemSelectionModel::Rows);
}

QAbstractItemView* CategoryPage::stationView() const {
    return m_lvStations;
}

// controlBarVisible reads isHidden, the explicit state, so it answers the same while the page is
// not on screen.
void CategoryPage::setControlBarVisible(bool visible) {
    m_panPlayerControls->setVisible(visible);
}

bool CategoryPage::controlBarVisible() const {
    return !m_panPlayerControls->isHidden();
}

// click() emits clicked, so the stop goes through the same handler as a mouse click and emits
// stopClicked.
void CategoryPage::clickStop() {
    m_btnPlayerStop->click();
}

// Pages without images have no stack, and these three calls do nothing there.
void CategoryPage::showPlayerTab() {
    if (m_tabControlPlayer)
        m_tabControlPlayer->setCurrentIndex(0);
}

void CategoryPage::showWebcamImage() {
    if (m_tabControlPlayer)
        m_tabControlPlayer->setCurrentIndex(1);
}

void CategoryPage::showWebcamWait() {
    if (m_tabControlPlayer)
        m_tabControlPlayer->setCurrentIndex(2);
}

// Pages without the image label ignore images.
void CategoryPage::setWebcamImage(const QPixmap& image) {
    if (!m_imgPlayer)
        return;
    m_webcamImage = image;
    scaleWebcamImage();
}

// A null image clears the label. The target is at least 1x1 so a not yet laid out label still gets
// a pixmap; the aspect ratio is kept.
void CategoryPage::scaleWebcamImage() {
    if (m_webcamImage.isNull()) {
        m_imgPlayer->clear();
        return;
    }
    const QSize area = m_imgPlayer->size().expandedTo(QSize(1, 1));
    m_imgPlayer->setPixmap(m_webcamImage.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Pages without the wait label ignore the text; the colour is set with it.
void CategoryPage::setWaitText(const QString& text) {
    if (!m_labPlsWait)
        return;
    m_labPlsWait->setText(text);
    m_labPlsWait->setStyleSheet(QStringLiteral("color: #CCCCC2;"));
}

} // namespace lumaro
