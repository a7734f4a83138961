/*
 * Serves one station table's rows to a Qt view. Each row holds a position in a shared catalogue
 * index plus its own favourite and hidden flags, and data() looks up the name, address and
 * identifier in that index when the view asks. Optional extras supply logos and now/next lines,
 * and their change signals repaint the name column. When the model is reorderable, a drag carries
 * the entry's identifier as text under its own MIME type. A drop only reports entryMoved; the rows
 * change only when setRows is called again.
 */
#include "browser/ui/StationTableModel.h"

#include <QColor>
#include <QFont>
#include <QMimeData>

namespace lumaro {

StationTableModel::StationTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void StationTableModel::setImages(const QPixmap& favPlus, const QPixmap& favMinus) {
    m_favPlus = favPlus;
    m_favMinus = favMinus;
}

void StationTableModel::setWorkingLanguage(std::function<QString()> workingLanguage) {
    m_workingLanguage = std::move(workingLanguage);
}

void StationTableModel::setExtras(StationRowExtras* extras) {
    // Disconnects the previous extras first, so its signals stop reaching this model. The final
    // DecorationRole change makes logos appear or vanish at once, also when extras is null.
    if (m_extras)
        disconnect(m_extras, nullptr, this, nullptr);
    m_extras = extras;
    const auto changed = [this](int role) {
        // With no rows nothing is emitted, since index(-1, …) would not be a valid range.
        if (!m_rows.empty())
            emit dataChanged(index(0, ColSender), index(int(m_rows.size()) - 1, ColSender), {role});
    };
    if (extras) {
        connect(extras, &StationRowExtras::logosChanged, this, [changed] { changed(Qt::DecorationRole); });
        connect(extras, &StationRowExtras::guideChanged, this, [changed] { changed(NowNextRole); });
    }
    changed(Qt::DecorationRole);
}

void StationTableModel::setRows(std::shared_ptr<const CatalogueIndex> index, std::vector<StationRow> rows) {
    // The index and the rows are replaced inside one reset, so the view never pairs rows with an
    // index they were not built for.
    beginResetModel();
    m_index = std::move(index);
    m_rows = std::move(rows);
    endResetModel();
}

void StationTableModel::clear() {
    setRows(nullptr, {});
}

const CatalogueIndex::Entry* StationTableModel::entry(int row) const {
    // Null without an index or for a row outside 0..size-1. Otherwise the row's entry field is
    // taken as a position in the index's entries.
    if (!m_index || row < 0 || row >= int(m_rows.size()))
        return nullptr;
    return &m_index->entries()[std::size_t(m_rows[std::size_t(row)].entry)];
}

QString StationTableModel::name(int row) const {
    const auto* e = entry(row);
    return e ? e->name.toString() : QString();
}

QString StationTableModel::address(int row) const {
    const auto* e = entry(row);
    return e ? e->address.toString() : QString();
}

int StationTableModel::ident(int row) const {
    const auto* e = entry(row);
    return e ? int(e->ident) : -1;
}

bool StationTableModel::favorite(int row) const {
    // Reads the row's own flag, so this works without an index. Rows out of range give false.
    return row >= 0 && row < int(m_rows.size()) && m_rows[std::size_t(row)].favorite;
}

void StationTableModel::setFavorite(int row, bool favorite, bool refresh) {
    // Rows out of range are ignored. With refresh, only the star cell's decoration is reported as
    // changed.
    if (row < 0 || row >= int(m_rows.size()))
        return;
    m_rows[std::size_t(row)].favorite = favorite;
    if (refresh) {
        const QModelIndex i = index(row, ColFavorit);
        emit dataChanged(i, i, {Qt::DecorationRole});
    }
}

bool StationTableModel::hidden(int row) const {
    return row >= 0 && row < int(m_rows.size()) && m_rows[std::size_t(row)].hidden;
}

int StationTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StationTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StationTableModel::data(const QModelIndex& idx, int role) const {
    const auto* e = entry(idx.row());
    // Every role is empty for a row without an entry (each row while the index is null) and for
    // columns outside 0..3.
    if (!e || idx.column() < 0 || idx.column() >= ColumnCount)
        return {};
    const int col = idx.column();
    switch (role) {
    case Qt::DecorationRole:
        if (col == ColFavorit)
            return m_rows[std::size_t(idx.row())].favorite ? m_favPlus : m_favMinus;
        if (col == ColSender && m_extras)
            return m_extras->logo(int(e->ident), kLogoSide);
        return {};
    case NowNextRole:
        if (col == ColSender && m_extras)
            return m_extras->nowNextLine(int(e->ident));
        return {};
    case Qt::AccessibleTextRole:
        if (col == ColSender) {
            const QString spoken = m_extras ? m_extras->nowNextSpoken(int(e->ident)) : QString();
            // With spoken guide text the result is the name, a comma and that text. Without it,
            // the result is just the name.
            return spoken.isEmpty() ? e->name.toString() : e->name.toString() + QStringLiteral(", ") + spoken;
        }
        return {};
    case Qt::DisplayRole:
        if (col == ColSender)
            return e->name.toString();
        if (col == ColUrl)
            return e->address.toString();
        if (col == ColId)
            return int(e->ident);
        return {};
    case Qt::ToolTipRole: {
        // Only columns 0 and 1 get a tool tip. The language is empty when no getter was set.
        if (col > ColSender)
            return {};
        return stationCellToolTip(col, e->name.toString(),
                                  m_workingLanguage ? m_workingLanguage() : QString(), QString());
    }
    case Qt::FontRole: {
        QFont f;
        f.setPixelSize(14); // the designed size 14, in pixels as the native controls measure it
        return f;
    }
    case Qt::TextAlignmentRole:
        if (col == ColFavorit)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Hidden rows are drawn mid grey; other rows keep the view's colour.
        if (m_rows[std::size_t(idx.row())].hidden)
            return QColor(0x80, 0x80, 0x80);
        return {};
    case HiddenRole:
        return m_rows[std::size_t(idx.row())].hidden;
    default:
        return {};
    }
}

QVariant StationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Horizontal display headers come from m_headers (preset German captions). Everything else
    // goes to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return m_headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool StationTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                      int role) {
    // Only DisplayRole or EditRole for horizontal sections 0..3 are accepted; the value is stored
    // as text.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    m_headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags StationTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // While reorderable, every index accepts drops, including the invalid root, which covers the
    // empty area below the rows. Only real items can be dragged.
    if (m_reorderable) {
        f |= Qt::ItemIsDropEnabled;
        if (index.isValid())
            f |= Qt::ItemIsDragEnabled;
    }
    return f;
}

