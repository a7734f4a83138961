/*
 * Supplies the library's part of each station row: a logo and a now/next line. The constructor
 * ties logo arrivals to a 50 ms single-shot batch timer, then reads the channels, which fills the
 * ident-to-row and address-to-logo maps and asks for a guide table. Each guide request carries a
 * rising generation; tableRead keeps only the newest table and starts or stops the one-second
 * clock timer. On each tick, checkClock moves the table along and asks for a new one once the
 * shown table has run out. logo() draws square pixmaps, caches them by logo and side, and falls
 * back to a placeholder per side.
 */
#include "library/ui/LibraryRowExtras.h"

#include "library/ui/LogoImage.h"

#include <QDateTime>
#include <QFuture>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>
#include <QTimeZone>

namespace lumaro {

LibraryRowExtras::LibraryRowExtras(Services services, QObject* parent)
    : StationRowExtras(parent), m_services(std::move(services)) {
    // Small pixmaps: a thousand of them are some 2 MB.
    m_pixmaps.setMaxCost(1000);
    // A burst of arrivals starts the timer only once, so logosChanged is emitted once per burst
    // rather than once per logo.
    m_logoBatch.setSingleShot(true);
    m_logoBatch.setInterval(50);
    connect(&m_logoBatch, &QTimer::timeout, this, &StationRowExtras::logosChanged);
    // The first argument is used as the logo text in the cache key, e.g. "a.png#32". Squares are
    // dropped for every side that has a placeholder; logo() makes a placeholder for each side it
    // is asked for, so these are all the sides that can be cached.
    connect(m_services.logos, &LogoCache::logoReady, this, [this](const QString& address, const QString&) {
        for (const int side : m_placeholders.keys())
            m_pixmaps.remove(address + u'#' + QString::number(side));
        // An active timer is not restarted, so a steady stream of arrivals still gives a signal 50
        // ms after the first one.
        if (!m_logoBatch.isActive())
            m_logoBatch.start();
    });
    m_clockTimer.setInterval(1000);
    connect(&m_clockTimer, &QTimer::timeout, this, &LibraryRowExtras::checkClock);
    reloadChannels();
}

QString LibraryRowExtras::tr(const QString& text) const {
    return m_services.translate ? m_services.translate(text) : text;
}

qint64 LibraryRowExtras::now() const {
    return m_services.clock ? m_services.clock->nowUtc().toSecsSinceEpoch()
                            : QDateTime::currentSecsSinceEpoch();
}

// Each address keeps its first non-empty trimmed logo. Each non-negative ident keeps only its
// first channel; negative idents get no row. logosChanged is emitted because rows may now point to
// other logos, and the guide is read again because the channel ids behind the rows may have
// changed.
void LibraryRowExtras::reloadChannels() {
    m_rows.clear();
    m_logoByAddress.clear();
    for (const LibraryChannel& c : m_services.library->channels()) {
        if (!c.logo.trimmed().isEmpty() && !m_logoByAddress.contains(c.address))
            m_logoByAddress.insert(c.address, c.logo.trimmed());
        if (c.ident < 0 || m_rows.contains(c.ident))
            continue;
        m_rows.insert(c.ident, {c.id, c.logo.trimmed()});
    }
    emit logosChanged();
    reloadGuide();
}

void LibraryRowExtras::reloadGuide() {
    // Every request raises the generation, so a slower, older read that finishes later is dropped
    // in tableRead.
    const quint64 generation = ++m_generation;
    const qint64 t = now();
    Library* library = m_services.library;
    // The in-memory library is read on this thread and handed straight to tableRead, with the same
    // generation check.
    if (!library->inFile()) {
        // A library in memory has no second connection; it is small.
        tableRead(std::make_shared<NowNextTable>(NowNextTable::read(*library, t)), generation);
        return;
    }
    auto promise = std::make_shared<QPromise<std::shared_ptr<NowNextTable>>>();
    promise->future().then(this, [this, generation](const std::shared_ptr<NowNextTable>& table) {
        tableRead(table, generation);
    });
    // The worker attaches its own Library to the file path instead of using the UI thread's. If
    // attaching fails, an empty table is delivered, which stops the clock timer.
    QThreadPool::globalInstance()->start([promise, path = library->path(), t] {
        promise->start();
        auto table = std::make_shared<NowNextTable>();
        Library own;
        if (own.attach(path))
            *table = NowNextTable::read(own, t);
        promise->addResult(std::move(table));
        promise->finish();
    });
}

void LibraryRowExtras::tableRead(std::shared_ptr<NowNextTable> table, quint64 generation) {
    if (generation != m_generation || !table)
        return; // a newer one is on its way
    m_table = std::move(table);
    // The new table has not yet asked for a successor.
    m_refreshAsked = false;
    // The table was read for the moment of the request; moving it to now covers time spent on the
    // worker.
    m_table->advance(now());
    // The one-second tick runs only while the table has something to show.
    if (m_table->isEmpty())
        m_clockTimer.stop();
    else if (!m_clockTimer.isActive())
        m_clockTimer.start();
    emit guideChanged();
}

void LibraryRowExtras::checkClock() {
    const qint64 t = now();
    // The flag allows one reload per shown table. Example: with refreshAt 1000, the tick at t=1000
    // asks once; later ticks skip until tableRead clears the flag.
    if (!m_refreshAsked && (t >= m_table->refreshAt() || t < m_table->from())) {
        // The programmes kept run short (or the clock went back): a new table, while this one still answers.
        m_refreshAsked = true;
        reloadGuide();
    }
    if (m_table->advance(t))
        emit guideChanged();
}

// A placeholder is made once per side and kept. An empty file means the logo is not in the cache
// yet; the row keeps its placeholder until logoReady drops the entry and the batch repaints.
QPixmap LibraryRowExtras::logo(int ident, int side) {
    auto placeholder = m_placeholders.find(side);
    if (placeholder == m_placeholders.end())
        placeholder = m_placeholders.insert(side, logoPlaceholder(side));
    const auto row = m_rows.constFind(ident);
    if (row == m_rows.constEnd() || row->logo.isEmpty())
        return *placeholder;
    const QString key = row->logo + u'#' + QString::number(side);
    if (const QPixmap* cached = m_pixmaps.object(key))
        return *cached;
    const QString file = m_services.logos->file(row->logo);
    if (file.isEmpty())
        return *placeholder;
    QPixmap image(file);
    if (image.isNull())
        return *placeholder;
    // Centred in a square, so names line up whatever the logo's shape.
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    {
        const QPixmap scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&square);
        p.drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    }
    // Cost 1 with a maximum cost of 1000 keeps at most 1000 squares; the cache owns the heap copy.
    m_pixmaps.insert(key, new QPixmap(square), 1);
    return square;
}

