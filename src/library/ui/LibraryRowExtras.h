#pragma once

#include "browser/ui/StationTableModel.h"
#include "common/Clock.h"
#include "library/Library.h"
#include "library/LogoCache.h"

#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <limits>

namespace lumaro {

// The library's part of the station rows: logos from the logo cache (a placeholder until they arrive,
// repainted in batches) and now/next from the library's guide, read again when the clock passes the end of
// a programme shown or a new guide arrives.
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
    // The guide changed, or the time moved on: now/next are read again.
    void reloadGuide();

    QPixmap logo(int ident, int side) override;
    QString nowNextLine(int ident) override;
    QString nowNextSpoken(int ident) override;
    bool hasGuide() const override { return !m_nowNext.isEmpty(); }

    // The prepared logo's file of an entry, when it is cached (asks for it otherwise); empty without one.
    QString logoFile(int ident);
    // The same for a stream address.
    QString logoFileForAddress(const QString& address);
    // The moment the rows are shown for (seconds since the epoch).
    qint64 now() const;

private:
    QString tr(const QString& text) const;
    QString clockText(qint64 secs) const;
    const NowNext* nowNextOf(int ident) const; // the row's channel's, if it has guide data
    void checkClock();

    struct Row {
        qint64 channel = 0;
        QString logo;
    };
    Services m_services;
    QHash<int, Row> m_rows; // by catalogue identifier
    QHash<QString, QString> m_logoByAddress;
    QHash<qint64, NowNext> m_nowNext; // by channel
    qint64 m_nextChange = std::numeric_limits<qint64>::max();
    QCache<QString, QPixmap> m_pixmaps; // by address and side
    QHash<int, QPixmap> m_placeholders; // by side
    QTimer m_clockTimer;
    QTimer m_logoBatch;
};

} // namespace lumaro