QStringList StationTableModel::mimeTypes() const {
    return {QString::fromLatin1(kEntryMime)};
}

QMimeData* StationTableModel::mimeData(const QModelIndexList& indexes) const {
    // Only the first index counts. A row without an identifier starts no drag. The identifier goes
    // out as decimal text, e.g. 42 as "42".
    if (indexes.isEmpty() || ident(indexes.first().row()) < 0)
        return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kEntryMime), QByteArray::number(ident(indexes.first().row())));
    return data;
}

bool StationTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    Q_UNUSED(column);
    if (!m_reorderable || !data || action != Qt::MoveAction ||
        !data->hasFormat(QString::fromLatin1(kEntryMime)))
        return false;
    bool ok = false;
    const int moved = data->data(QString::fromLatin1(kEntryMime)).toInt(&ok);
    // A payload that is not a number rejects the drop.
    if (!ok)
        return false;
    // Dropped between rows: before `row`; onto the empty rest: at the end; onto a row: into its place (so
    // after it when coming from above).
    int before = row >= 0 ? row : rowCount();
    // Example with rows A,B,C,D. Dropping A (row 0) onto C (row 2): from is 0, which is below 2,
    // so before is 3 and A lands after C. Dropping D (row 3) onto B: before is 1. An unlisted
    // identifier leaves from at -1, so before is the target row.
    if (row < 0 && parent.isValid()) {
        int from = -1;
        // The loop stops at the first row with the moved identifier.
        for (int r = 0; r < rowCount() && from < 0; ++r)
            from = ident(r) == moved ? r : -1;
        before = from >= 0 && from < parent.row() ? parent.row() + 1 : parent.row();
    }
    emit entryMoved(moved, before);
    return true;
}

} // namespace lumaro
