#pragma once

#include "catalogue/Playlist.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lumaro {

// A list the user brought: a playlist by address or file.
struct LibrarySource {
    qint64 id = 0;
    QString address; // http(s) address or absolute file path
    QString name;
    QString guideAddress;
    qint64 lastFetch = 0; // seconds since the epoch of the last successful read; 0: never
    QString etag;
    QString lastModified;
    int refreshHours = 12;
    QString lastError; // empty after a successful read
    int channelCount = 0;

    static LibrarySource at(const QString& address, const QString& name = {}) {
        LibrarySource s;
        s.address = address;
        s.name = name;
        return s;
    }
};

// One entry of a source with everything its playlist said about it.
struct LibraryChannel {
    qint64 id = 0;
    qint64 source = 0;
    int position = 0;       // order in the playlist
    int ident = -1;         // the catalogue record that lists it, or -1
    bool ownRecord = false; // that record was made for this channel (and goes with it)
    QString name;           // full UTF-8 name
    QStringList groups;
    QString logo;
    QString tvgId;
    QString tvgName;
    QString address;
    RequestHeaders headers;
    bool radio = false;
    QString catchup; // catch-up attributes, kept for later
    QString catchupSource;
    int catchupDays = 0;
};

// An entry of any list: a catalogue record by its identifier, or a library channel by its id.
struct EntryRef {
    enum Kind { Catalogue = 0, Channel = 1 };
    Kind kind = Catalogue;
    qint64 id = 0;
    bool operator==(const EntryRef&) const = default;
};
inline size_t qHash(const EntryRef& r, size_t seed = 0) {
    return ::qHash(r.id * 2 + int(r.kind), seed);
}

// A logo in the disk cache.
struct LogoRecord {
    QString address;
    QString file; // name inside the cache folder; empty while it could not be fetched
    qint64 bytes = 0;
    QString etag;
    QString lastModified;
    qint64 fetched = 0;
    qint64 lastUsed = 0;
    bool failed = false;
    qint64 expires = 0; // used without asking until then (seconds since the epoch)
};

// A guide programme as the library keeps it (seconds since the epoch, UTC).
struct LibraryProgramme {
    qint64 start = 0;
    qint64 stop = 0;
    QString title;
    QString subtitle;
    QString description;
    QString category;

    static LibraryProgramme at(qint64 start, qint64 stop, const QString& title) {
        LibraryProgramme p;
        p.start = start;
        p.stop = stop;
        p.title = title;
        return p;
    }
};

// The programme running at a moment and the one after it; a programme that is missing has an empty title
// and start 0.
struct NowNext {
    LibraryProgramme now;
    LibraryProgramme next;
    bool hasNow() const { return now.start != 0 || !now.title.isEmpty(); }
    bool hasNext() const { return next.start != 0 || !next.title.isEmpty(); }
};

// A guide channel read for a source: its programmes and the source's channels it serves.
struct LibraryGuideChannel {
    std::vector<qint64> channels; // library channel ids
    std::vector<LibraryProgramme> programmes;
};

// The local library: one SQLite file in WAL mode, its schema versioned with migrations, every write in one
// transaction (a crash leaves the old or the new state). A missing file is created; a damaged one is
// renamed aside and a new one started; a file from a newer version is left alone and the library runs
// empty in memory. Every call on a library that could not be opened at all answers empty or false.
class Library {
public:
    static constexpr int kSchemaVersion = 2;
    enum class OpenResult { Opened, Created, Newer, Damaged, Failed };

    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    OpenResult open(const QString& path);
    // Opens a library file another connection has opened already (a worker thread's own connection): no
    // check, no migration, nothing renamed; its commits are not checkpointed by themselves (checkpoint()).
    // False when it cannot be used.
    bool attach(const QString& path);
    // True when the data is in a file (not a library running in memory after a failed open).
    bool inFile() const { return m_inFile; }
    bool isOpen() const;
    QString path() const { return m_path; }
    // What the user is told once after open (empty when the file was opened or created normally).
    QString notice() const { return m_notice; }
    // Where a damaged file was moved; empty otherwise.
    QString keptAside() const { return m_keptAside; }

    // Sources.
    std::optional<qint64> addSource(const LibrarySource& source);
    std::vector<LibrarySource> sources() const;
    std::optional<LibrarySource> source(qint64 id) const;
    std::optional<LibrarySource> sourceByAddress(const QString& address) const;
    bool updateSource(const LibrarySource& source);
    // Removes a source with its channels and their hidden marks, favourite order and history; the catalogue
    // identifiers of those channels go to *idents.
    bool removeSource(qint64 id, std::vector<int>* idents = nullptr);

