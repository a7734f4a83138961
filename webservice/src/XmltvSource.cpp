#include "XmltvSource.h"

#include "DemoCatalogue.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace lumaro::webservice {

namespace {

constexpr qint64 kCheckIntervalMs = 1000;
constexpr qint64 kMaxAgeSecs = 86400;

} // namespace

std::vector<GuideStation> guideStations(const DemoCatalogue& catalogue) {
    std::vector<GuideStation> out;
    for (const MediaItem& m : catalogue.media()) {
        if (m.kind == MediaItem::Kind::Tv)
            out.push_back({m.name, m.tvgId});
    }
    return out;
}

XmltvSource::XmltvSource(QStringList files, std::vector<GuideStation> stations, std::function<qint64()> nowMs)
    : m_stations(std::move(stations)), m_nowMs(std::move(nowMs)) {
    for (const QString& f : files)
        m_files.push_back(File{f, {}, -1, 0, {}});
}

XmltvSource::~XmltvSource() {
    if (m_reloader.joinable())
        m_reloader.join();
}

XmltvOptions XmltvSource::optionsAt(qint64 nowSecs) {
    XmltvOptions o;
    o.windowStart = nowSecs - 86400;
    o.windowEnd = nowSecs + 15 * 86400;
    o.maxProgrammes = 1'000'000;
    return o;
}

std::shared_ptr<const XmltvGuide> XmltvSource::readFile(const QString& path,
                                                        const std::vector<GuideStation>& stations,
                                                        qint64 nowSecs, QString* error) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot be read").arg(path);
        return nullptr;
    }
    auto guide = std::make_shared<XmltvGuide>(XmltvGuide::read(file, stations, optionsAt(nowSecs)));
    if (guide->refused()) {
        *error = QStringLiteral("%1: %2").arg(path, guide->error());
        return nullptr;
    }
    if (!guide->error().isEmpty())
        *error = QStringLiteral("%1: read up to %2").arg(path, guide->error());
    return guide;
}

bool XmltvSource::load(QString* error) {
    const qint64 nowSecs = m_nowMs() / 1000;
    for (File& f : m_files) {
        const QFileInfo info(f.path);
        QString message;
        f.modified = info.lastModified();
        f.size = info.size();
        f.loadedAtSecs = nowSecs;
        f.guide = readFile(f.path, m_stations, nowSecs, &message);
        if (!f.guide) {
            if (error)
                *error = message;
            return false;
        }
        if (!message.isEmpty())
            std::fprintf(stderr, "lumaro-webservice: %s\n", message.toLocal8Bit().constData());
    }
    m_lastCheckMs = m_nowMs();
    return true;
}

QStringList XmltvSource::summary() const {
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const File& f : m_files) {
        if (!f.guide)
            continue;
        out << QStringLiteral("%1: %2 programmes of %3 stations kept (%4 channels)")
                   .arg(f.path)
                   .arg(f.guide->programmeCount())
                   .arg(f.guide->servedStations())
                   .arg(f.guide->channelCount());
    }
    return out;
}

void XmltvSource::checkForChanges() {
    std::vector<int> changed;
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = m_nowMs();
        if (m_reloading || now - m_lastCheckMs < kCheckIntervalMs)
            return;
        m_lastCheckMs = now;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            const File& f = m_files[i];
            const QFileInfo info(f.path);
            if (info.lastModified() != f.modified || info.size() != f.size ||
                now / 1000 - f.loadedAtSecs > kMaxAgeSecs)
                changed.push_back(int(i));
        }
        if (changed.empty())
            return;
        m_reloading = true;
        if (m_reloader.joinable())
            m_reloader.join();
    }
    m_reloader = std::thread([this, changed] { reloadChanged(changed); });
}

void XmltvSource::reloadChanged(std::vector<int> changed) {
    for (int i : changed) {
        QString path;
        {
            std::lock_guard lock(m_mutex);
            path = m_files[std::size_t(i)].path;
        }
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified();
        const qint64 size = info.size();
        const qint64 nowSecs = m_nowMs() / 1000;
        QString message;
        std::shared_ptr<const XmltvGuide> guide = readFile(path, m_stations, nowSecs, &message);
        std::lock_guard lock(m_mutex);
        File& f = m_files[std::size_t(i)];
        f.modified = modified;
        f.size = size;
        f.loadedAtSecs = nowSecs;
        // A file that is refused or was cut off (perhaps still being written) keeps the last good data.
        if (guide && (message.isEmpty() || !f.guide))
            f.guide = std::move(guide);
        if (!message.isEmpty())
            std::fprintf(stderr, "lumaro-webservice: %s\n", message.toLocal8Bit().constData());
    }
    std::lock_guard lock(m_mutex);
    m_reloading = false;
}

void XmltvSource::waitForReload() {
    std::thread running;
    {
        std::lock_guard lock(m_mutex);
        running = std::move(m_reloader);
    }
    if (running.joinable())
        running.join();
}

QString XmltvSource::answer(const QString& station, const QDateTime& momentUtc, const QTimeZone& zone) {
    checkForChanges();
    std::vector<std::shared_ptr<const XmltvGuide>> guides;
    {
        std::lock_guard lock(m_mutex);
        for (const File& f : m_files)
            if (f.guide)
                guides.push_back(f.guide);
    }
    std::vector<const XmltvGuide*> raw;
    for (const auto& g : guides)
        raw.push_back(g.get());
    if (raw.empty()) {
        static const XmltvGuide empty;
        raw.push_back(&empty);
    }
    return XmltvGuide::answer(raw, station, momentUtc.toSecsSinceEpoch(), zone);
}

} // namespace lumaro::webservice
