#pragma once

#include "browser/ui/StationTableModel.h"
#include "common/Clock.h"
#include "library/Library.h"
#include "library/LogoCache.h"
#include "library/NowNextTable.h"

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <memory>

namespace lumaro {

// The library's part of the station rows: logos from the logo cache (a placeholder until they arrive,
// repainted in batches) and now/next from an in-memory table of the library's guide. The table is read off
// the UI thread (at start, when the channels or the guide change, and when its programmes run short) and
// moved on by the clock at each programme change without asking the library.
class LibraryRowExtras : public StationRowExtras {
    Q_OBJECT
public:
    struct Services {
        Library* library = nullptr;   // required
        LogoCache* logos = nullptr;   // required
        const Clock* clock = nullptr; // empty: the system's time
        std::function<QString(const QString&)> translate;
    };

    explicit LibraryRowExtras(Services services, QObject* parent = nullptr);

    // The library's channels changed (which entry has which logo and guide).
    void reloadChannels();
    // The guide changed: the now/next table is read again (on a worker; guideChanged() when it is in).
    void reloadGuide();
    // The table the rows show (empty until the first one is read).
    const NowNextTable& nowNextTable() const { return *m_table; }

    QPixmap logo(int ident, int side) override;
    QString nowNextLine(int ident) override;
    QString nowNextSpoken(int ident) override;
    bool hasGuide() const override { return !m_table->isEmpty(); }

    // The prepared logo's file of an entry, when it is cached (asks for it otherwise); empty without one.
    QString logoFile(int ident);
    // The same for a stream address.
    QString logoFileForAddress(const QString& address);
    // The moment the rows are shown for (seconds since the epoch).
    qint64 now() const;

private:
    QString tr(const QString& text) const;
    QString clockText(qint64 secs) const;
    NowNextTable::Entry nowNextOf(int ident) const; // the row's channel's (empty without guide data)
    void checkClock();
    void tableRead(std::shared_ptr<NowNextTable> table, quint64 generation);

    struct Row {
        qint64 channel = 0;
        QString logo;
    };
    Services m_services;
    QHash<int, Row> m_rows; // by catalogue identifier
    QHash<QString, QString> m_logoByAddress;
    std::shared_ptr<NowNextTable> m_table = std::make_shared<NowNextTable>();
    quint64 m_generation = 0;           // of the table asked for last
    bool m_refreshAsked = false;        // for the table shown
    QCache<QString, QPixmap> m_pixmaps; // by address and side
    QHash<int, QPixmap> m_placeholders; // by side
    QTimer m_clockTimer;
    QTimer m_logoBatch;
};

} // namespace lumaro
