#pragma once

#include "library/Library.h"
#include "service/HttpRequester.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>

namespace lumaro {

// How long an answer may be used without asking again, from its Cache-Control (no-store, no-cache,
// max-age) or Expires field relative to its Date; nothing said: defaultSecs. Seconds, at least 0.
qint64 logoFreshSecs(const HttpHeaders& headers, qint64 now, qint64 defaultSecs);

// The channels' logos: fetched in the background through one bounded queue (at most kInFlight requests
// handed to the requester at once, the latest wish first, each address at most once per run), honouring the
// answers' cache fields (a fresh logo is not asked for; a stale one with If-None-Match / If-Modified-Since),
// prepared once (scaled, on a worker thread) and kept as files in a folder whose size is bounded (the least
// recently used go first; the library keeps the index). A logo that cannot be fetched again is still served
// from the folder; one that is no image, too large or not http(s) is skipped.
class LogoCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kInFlight = 4;
    static constexpr qint64 kDefaultMaxBytes = 50LL * 1024 * 1024;
    static constexpr qint64 kMaxDownloadBytes = 2LL * 1024 * 1024;
    static constexpr qint64 kDefaultFreshSecs = 7 * 86400;
    static constexpr qint64 kRetryFailedSecs = 86400;

    struct Services {
        Library* library = nullptr;    // required
        HttpRequester* http = nullptr; // required
        QString folder;                // where the prepared logos lie
        qint64 maxBytes = kDefaultMaxBytes;
        std::function<qint64()> nowSecs; // empty: the system clock
        // Turns a downloaded body into the stored image (scaled); empty when it is no usable image. Runs on
        // a worker thread.
        std::function<QByteArray(const QByteArray&)> prepare;
    };

    explicit LogoCache(Services services, QObject* parent = nullptr);
    ~LogoCache() override;

    // The prepared logo's file for an address, when there is one; asks for it (once per run) when it is
    // missing or stale. Never waits.
    QString file(const QString& address);
    // Only what is on disk now, without asking for anything.
    QString cachedFile(const QString& address) const;

    // Requests handed to the requester and waiting in the queue (tests).
    int inFlight() const { return m_inFlight; }
    int waiting() const { return int(m_queue.size()); }
    // Logos skipped this run (no image, too large, failed transfer without a cached file).
    int skipped() const { return m_skipped; }

signals:
    // A logo arrived (or was confirmed) and lies in file.
    void logoReady(const QString& address, const QString& file);

private:
    void want(const QString& address);
    void pump();
    void answered(const QString& address, const HttpReply& reply);
    void prepared(const QString& address, const QByteArray& image, const HttpReply& reply);
    void finished(const QString& address);
    void trim();
    qint64 now() const;
    QString pathOf(const QString& name) const;

    Services m_services;
    QSet<QString> m_asked;           // addresses asked for this run
    QHash<QString, QString> m_files; // address -> file (also "" for known misses), filled on first look
    QSet<QString> m_touched;         // last use noted this run
    std::deque<QString> m_queue;     // newest wish at the front
    int m_inFlight = 0;
    int m_skipped = 0;
    CallbackGuard m_guard;
};

} // namespace lumaro
