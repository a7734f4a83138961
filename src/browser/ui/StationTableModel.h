#pragma once

#include "browser/StationLists.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace lumaro {

// What the user's lists add to a station row: its logo and the programmes now and next. Owned elsewhere;
// the rows ask while they are painted, so nothing here may wait.
class StationRowExtras : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The logo of an entry, side pixels square; a neutral placeholder while it is missing or when the entry
    // has none (asking starts fetching it).
    virtual QPixmap logo(int ident, int side) = 0;
    // Now and next as a short line ("20:00 Title · 20:15 Next"), and as a sentence for screen readers;
    // empty without guide data.
    virtual QString nowNextLine(int ident) = 0;
    virtual QString nowNextSpoken(int ident) = 0;
    // Some entry has guide data (the rows have room for a second line).
    virtual bool hasGuide() const = 0;

signals:
    // Logos arrived: the rows repaint.
    void logosChanged();
    // Programmes changed (a new guide, or the clock passed a programme's end).
    void guideChanged();
};

// The rows of one station table: column 0 the favourite star, 1 the name, 2 the address (hidden), 3 the
// Ident (hidden). The rows refer to a shared catalogue index, so a rebuild hands over a vector of small
// rows and the view redraws once.
class StationTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColFavorit = 0, ColSender = 1, ColUrl = 2, ColId = 3, ColumnCount = 4 };
    // Column 1: now and next as one line (empty without guide data).
    static constexpr int NowNextRole = Qt::UserRole + 2;
    static constexpr int kLogoSide = 20;
    // True for a hidden entry listed while hidden entries are shown (drawn greyed).
    static constexpr int HiddenRole = Qt::UserRole + 1;
    // What a dragged row carries: its identifier.
    static constexpr const char* kEntryMime = "application/x-lumaro-entry";

    explicit StationTableModel(QObject* parent = nullptr);

    void setImages(const QPixmap& favPlus, const QPixmap& favMinus);
    // The working language of the tool tip of column 0.
    void setWorkingLanguage(std::function<QString()> workingLanguage);
    // Logos and now/next of the rows; null: names only.
    void setExtras(StationRowExtras* extras);

    // Replaces every row (one model reset).
    void setRows(std::shared_ptr<const CatalogueIndex> index, std::vector<StationRow> rows);
    void clear();

    QString name(int row) const;
    QString address(int row) const;
    int ident(int row) const; // -1 for a row that does not exist
    bool favorite(int row) const;
    bool hidden(int row) const;
    const std::vector<StationRow>& rows() const { return m_rows; }
    const std::shared_ptr<const CatalogueIndex>& catalogueIndex() const { return m_index; }
    // Rows can be dragged onto other places of the list (the favourites' own order); entryMoved tells.
    void setReorderable(bool on) { m_reorderable = on; }
    bool reorderable() const { return m_reorderable; }
    // Sets the star of a row; refresh redraws it at once.
    void setFavorite(int row, bool favorite, bool refresh);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // The row of entry `ident` was dropped before row `before` (rowCount(): at the end).
    void entryMoved(int ident, int before);

private:
    const CatalogueIndex::Entry* entry(int row) const;

    std::shared_ptr<const CatalogueIndex> m_index;
    std::vector<StationRow> m_rows;
    QPixmap m_favPlus, m_favMinus;
    std::function<QString()> m_workingLanguage;
    QPointer<StationRowExtras> m_extras;
    bool m_reorderable = false;
    QString m_headers[ColumnCount] = {QStringLiteral("Favorit"), QStringLiteral("Sender"),
                                      QStringLiteral("URL"), QStringLiteral("ID")};
};

} // namespace lumaro
