#pragma once

#include "guide/Xmltv.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumaro::webservice {

class DemoCatalogue;

// The TV stations of the catalogue with their guide channel ids, in catalogue order.
std::vector<GuideStation> guideStations(const DemoCatalogue& catalogue);

// The guide answer from XMLTV files or addresses for the service's stations. Each file is read as a stream
// and keeps only the programmes of matched stations from a day ago to two weeks ahead; a file that changes on
// disk (or whose data is a day old) is read again in the background while the last good data keeps answering.
class XmltvSource {
public:
    // nowMs: the service's clock (milliseconds since the epoch).
    XmltvSource(QStringList files, std::vector<GuideStation> stations, std::function<qint64()> nowMs);
    ~XmltvSource();
    XmltvSource(const XmltvSource&) = delete;
    XmltvSource& operator=(const XmltvSource&) = delete;

    // Reads every file or address (plain or gzip). A guide that cannot be used is logged and left out (the
    // service answers without it and tries again later); *error names the last such guide. Always true.
    bool load(QString* error);
    // An http(s) address rather than a file name.
    static bool isAddress(const QString& location);
    // One line per file: what was kept, and why reading stopped early.
    QStringList summary() const;

    QString answer(const QString& station, const QDateTime& momentUtc, const QTimeZone& zone);
    // Waits until a running re-read has finished.
    void waitForReload();

    // Limits of what a file may keep.
    static XmltvOptions optionsAt(qint64 nowSecs);

private:
    struct File {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        qint64 loadedAtSecs = 0;
        std::shared_ptr<const XmltvGuide> guide;
    };
    static std::shared_ptr<const XmltvGuide>
    readFile(const QString& path, const std::vector<GuideStation>& stations, qint64 nowSecs, QString* error);
    void checkForChanges();
    void reloadChanged(std::vector<int> changed);

    const std::vector<GuideStation> m_stations;
    const std::function<qint64()> m_nowMs;
    mutable std::mutex m_mutex;
    std::vector<File> m_files;
    qint64 m_lastCheckMs = 0;
    bool m_reloading = false;
    std::thread m_reloader;
};

} // namespace lumaro::webservice
