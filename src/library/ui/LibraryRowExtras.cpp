#include "library/ui/LibraryRowExtras.h"

#include "library/ui/LogoImage.h"

#include <QDateTime>
#include <QPainter>
#include <QTimeZone>

namespace lumaro {

LibraryRowExtras::LibraryRowExtras(Services services, QObject* parent)
    : StationRowExtras(parent), m_services(std::move(services)) {
    // Small pixmaps: a thousand of them are some 2 MB.
    m_pixmaps.setMaxCost(1000);
    m_logoBatch.setSingleShot(true);
    m_logoBatch.setInterval(50);
    connect(&m_logoBatch, &QTimer::timeout, this, &StationRowExtras::logosChanged);
    connect(m_services.logos, &LogoCache::logoReady, this, [this](const QString& address, const QString&) {
        for (const int side : m_placeholders.keys())
            m_pixmaps.remove(address + u'#' + QString::number(side));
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
    const qint64 t = now();
    m_nowNext = m_services.library->nowNextAll(t);
    m_nextChange = std::numeric_limits<qint64>::max();
    for (const NowNext& n : std::as_const(m_nowNext)) {
        if (n.hasNow() && n.now.stop > t)
            m_nextChange = std::min(m_nextChange, n.now.stop);
        if (n.hasNext() && n.next.start > t)
            m_nextChange = std::min(m_nextChange, n.next.start);
    }
    if (m_nowNext.isEmpty())
        m_clockTimer.stop();
    else if (!m_clockTimer.isActive())
        m_clockTimer.start();
    emit guideChanged();
}

void LibraryRowExtras::checkClock() {
    if (now() >= m_nextChange)
        reloadGuide();
}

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

QString LibraryRowExtras::clockText(qint64 secs) const {
    const QTimeZone zone = m_services.clock ? m_services.clock->zone() : QTimeZone::systemTimeZone();
    return QDateTime::fromSecsSinceEpoch(secs, zone).toString(QStringLiteral("HH:mm"));
}

const NowNext* LibraryRowExtras::nowNextOf(int ident) const {
    const auto row = m_rows.constFind(ident);
    if (row == m_rows.constEnd())
        return nullptr;
    const auto n = m_nowNext.constFind(row->channel);
    return n == m_nowNext.constEnd() ? nullptr : &*n;
}

QString LibraryRowExtras::nowNextLine(int ident) {
    const NowNext* n = nowNextOf(ident);
    if (!n)
        return {};
    QStringList parts;
    if (n->hasNow())
        parts << clockText(n->now.start) + u' ' + n->now.title;
    if (n->hasNext())
        parts << clockText(n->next.start) + u' ' + n->next.title;
    return parts.join(QStringLiteral(" · "));
}

QString LibraryRowExtras::nowNextSpoken(int ident) {
    const NowNext* n = nowNextOf(ident);
    if (!n)
        return {};
    QStringList parts;
    if (n->hasNow())
        parts << tr(QStringLiteral("Jetzt")) + QStringLiteral(": ") + n->now.title + QStringLiteral(" (") +
                     clockText(n->now.start) + QString::fromUtf8("–") + clockText(n->now.stop) + u')';
    if (n->hasNext())
        parts << tr(QStringLiteral("Danach")) + QStringLiteral(": ") + n->next.title + QStringLiteral(" (") +
                     clockText(n->next.start) + u')';
    return parts.join(QStringLiteral(", "));
}

} // namespace lumaro