    // Channels. replaceChannels makes the source's channels those given (in their order): a channel with the
    // address and name of an existing one keeps its id (and so its marks and history); the others are added,
    // the missing ones removed with their marks. Ids of removed channels and their catalogue identifiers are
    // returned (identifiers only of records made for them).
    struct Replaced {
        int kept = 0;
        int added = 0;
        std::vector<qint64> removed;
        std::vector<int> removedIdents;
    };
    std::optional<Replaced> replaceChannels(qint64 source, const std::vector<LibraryChannel>& channels);
    std::vector<LibraryChannel> channels(qint64 source = 0) const; // 0: every source, by source and position
    std::optional<LibraryChannel> channel(qint64 id) const;
    bool setIdents(const std::vector<std::pair<qint64, int>>& channelIdents);
    // The full names of channels whose catalogue record was made for them, by identifier.
    QHash<int, QString> fullNames() const;
    // Identifiers of every record a channel is listed through.
    QSet<int> listedIdents() const;
    // The request headers the playlist gave for a stream address (letter case of scheme and host ignored
    // by the caller's normalisation; the address as stored otherwise). Empty when none.
    RequestHeaders requestHeaders(const QString& address) const;

    // Marks.
    bool setHidden(const EntryRef& entry, bool hidden);
    std::vector<EntryRef> hidden() const;
    bool setFavouriteOrder(const std::vector<EntryRef>& order);
    std::vector<EntryRef> favouriteOrder() const;
    // Notes a play; the history keeps each entry once, at its latest play, at most kHistoryKept entries.
    static constexpr int kHistoryKept = 100;
    bool addPlayed(const EntryRef& entry, qint64 when);
    std::vector<EntryRef> recentlyPlayed(int count = 20) const;

    // Logo cache index.
    bool putLogo(const LogoRecord& logo);
    std::optional<LogoRecord> logo(const QString& address) const;
    bool touchLogo(const QString& address, qint64 when);
    // Logos to drop, least recently used first, until the rest fit into maxBytes.
    std::vector<LogoRecord> logosBeyond(qint64 maxBytes) const;
    bool removeLogo(const QString& address);

    // Guide. Replaces the source's programmes and which of its channels they serve, in one transaction.
    bool replaceGuide(qint64 source, const std::vector<LibraryGuideChannel>& guide);
    class GuideWriter;
    NowNext nowNext(qint64 channel, qint64 moment) const;
    std::vector<LibraryProgramme> programmes(qint64 channel, qint64 from, qint64 to) const;
    // Channels that have programmes, with now and next at the moment, in one pass.
    QHash<qint64, NowNext> nowNextAll(qint64 moment) const;
    // Per guide channel: the channels it serves and its programmes from the latest to start at or before
    // the moment on, at most count of them (more: the library has later ones). One index step per channel.
    struct Schedule {
        std::vector<qint64> channels;
        std::vector<LibraryProgramme> programmes; // by start
        bool more = false;
    };
    std::vector<Schedule> schedules(qint64 moment, int count) const;
    int programmeCount() const;

    // Copies what the write-ahead log holds into the file (a connection from attach() leaves that to this).
    void checkpoint();

    // Drops the connection (the file stays).
    void close();

private:
    friend class GuideWriter;
    bool migrate(int from);
    bool createEmptyInMemory();
    bool initConnection(const QString& file);

    QString m_connection;
    QString m_path;
    QString m_notice;
    QString m_keptAside;
    bool m_inFile = false;
};

// Writes a source's guide while it is read: the source's old guide goes and the new one comes in one
// transaction, which commit() ends; a writer destroyed before that leaves the old guide as it was. Texts are
// UTF-8. Programmes are bound straight to prepared statements, so a large guide costs no copies per row.
class Library::GuideWriter {
public:
    GuideWriter(Library& library, qint64 source);
    ~GuideWriter();
    GuideWriter(const GuideWriter&) = delete;
    GuideWriter& operator=(const GuideWriter&) = delete;

    // False once anything failed (the transaction is then rolled back at the end).
    bool ok() const { return m_ok; }
    // A new guide channel of the source; 0 on failure.
    qint64 addChannel();
    // stop 0: the programme runs until the next of its channel starts, else an hour (settled by commit()).
    bool addProgramme(qint64 guideChannel, qint64 start, qint64 stop, QByteArrayView title,
                      QByteArrayView subtitle, QByteArrayView description, QByteArrayView category);
    // The guide channel serves the library channel.
    bool serve(qint64 channel, qint64 guideChannel);
    // Drops a guide channel of this guide with its programmes.
    bool dropChannel(qint64 guideChannel);
    bool commit();

private:
    struct Statements;
    Library& m_library;
    qint64 m_source = 0;
    bool m_ok = false;
    bool m_open = false; // the transaction is running
    std::unique_ptr<Statements> m_statements;
};

} // namespace lumaro
