/*
 * Loads XMLTV guides from local files or http(s) addresses and answers guide queries from all
 * loaded guides together. load() reads every source once. Each answer() first calls
 * checkForChanges(), which at most once a second looks for changed files or day-old data and hands
 * their indexes to a background thread running reloadChanged(). The File list, the check time and
 * the reloading flag are shared with that thread under m_mutex, and each guide is held by a shared
 * pointer so an answer can keep using a guide that a reload replaces.
 */
#include "XmltvSource.h"

#include "DemoCatalogue.h"

#include "guide/GzipDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <curl/curl.h>

#include <cstdio>

namespace lumaro::webservice {

namespace {

// These are the minimum gap between change checks, the age after which a source is read again, and
// the 1 GiB cap on one download.
constexpr qint64 kCheckIntervalMs = 1000;
constexpr qint64 kMaxAgeSecs = 86400;
constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

// This is the libcurl write callback. Returning fewer bytes than offered (here 0, once the file
// would pass kMaxDownloadBytes) makes curl abort the transfer with an error.
size_t writeToFile(char* data, size_t size, size_t count, void* user) {
    auto* file = static_cast<QFile*>(user);
    if (file->size() + qint64(size * count) > kMaxDownloadBytes)
        return 0;
    return size_t(file->write(data, qint64(size * count)));
}

// Downloads an http(s) guide into target; false with the reason in *error.
bool download(const QString& address, QFile& target, QString* error) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = QStringLiteral("%1: no HTTP client").arg(address);
        return false;
    }
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // The transfer is aborted when it stays under 1 byte per second for 60 seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // An empty string lets curl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "lumaro-webservice");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        *error = QStringLiteral("%1: %2").arg(address, QString::fromUtf8(curl_easy_strerror(rc)));
        return false;
    }
    // curl reports success for any HTTP reply, so an error status such as 404 has to be refused
    // here.
    if (status < 200 || status >= 300) {
        *error = QStringLiteral("%1: HTTP status %2").arg(address).arg(status);
        return false;
    }
    return target.flush();
}

} // namespace

bool XmltvSource::isAddress(const QString& location) {
    return location.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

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

// Keeps programmes from one day before now to 15 days after: for a nowSecs of 1,000,000 the window
// runs from 913,600 to 2,296,000.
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
    // An address is downloaded into a temporary file first, then read like a file.
    QTemporaryFile downloaded(QDir(QDir::tempPath()).filePath(QStringLiteral("lumaro-guide-XXXXXX")));
    QString file = path;
    if (isAddress(path)) {
        if (!downloaded.open() || !download(path, downloaded, error))
            return nullptr;
        file = downloaded.fileName();
    } else if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("%1: cannot be read").arg(path);
        return nullptr;
    }
    QString openError;
    std::unique_ptr<QIODevice> device = openMaybeGzip(file, &openError);
    if (!device) {
        *error = QStringLiteral("%1: cannot be read").arg(path);
        return nullptr;
    }
    auto guide = std::make_shared<XmltvGuide>(XmltvGuide::read(*device, stations, optionsAt(nowSecs)));
    QString reason = guide->error();
    // When the gzip stream failed, its reason takes the place of the parser's error.
    if (auto* gz = dynamic_cast<GzipDevice*>(device.get()); gz && gz->failed())
        reason = gz->errorString();
    // A refused guide yields nullptr. A guide that stopped early is still returned, with *error
    // naming where reading ended.
    if (guide->refused()) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    }
    if (!reason.isEmpty())
        *error = QStringLiteral("%1: read up to %2").arg(path, reason);
    return guide;
}

// Modification time and size are recorded before reading so that checkForChanges() can compare
// against them; addresses keep a size of -1 and an invalid time. Every source is tried, even after
// an earlier one fails.
bool XmltvSource::load(QString* error) {
    const qint64 nowSecs = m_nowMs() / 1000;
    for (File& f : m_files) {
        QString message;
        if (!isAddress(f.path)) {
            const QFileInfo info(f.path);
            f.modified = info.lastModified();
            f.size = info.size();
        }
        f.loadedAtSecs = nowSecs;
        f.guide = readFile(f.path, m_stations, nowSecs, &message);
        // A guide that cannot be used is named; the service runs without it and tries again later.
        if (!f.guide && error)
            *error = message;
        if (!message.isEmpty())
            std::fprintf(stderr, "lumaro-webservice: %s%s\n", message.toLocal8Bit().constData(),
                         f.guide ? "" : " (the service runs without this guide)");
    }
    // The check interval starts from the end of loading, so the first answer does not check again
    // at once.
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
        // Returns early while a reload runs or within a second of the last check, so at most one
        // reloader thread is started at a time.
        if (m_reloading || now - m_lastCheckMs < kCheckIntervalMs)
            return;
        m_lastCheckMs = now;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            const File& f = m_files[i];
            // Addresses are read again once a day, files also when they change.
            const bool aged = now / 1000 - f.loadedAtSecs > kMaxAgeSecs;
            if (isAddress(f.path) ? aged
                                  : (QFileInfo(f.path).lastModified() != f.modified ||
                                     QFileInfo(f.path).size() != f.size || aged))
                changed.push_back(int(i));
        }
        if (changed.empty())
            return;
        // Setting m_reloading under the lock stops other callers from starting a second thread.
        // The previous thread has already cleared the flag and is only finishing.
        m_reloading = true;
        if (m_reloader.joinable())
            m_reloader.join();
    }
    // The thread is started after the lock is released because reloadChanged() takes the same
    // mutex.
    m_reloader = std::thread([this, changed] { reloadChanged(changed); });
}

void XmltvSource::reloadChanged(std::vector<int> changed) {
    for (int i : changed) {
        QString path;
        {
            std::lock_guard lock(m_mutex);
            path = m_files[std::size_t(i)].path;
        }
        // Time and size are taken before the file is read, so a change made during the read will
        // differ from them and trigger another reload.
        const QFileInfo info(path);
        const QDateTime modified = isAddress(path) ? QDateTime() : info.lastModified();
        const qint64 size = isAddress(path) ? -1 : info.size();
        const qint64 nowSecs = m_nowMs() / 1000;
        QString message;
        std::shared_ptr<const XmltvGuide> guide = readFile(path, m_stations, nowSecs, &message);
        // Reading ran without the lock so that answers carry on meanwhile; only the result is
        // stored under it.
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

// The thread is moved out under the lock and joined outside it, because the reloader needs the
// lock to finish.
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
    // Copies of the shared pointers keep each guide alive for this answer, even if a reload swaps
    // it out after the lock is released.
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
    // With no guide loaded, a default-constructed guide is passed so that XmltvGuide::answer
    // always gets at least one.
    if (raw.empty()) {
        static const XmltvGuide empty;
        raw.push_back(&empty);
    }
    return XmltvGuide::answer(raw, station, momentUtc.toSecsSinceEpoch(), zone);
}

} // namespace lumaro::webservice