QString LibraryRowExtras::logoFile(int ident) {
    const auto row = m_rows.constFind(ident);
    return row == m_rows.constEnd() ? QString() : m_services.logos->file(row->logo);
}

QString LibraryRowExtras::logoFileForAddress(const QString& address) {
    const QString logo = m_logoByAddress.value(address);
    return logo.isEmpty() ? QString() : m_services.logos->file(logo);
}

// The clock's zone is used when one is given, otherwise the system's. The result is 24-hour, e.g.
// "20:15".
QString LibraryRowExtras::clockText(qint64 secs) const {
    const QTimeZone zone = m_services.clock ? m_services.clock->zone() : QTimeZone::systemTimeZone();
    return QDateTime::fromSecsSinceEpoch(secs, zone).toString(QStringLiteral("HH:mm"));
}

// An ident with no row gives an empty entry, so both line builders return an empty string.
NowNextTable::Entry LibraryRowExtras::nowNextOf(int ident) const {
    const auto row = m_rows.constFind(ident);
    return row == m_rows.constEnd() ? NowNextTable::Entry{} : m_table->of(row->channel);
}

// Example: "20:00 News · 20:15 Film"; a missing part is left out, and without a separator when
// only one exists.
QString LibraryRowExtras::nowNextLine(int ident) {
    const NowNextTable::Entry n = nowNextOf(ident);
    QStringList parts;
    if (n.now)
        parts << clockText(n.now->start) + u' ' + n.now->title;
    if (n.next)
        parts << clockText(n.next->start) + u' ' + n.next->title;
    return parts.join(QStringLiteral(" · "));
}

// The spoken form also gives the running programme's end time, e.g. "Jetzt: News (20:00–20:15),
// Danach: Film (20:15)".
QString LibraryRowExtras::nowNextSpoken(int ident) {
    const NowNextTable::Entry n = nowNextOf(ident);
    QStringList parts;
    if (n.now)
        parts << tr(QStringLiteral("Jetzt")) + QStringLiteral(": ") + n.now->title + QStringLiteral(" (") +
                     clockText(n.now->start) + QString::fromUtf8("–") + clockText(n.now->stop) + u')';
    if (n.next)
        parts << tr(QStringLiteral("Danach")) + QStringLiteral(": ") + n.next->title + QStringLiteral(" (") +
                     clockText(n.next->start) + u')';
    return parts.join(QStringLiteral(", "));
}

} // namespace lumaro
