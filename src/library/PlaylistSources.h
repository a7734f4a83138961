#pragma once

#include "catalogue/StationCatalogue.h"
#include "library/Library.h"
#include "library/LibraryImport.h"
#include "service/HttpRequester.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumaro {

// The user's playlist sources: adding one by address or file, refreshing (conditional GET through the
// program's requester, so nothing waits on the network), removing, and reading each source's guide on a
// worker thread into the library. A failing refresh leaves the source's channels as they were.
class PlaylistSources : public QObject {
    Q_OBJECT
public:
    struct Services {
        Library* library = nullptr;            // required
        StationCatalogue* catalogue = nullptr; // required
        HttpRequester* http = nullptr;         // required
        std::function<qint64()> nowSecs;       // empty: the system clock
        QString downloadFolder;                // where guides are downloaded to (removed after reading)
        std::function<QString(const QString&)> translate; // empty: German texts
    };

    explicit PlaylistSources(Services services, QObject* parent = nullptr);
    ~PlaylistSources() override;

    // An http(s) address (as opposed to a file name).
    static bool isAddress(const QString& location);
    // A location as a source keeps it: an address trimmed, a file made absolute.
    static QString normalisedLocation(const QString& location);

    // Adds a source and reads it (a known location is refreshed instead). The answer comes as sourceDone.
    // False with *error when the location cannot be a source (another scheme, no such file).
    bool add(const QString& location, const QString& name = {}, const QString& guideAddress = {},
             QString* error = nullptr);
    // Reads a source again: an address with If-Modified-Since of its last read (force: without).
    void refresh(qint64 id, bool force = false);
    void refreshAll();
    // Refreshes the sources whose last read is older than their interval.
    int refreshDue();
    // Removes a source with its channels, their marks and the records made for them.
    bool remove(qint64 id, int* recordsRemoved = nullptr);
    // Reads a source's guide now (from its guide address).
    void refreshGuide(qint64 id);

    // Refreshes and guide reads still running.
    int pending() const { return m_pending; }
    // Blocks until the guide worker has finished its queue (tests, shutdown).
    void waitForGuides();

    // What a refresh makes of a playlist body; the library and catalogue are changed only when it is one.
    struct Outcome {
        bool ok = false;
        bool unchanged = false;
        QString text; // the summary, or the problem
        PlaylistApplied applied;
    };
    Outcome applyBody(qint64 id, int status, bool transferOk, const QByteArray& body,
                      const HttpHeaders& fields = {});

signals:
    // Channels or records changed: lists rebuild, the catalogue is saved.
    void channelsChanged();
    // One refresh ended: its summary or problem (for a note that does not block).
    void sourceDone(qint64 id, bool ok, const QString& text);
    // A source's guide was read into the library (ok) or could not be (text says why).
    void guideDone(qint64 id, bool ok, const QString& text);

private:
    QString tr(const QString& text) const;
    void readFile(qint64 id);
    void finishRefresh(qint64 id, const Outcome& outcome);
    void queueGuide(qint64 id, const QString& file, bool removeAfter);
    void guideWorker();
    qint64 now() const;

    Services m_services;
    int m_pending = 0;

    struct GuideJob {
        qint64 source = 0;
        QString file;
        bool removeAfter = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<GuideJob> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_worker;
    CallbackGuard m_guard;
};

} // namespace lumaro
