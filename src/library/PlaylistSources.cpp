/*
 * Manages playlist sources: adding them by http(s) address or local file, refreshing them and
 * reading their guides. A refresh fetches the list, conditionally unless forced, or reads the
 * file; applyBody checks the answer, parses it, applies it through applyPlaylist and records the
 * outcome on the source, and finishRefresh signals and, when channels changed, starts
 * refreshGuide. A guide is downloaded to a temporary file and imported either at once, for a
 * library in memory, or by one worker thread that attaches its own Library to the same file and
 * takes jobs from m_jobs under m_mutex. m_busy and m_idle let waitForGuides block until that queue
 * is drained.
 */
#include "library/PlaylistSources.h"

#include "common/Helpers.h"
#include "guide/GzipDevice.h"

#include <QDateTime>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

namespace lumaro {

PlaylistSources::PlaylistSources(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

PlaylistSources::~PlaylistSources() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

QString PlaylistSources::tr(const QString& text) const {
    return m_services.translate ? m_services.translate(text) : text;
}

qint64 PlaylistSources::now() const {
    return m_services.nowSecs ? m_services.nowSecs() : QDateTime::currentSecsSinceEpoch();
}

bool PlaylistSources::isAddress(const QString& location) {
    const QString t = location.trimmed();
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString PlaylistSources::normalisedLocation(const QString& location) {
    const QString t = location.trimmed();
    // Addresses stay as typed once trimmed; file: URLs and paths become absolute paths, so one
    // file has one location for sourceByAddress.
    if (isAddress(t))
        return t;
    if (t.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QFileInfo(QUrl(t).toLocalFile()).absoluteFilePath();
    return QFileInfo(t).absoluteFilePath();
}

bool PlaylistSources::add(const QString& location, const QString& name, const QString& guideAddress,
                          QString* error) {
    const QString t = location.trimmed();
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (t.isEmpty())
        return fail(tr(QStringLiteral("Keine Adresse und keine Datei angegeben.")));
    QString loc;
    if (isAddress(t)) {
        const QUrl url(t, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return fail(tr(QStringLiteral("Die Adresse ist ungültig.")));
        loc = t;
    } else {
        const qsizetype colon = t.indexOf(u':');
        // Catches other schemes such as "ftp:" or "rtsp:"; colon > 1 keeps a drive letter like
        // "C:" (colon at index 1) treated as a path.
        const bool schemeLike =
            colon > 1 && !t.startsWith(u'/') &&
            t.left(colon).contains(QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$")));
        if (schemeLike && !t.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            return fail(tr(QStringLiteral("Nur http-, https-Adressen und Dateien können Listen sein.")));
        loc = normalisedLocation(t);
        if (!QFileInfo(loc).isFile())
            return fail(tr(QStringLiteral("Die Datei %1 gibt es nicht.")).replace(QLatin1String("%1"), loc));
    }
    // Adding a location that is already a source forces a refresh of it instead of making a second
    // source.
    if (const std::optional<LibrarySource> known = m_services.library->sourceByAddress(loc)) {
        refresh(known->id, true);
        return true;
    }
    LibrarySource s = LibrarySource::at(loc, name.trimmed());
    if (s.name.isEmpty())
        s.name = isAddress(loc) ? QFileInfo(QUrl(loc).path()).completeBaseName()
                                : QFileInfo(loc).completeBaseName();
    if (s.name.isEmpty())
        s.name = QUrl(loc).host();
    s.guideAddress = guideAddress.trimmed();
    const std::optional<qint64> id = m_services.library->addSource(s);
    if (!id)
        return fail(tr(QStringLiteral("Die Senderbibliothek kann nicht geschrieben werden.")));
    refresh(*id, true);
    return true;
}

void PlaylistSources::refresh(qint64 id, bool force) {
    const std::optional<LibrarySource> s = m_services.library->source(id);
    if (!s)
        return;
    if (!isAddress(s->address)) {
        readFile(id);
        return;
    }
    HttpRequest request;
    request.address = s->address;
    // A forced refresh sends neither If-Modified-Since nor If-None-Match, so a full list comes
    // back.
    request.ifModifiedSince = force ? 0 : s->lastFetch;
    if (!force && !s->etag.isEmpty())
        request.headers.append({"If-None-Match", s->etag.toLatin1()});
    request.readMs = 30000;
    // m_pending counts requests still out and is decremented in the callback.
    ++m_pending;
    m_services.http->request(request, m_guard.wrap([this, id](const HttpReply& reply) {
        --m_pending;
        finishRefresh(id, applyBody(id, reply.status, reply.ok, reply.body, reply.headers));
    }));
}

void PlaylistSources::readFile(qint64 id) {
    const std::optional<LibrarySource> s = m_services.library->source(id);
    // Only called from refresh(), which has just found the source, so s is set.
    QFile file(s->address);
    const auto fail = [&](const QString& problem) {
        Outcome o;
        o.text = s->name + QStringLiteral(": ") + problem;
        LibrarySource failed = *s;
        failed.lastError = problem;
        m_services.library->updateSource(failed);
        finishRefresh(id, o);
    };
    // The size is checked before reading, so an oversized file is never loaded.
    if (file.size() > kMaxPlaylistFileBytes) {
        fail(tr(QStringLiteral("größer als 64 MiB")));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(tr(QStringLiteral("die Datei kann nicht gelesen werden")));
        return;
    }
    // A file is handled like a 200 answer with no header fields.
    finishRefresh(id, applyBody(id, 200, true, file.readAll()));
}

PlaylistSources::Outcome PlaylistSources::applyBody(qint64 id, int status, bool transferOk,
                                                    const QByteArray& body, const HttpHeaders& fields) {
    Outcome o;
    std::optional<LibrarySource> s = m_services.library->source(id);
    if (!s) {
        o.text = tr(QStringLiteral("Die Liste gibt es nicht mehr."));
        return o;
    }
    const QString name = s->name.isEmpty() ? s->address : s->name;
    const auto failWith = [&](const QString& problem) {
        o.text = name + QStringLiteral(": ") + problem;
        s->lastError = problem;
        m_services.library->updateSource(*s);
        return o;
    };
    // A 304 leaves the channels as they are: lastFetch is renewed, the error cleared, and a new
    // ETag kept if one came.
    if (status == 304) {
        o.ok = true;
        o.unchanged = true;
        o.text = name + QStringLiteral(": ") + tr(QStringLiteral("unverändert"));
        s->lastFetch = now();
        s->lastError.clear();
        if (const QByteArray etag = headerValue(fields, "ETag"); !etag.isEmpty())
            s->etag = QString::fromLatin1(etag);
        m_services.library->updateSource(*s);
        return o;
    }
    // Status 0, or a failed transfer below 400, is reported as a network failure; error statuses
    // fall to the next check with their code.
    if (status == 0 || (!transferOk && status < 400))
        return failWith(tr(QStringLiteral("keine Antwort (Netzwerkfehler)")));
    // Every status outside 200 to 299 fails here.
    if (status >= 400 || status < 200 || status >= 300)
        return failWith(Format(tr(QStringLiteral("Fehler %d vom Server")), status));
    if (body.size() > kMaxPlaylistFileBytes)
        return failWith(tr(QStringLiteral("größer als 64 MiB")));
    // A plain list of addresses is accepted from a playlist's name, but never a page (an error or login
    // page served in its place).
    const QByteArray head = body.left(512).trimmed().toLower();
    // A page is recognised by a leading '<', also after a UTF-8 byte order mark.
    const bool markup = head.startsWith('<') || head.startsWith("\xef\xbb\xbf<");
    const bool plainAllowed =
        !markup && (isPlaylistFileName(QUrl(s->address).path()) || isPlaylistFileName(s->address));
    const ParsedPlaylist parsed = parsePlaylist(body, plainAllowed);
    if (!parsed.isPlaylist)
        return failWith(tr(QStringLiteral("keine Playlist (M3U)")));
    // The list is applied only if at least one entry gets false from checkStreamAddress; otherwise
    // the library is left as it was.
    const bool anyAddress =
        std::any_of(parsed.entries.begin(), parsed.entries.end(), [](const PlaylistEntry& e) {
            QString stored;
            return !checkStreamAddress(e.address, &stored);
        });
    if (!anyAddress)
        return failWith(tr(QStringLiteral("keine Sender in der Liste")));
    // The source's name serves as the group of entries that have none.
    o.applied = applyPlaylist(*m_services.library, *m_services.catalogue, id, parsed, name);
    if (!o.applied.ok)
        return failWith(tr(QStringLiteral("die Senderbibliothek kann nicht geschrieben werden")));
    // Re-read so the update below keeps a guide address applyPlaylist may have stored.
    s = m_services.library->source(id); // the guide address may have been taken from the header
    s->lastFetch = now();
    s->lastError.clear();
    // What the next refresh asks with (If-None-Match); a list served without one is asked by date only.
    s->etag = QString::fromLatin1(headerValue(fields, "ETag"));
    s->lastModified = QString::fromLatin1(headerValue(fields, "Last-Modified"));
    m_services.library->updateSource(*s);
    o.ok = true;
    o.text = name + QStringLiteral(": ") +
             Format(tr(QStringLiteral("%d Sender, %d neu, %d entfernt, %d übersprungen.")),
                    o.applied.channels, o.applied.replaced.added, int(o.applied.replaced.removed.size()),
                    o.applied.report.skippedTotal() - o.applied.report.count(PlaylistSkip::KnownAddress));
    return o;
}

void PlaylistSources::finishRefresh(qint64 id, const Outcome& outcome) {
    // channelsChanged and a guide refresh follow only when a list was applied; an unchanged list
    // gets sourceDone alone.
    if (outcome.ok && !outcome.unchanged)
        emit channelsChanged();
    emit sourceDone(id, outcome.ok, outcome.text);
    if (outcome.ok && !outcome.unchanged)
        refreshGuide(id);
}

void PlaylistSources::refreshAll() {
    for (const LibrarySource& s : m_services.library->sources())
        refresh(s.id, false);
}

int PlaylistSources::refreshDue() {
    int n = 0;
    const qint64 t = now();
    for (const LibrarySource& s : m_services.library->sources()) {
        // Due when never fetched or when refreshHours have passed since lastFetch; a refreshHours
        // below 1 counts as one hour.
        if (s.lastFetch == 0 || t - s.lastFetch >= qint64(std::max(1, s.refreshHours)) * 3600) {
            refresh(s.id, false);
            ++n;
        }
    }
    return n;
}

bool PlaylistSources::remove(qint64 id, int* recordsRemoved) {
    const bool ok = removeSourceWithRecords(*m_services.library, *m_services.catalogue, id, recordsRemoved);
    if (ok)
        emit channelsChanged();
    return ok;
}

void PlaylistSources::refreshGuide(qint64 id) {
    const std::optional<LibrarySource> s = m_services.library->source(id);
    if (!s || s->guideAddress.isEmpty())
        return;
    if (!isAddress(s->guideAddress)) {
        // A local guide file is read in place and never removed afterwards.
        const QString file = normalisedLocation(s->guideAddress);
        if (!QFileInfo(file).isFile()) {
            emit guideDone(
                id, false,
                tr(QStringLiteral("Die Programmdatei %1 gibt es nicht.")).replace(QLatin1String("%1"), file));
            return;
        }
        queueGuide(id, file, false);
        return;
    }
    QString folder = m_services.downloadFolder.isEmpty() ? QDir::tempPath() : m_services.downloadFolder;
    QDir().mkpath(folder);
    QString target;
    {
        // The temporary file only reserves a unique name; with auto-remove off it stays after tmp
        // is gone, and the download is written to it.
        QTemporaryFile tmp(QDir(folder).filePath(QStringLiteral("guide-XXXXXX")));
        tmp.setAutoRemove(false);
        if (!tmp.open()) {
            emit guideDone(id, false,
                           tr(QStringLiteral("Das Programm kann nicht zwischengespeichert werden.")));
            return;
        }
        target = tmp.fileName();
    }
    HttpRequest request;
    request.address = s->guideAddress;
    request.filePath = target;
    request.readMs = 60000;
    ++m_pending;
    m_services.http->request(request, m_guard.wrap([this, id, target](const HttpReply& reply) {
        --m_pending;
        if (!reply.ok || reply.status < 200 || reply.status >= 300) {
            // A failed download's file is removed; status 0 is reported as a network failure.
            QFile::remove(target);
            emit guideDone(id, false,
                           reply.status
                               ? Format(tr(QStringLiteral("Programm: Fehler %d vom Server")), reply.status)
                               : tr(QStringLiteral("Programm: keine Antwort (Netzwerkfehler)")));
            return;
        }
        queueGuide(id, target, true);
    }));
}

void PlaylistSources::queueGuide(qint64 id, const QString& file, bool removeAfter) {
    // A library in memory imports at once on this thread and emits guideDone before returning.
    if (!m_services.library->inFile()) {
        // A library in memory has no second connection: read it here.
        QString error;
        std::unique_ptr<QIODevice> device = openMaybeGzip(file, &error);
        GuideImported r;
        if (device)
            r = importGuide(*m_services.library, id, *device, now());
        if (removeAfter)
            QFile::remove(file);
        // Without a device, the error from openMaybeGzip is reported; otherwise the import's.
        emit guideDone(id, r.ok, device ? r.error : error);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({id, file, removeAfter});
        // m_busy is set in the same locked step that queues the job, and the worker thread is
        // started on the first job only.
        m_busy = true;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { guideWorker(); });
    }
    m_wake.notify_one();
}

void PlaylistSources::guideWorker() {
    const QString path = m_services.library->path();
    Library library;
    // A failed attach is not fatal: each job is then answered with an error.
    const bool attached = library.attach(path);
    for (;;) {
        GuideJob job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // On stop, jobs still queued are left unread.
            if (m_stop)
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        QString error;
        bool ok = false;
        if (!attached) {
            error = QStringLiteral("the library cannot be opened on the worker");
        } else if (std::unique_ptr<QIODevice> device = openMaybeGzip(job.file, &error)) {
            const GuideImported r = importGuide(library, job.source, *device, now());
            ok = r.ok;
            error = r.error;
            // A failure of the gzip device replaces the import's message with its own.
            if (auto* gz = dynamic_cast<GzipDevice*>(device.get()); gz && gz->failed())
                error = gz->errorString();
        }
        if (job.removeAfter)
            QFile::remove(job.file);
        // Queued so guideDone is emitted on the object's thread, not the worker's.
        QMetaObject::invokeMethod(
            this, [this, id = job.source, ok, error] { emit guideDone(id, ok, error); },
            Qt::QueuedConnection);
        // The guide is in (committed) and announced; folding it into the file is the worker's, not the
        // UI's next write's.
        library.checkpoint();
        {
            std::lock_guard lock(m_mutex);
            // m_busy clears only when no job is left, which is what waitForGuides waits for.
            if (m_jobs.empty()) {
                m_busy = false;
                m_idle.notify_all();
            }
        }
    }
}

void PlaylistSources::waitForGuides() {
    std::unique_lock lock(m_mutex);
    // Returns at once when no guide job is queued or running.
    m_idle.wait(lock, [this] { return !m_busy; });
}

} // namespace lumaro
