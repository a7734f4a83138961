/*
 * Keeps a SQLite store of playlist sources and their channels, the hidden, favourite and history
 * marks, cached logo records and programme guides, behind a Qt SQL connection whose name is unique
 * per object. open() checks the file, moves a damaged file aside and migrates the schema one step
 * at a time. If any of that fails it falls back to an empty in-memory store and leaves a notice
 * text; attach() only joins a file that is already at the current version. Most writes run in
 * their own transaction through inTransaction. GuideWriter instead holds one transaction across
 * many raw sqlite3 statements until commit() or its destruction. Most readers return an empty
 * result when the connection is not open.
 */
#include "library/Library.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <functional>

namespace lumaro {

namespace {

// A counter for connection names. It is atomic, so Library objects created on different threads
// still get distinct names.
QAtomicInteger<quint64> g_connections;

// Schema steps: entry i brings a file from version i to i + 1.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE sources ("
    " id INTEGER PRIMARY KEY,"
    " address TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL DEFAULT '',"
    " guide_address TEXT NOT NULL DEFAULT '',"
    " last_fetch INTEGER NOT NULL DEFAULT 0,"
    " etag TEXT NOT NULL DEFAULT '',"
    " last_modified TEXT NOT NULL DEFAULT '',"
    " refresh_hours INTEGER NOT NULL DEFAULT 12,"
    " last_error TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE channels ("
    " id INTEGER PRIMARY KEY,"
    " source_id INTEGER NOT NULL REFERENCES sources(id),"
    " position INTEGER NOT NULL,"
    " ident INTEGER NOT NULL DEFAULT -1,"
    " own_record INTEGER NOT NULL DEFAULT 0,"
    " name TEXT NOT NULL,"
    " groups TEXT NOT NULL DEFAULT '',"
    " logo TEXT NOT NULL DEFAULT '',"
    " tvg_id TEXT NOT NULL DEFAULT '',"
    " tvg_name TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL,"
    " user_agent TEXT NOT NULL DEFAULT '',"
    " referrer TEXT NOT NULL DEFAULT '',"
    " origin TEXT NOT NULL DEFAULT '',"
    " cookie TEXT NOT NULL DEFAULT '',"
    " radio INTEGER NOT NULL DEFAULT 0,"
    " catchup TEXT NOT NULL DEFAULT '',"
    " catchup_source TEXT NOT NULL DEFAULT '',"
    " catchup_days INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX channels_source ON channels(source_id, position);"
    "CREATE INDEX channels_address ON channels(address);"
    "CREATE TABLE hidden (kind INTEGER NOT NULL, ref INTEGER NOT NULL, PRIMARY KEY(kind, ref));"
    "CREATE TABLE favourites (kind INTEGER NOT NULL, ref INTEGER NOT NULL, position INTEGER NOT NULL,"
    " PRIMARY KEY(kind, ref));"
    "CREATE TABLE history (kind INTEGER NOT NULL, ref INTEGER NOT NULL, played INTEGER NOT NULL,"
    " PRIMARY KEY(kind, ref));"
    "CREATE INDEX history_played ON history(played);"
    "CREATE TABLE logos ("
    " address TEXT PRIMARY KEY,"
    " file TEXT NOT NULL DEFAULT '',"
    " bytes INTEGER NOT NULL DEFAULT 0,"
    " etag TEXT NOT NULL DEFAULT '',"
    " last_modified TEXT NOT NULL DEFAULT '',"
    " fetched INTEGER NOT NULL DEFAULT 0,"
    " last_used INTEGER NOT NULL DEFAULT 0,"
    " failed INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX logos_used ON logos(last_used);"
    "CREATE TABLE guide_channels (id INTEGER PRIMARY KEY, source_id INTEGER NOT NULL);"
    "CREATE INDEX guide_channels_source ON guide_channels(source_id);"
    "CREATE TABLE channel_guide (channel_id INTEGER PRIMARY KEY, guide_channel INTEGER NOT NULL);"
    "CREATE TABLE programmes ("
    " guide_channel INTEGER NOT NULL,"
    " start INTEGER NOT NULL,"
    " stop INTEGER NOT NULL,"
    " title TEXT NOT NULL DEFAULT '',"
    " subtitle TEXT NOT NULL DEFAULT '',"
    " description TEXT NOT NULL DEFAULT '',"
    " category TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX programmes_channel_start ON programmes(guide_channel, start);"
    "CREATE INDEX programmes_stop ON programmes(stop);",
    // 1 -> 2: until when a cached logo may be used without asking
    "ALTER TABLE logos ADD COLUMN expires INTEGER NOT NULL DEFAULT 0;",
};
// migrate(from) indexes kMigrations[v] for every v below kSchemaVersion. Raising the version
// without adding a step therefore fails to compile.
static_assert(std::size(kMigrations) == Library::kSchemaVersion);

// A channel's groups are stored as one text with one group per line.
QString groupsText(const QStringList& groups) {
    return groups.join(u'\n');
}

// Empty text gives an empty list, not a list holding one empty group. Example: "News\nSport" gives
// two groups, while a list holding only one empty group is written as "" and reads back empty.
QStringList groupsList(const QString& text) {
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// Runs statements separated by ';' (none of them contains one inside).
bool execScript(QSqlDatabase& db, const char* script) {
    // The script ends with ';', so the piece after the last one is empty and skipped. Pieces
    // holding only whitespace are skipped at the next check.
    const QStringList statements = QString::fromUtf8(script).split(u';', Qt::SkipEmptyParts);
    for (const QString& s : statements) {
        if (s.trimmed().isEmpty())
            continue;
        QSqlQuery q(db);
        // Execution stops at the first failing statement. The caller's rollback undoes the
        // statements that ran before it.
        if (!q.exec(s)) {
            qWarning("library: %s", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

} // namespace

// The pre-increment makes the first name end in 1.
Library::Library() : m_connection(QStringLiteral("lumaro-library-%1").arg(++g_connections)) {}

Library::~Library() {
    close();
}

// The inner block destroys the local database handle before removeDatabase runs, so no handle to
// the connection is still alive when it is removed.
void Library::close() {
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// An unknown connection name counts as not open. After close() the name is removed, so this is
// false.
bool Library::isOpen() const {
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

// Any earlier connection under this object's name is closed first, so each Library holds at most
// one. The busy timeout makes a statement wait up to 5000 ms for a lock held by another connection
// before it fails.
bool Library::initConnection(const QString& file) {
    close();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return false;
    db.setDatabaseName(file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    return db.open();
}

// Neither migrates nor sets the journal mode. Any schema version other than kSchemaVersion closes
// the connection and returns false; this includes 0, the version of a file with no schema. m_path
// is set even on failure, while m_inFile becomes true only on success.
bool Library::attach(const QString& path) {
    m_path = path;
    m_inFile = false;
    if (!initConnection(path))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery v(db);
    if (!v.exec(QStringLiteral("PRAGMA user_version")) || !v.next() || v.value(0).toInt() != kSchemaVersion) {
        close();
        return false;
    }
    // As the first connection: the write-ahead log is synced at checkpoints, not at each commit (a crash
    // still leaves the last committed state or the one before). A larger page cache for the bulk writes.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size=-32768"));
    // Its large writes are folded into the file by checkpoint(), after they were announced.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    m_inFile = true;
    return true;
}

// A ":memory:" database migrated from version 0 has the full schema, so every reader and writer
// works, but nothing is kept after close. m_inFile stays false, unlike after a successful open or
// attach.
bool Library::createEmptyInMemory() {
    m_inFile = false;
    if (!initConnection(QStringLiteral(":memory:")))
        return false;
    return migrate(0);
}

namespace {

// -1: not a readable library; otherwise the file's schema version.
int readVersion(QSqlDatabase& db) {
    // quick_check runs first, so a file that is not a database, or fails the check, reads as -1. A
    // new empty file passes the check and reports version 0.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != u"ok")
        return -1;
    QSqlQuery v(db);
    if (!v.exec(QStringLiteral("PRAGMA user_version")) || !v.next())
        return -1;
    return v.value(0).toInt();
}

} // namespace

// m_notice and m_keptAside are cleared first, so they describe only this call. existed is measured
// before the connection opens, because opening a missing path creates an empty file there.
Library::OpenResult Library::open(const QString& path) {
    m_path = path;
    m_notice.clear();
    m_keptAside.clear();
    const bool existed = QFileInfo(path).size() > 0;
    // If the file cannot be opened, the session continues on an empty in-memory store and m_notice
    // says so.
    if (!initConnection(path)) {
        m_notice =
            QStringLiteral("Die Senderbibliothek %1 kann nicht geöffnet werden; sie bleibt leer.").arg(path);
        createEmptyInMemory();
        return OpenResult::Failed;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    int version = readVersion(db);
    // createEmptyInMemory closes the file's connection first, so a newer file is left exactly as
    // it was.
    if (version > kSchemaVersion) {
        m_notice =
            QStringLiteral("Die Senderbibliothek %1 stammt von einer neueren Programmversion; sie bleibt "
                           "unverändert, diese Sitzung beginnt mit einer leeren Bibliothek.")
                .arg(path);
        createEmptyInMemory();
        return OpenResult::Newer;
    }
    // The connection is closed before the rename. The name moved aside gets ".damaged-" plus a UTC
    // time stamp of fourteen digits, from year to second.
    if (version < 0) {
        close();
        const QString aside = QStringLiteral("%1.damaged-%2")
                                  .arg(path, QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmss"));
        bool moved = QFile::rename(path, aside);
        if (moved) {
            // The -wal and -shm files are moved with the database, so a new file created at the
            // old path does not pick up the damaged file's log.
            for (const char* suffix : {"-wal", "-shm"}) {
                const QString side = path + QLatin1String(suffix);
                if (QFile::exists(side))
                    QFile::rename(side, aside + QLatin1String(suffix));
            }
            m_keptAside = aside;
        }
        // If the rename failed, m_keptAside stays empty. If the rename worked but reopening
        // failed, m_keptAside is set although the result is Failed.
        if (!moved || !initConnection(path)) {
            m_notice = QStringLiteral("Die Senderbibliothek %1 ist beschädigt und kann nicht beiseitegelegt "
                                      "werden; diese Sitzung beginnt mit einer leeren Bibliothek.")
                           .arg(path);
            createEmptyInMemory();
            return OpenResult::Failed;
        }
        m_notice =
            QStringLiteral("Die Senderbibliothek war beschädigt; sie wurde als %1 beiseitegelegt und eine "
                           "neue angelegt.")
                .arg(aside);
        // initConnection replaced the connection under the same name, so the handle is fetched
        // again. The new empty file is migrated from version 0.
        db = QSqlDatabase::database(m_connection, false);
        version = 0;
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    if (!migrate(version)) {
        m_notice =
            QStringLiteral("Die Senderbibliothek %1 kann nicht angelegt werden; sie bleibt leer.").arg(path);
        createEmptyInMemory();
        return OpenResult::Failed;
    }
    m_inFile = true;
    if (!m_keptAside.isEmpty())
        return OpenResult::Damaged;
    // Example: a missing path gives existed false and returns Created. A file from an earlier
    // session at version 2 returns Opened. A non-empty file still at version 0 also returns
    // Created.
    return existed && version > 0 ? OpenResult::Opened : OpenResult::Created;
}

// Each step runs in its own transaction together with its user_version update. If a step fails,
// the file stays at the last completed version, and the next open resumes from there. Example:
// from 0, step 0 sets version 1 and step 1 sets version 2. With from equal to kSchemaVersion,
// nothing runs and the result is true.
bool Library::migrate(int from) {
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    for (int v = from; v < kSchemaVersion; ++v) {
        if (!db.transaction())
            return false;
        if (!execScript(db, kMigrations[v]) ||
            !QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1)) || !db.commit()) {
            db.rollback();
            return false;
        }
    }
    return true;
}

namespace {

// One write transaction: commits when body returns true, otherwise rolls back.
bool inTransaction(const QString& connection, const std::function<bool(QSqlDatabase&)>& body) {
    // body is not called if the connection is missing, closed, or cannot begin a transaction. A
    // commit that fails is rolled back as well.
    if (!QSqlDatabase::contains(connection))
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() || !db.transaction())
        return false;
    if (!body(db) || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

// Every caller reads the result rows once, in order, so the query is made forward-only.
QSqlQuery prepared(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    return q;
}

// Values are bound by position, starting at 0, in the list's order, so the list must match the
// statement's placeholders. A failure is logged and returns false.
bool run(QSqlQuery& q, std::initializer_list<QVariant> values) {
    int i = 0;
    for (const QVariant& v : values) {
        // A null text is stored as an empty one (the columns are NOT NULL).
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(i++, QStringLiteral(""));
        else
            q.bindValue(i++, v);
    }
    if (q.exec())
        return true;
    qWarning("library: %s", qPrintable(q.lastError().text()));
    return false;
}

// The indices follow kSourceColumns. Column 9 is the channel count that the correlated subquery
// computes.
LibrarySource sourceFrom(const QSqlQuery& q) {
    LibrarySource s;
    s.id = q.value(0).toLongLong();
    s.address = q.value(1).toString();
    s.name = q.value(2).toString();
    s.guideAddress = q.value(3).toString();
    s.lastFetch = q.value(4).toLongLong();
    s.etag = q.value(5).toString();
    s.lastModified = q.value(6).toString();
    s.refreshHours = q.value(7).toInt();
    s.lastError = q.value(8).toString();
    s.channelCount = q.value(9).toInt();
    return s;
}

// Callers append a WHERE or ORDER BY clause that uses the alias s.
const QString kSourceColumns = QStringLiteral(
    "SELECT s.id, s.address, s.name, s.guide_address, s.last_fetch, s.etag, s.last_modified, s.refresh_hours,"
    " s.last_error, (SELECT COUNT(*) FROM channels c WHERE c.source_id = s.id) FROM sources s");

// The column order must match the indices read in channelFrom.
const QString kChannelColumns =
    QStringLiteral("SELECT id, source_id, position, ident, name, groups, logo, tvg_id, tvg_name, address, "
                   "user_agent, referrer,"
                   " origin, cookie, radio, catchup, catchup_source, catchup_days, own_record FROM channels");

LibraryChannel channelFrom(const QSqlQuery& q) {
    LibraryChannel c;
    c.id = q.value(0).toLongLong();
    c.source = q.value(1).toLongLong();
    c.position = q.value(2).toInt();
    c.ident = q.value(3).toInt();
    c.name = q.value(4).toString();
    c.groups = groupsList(q.value(5).toString());
    c.logo = q.value(6).toString();
    c.tvgId = q.value(7).toString();
    c.tvgName = q.value(8).toString();
    c.address = q.value(9).toString();
    c.headers.userAgent = q.value(10).toString();
    c.headers.referrer = q.value(11).toString();
    c.headers.origin = q.value(12).toString();
    c.headers.cookie = q.value(13).toString();
    c.radio = q.value(14).toBool();
    c.catchup = q.value(15).toString();
    c.catchupSource = q.value(16).toString();
    c.catchupDays = q.value(17).toInt();
    c.ownRecord = q.value(18).toBool();
    return c;
}

// first is the index of the start column. This lets nowNextAll read past its two leading columns,
// the guide channel id and the now/next tag.
LibraryProgramme programmeFrom(const QSqlQuery& q, int first) {
    LibraryProgramme p;
    p.start = q.value(first).toLongLong();
    p.stop = q.value(first + 1).toLongLong();
    p.title = q.value(first + 2).toString();
    p.subtitle = q.value(first + 3).toString();
    p.description = q.value(first + 4).toString();
    p.category = q.value(first + 5).toString();
    return p;
}

// Kind 1 marks channel references, which refs() reads back as EntryRef::Channel. Only a channel's
// marks and guide mapping are removed; catalogue entries keep theirs. It must run inside the
// caller's transaction, so that a later failure undoes it too.
bool dropMarks(QSqlDatabase& db, qint64 channel) {
    for (const char* table : {"hidden", "favourites", "history"}) {
        QSqlQuery q = prepared(
            db, QStringLiteral("DELETE FROM %1 WHERE kind = 1 AND ref = ?").arg(QLatin1String(table)));
        if (!run(q, {channel}))
            return false;
    }
    QSqlQuery g = prepared(db, QStringLiteral("DELETE FROM channel_guide WHERE channel_id = ?"));
    return run(g, {channel});
}

} // namespace

// The new id comes from lastInsertId, and s.id is ignored. An address that already exists breaks
// the UNIQUE constraint and returns nullopt.
std::optional<qint64> Library::addSource(const LibrarySource& s) {
    qint64 id = 0;
    const bool ok = inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q = prepared(
            db, QStringLiteral("INSERT INTO sources (address, name, guide_address, last_fetch, etag,"
                               " last_modified, refresh_hours, last_error) VALUES (?,?,?,?,?,?,?,?)"));
        if (!run(q, {s.address, s.name, s.guideAddress, s.lastFetch, s.etag, s.lastModified, s.refreshHours,
                     s.lastError}))
            return false;
        id = q.lastInsertId().toLongLong();
        return true;
    });
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The call fails and rolls back when no row has s.id, because exactly one row must change. Taking
// the address of another source also fails.
bool Library::updateSource(const LibrarySource& s) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q =
            prepared(db, QStringLiteral("UPDATE sources SET address = ?, name = ?, guide_address = ?,"
                                        " last_fetch = ?, etag = ?, last_modified = ?, refresh_hours = ?,"
                                        " last_error = ? WHERE id = ?"));
        return run(q, {s.address, s.name, s.guideAddress, s.lastFetch, s.etag, s.lastModified, s.refreshHours,
                       s.lastError, s.id}) &&
               q.numRowsAffected() == 1;
    });
}

// Sources are ordered by id, and each one carries its current channel count.
std::vector<LibrarySource> Library::sources() const {
    std::vector<LibrarySource> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, kSourceColumns + QStringLiteral(" ORDER BY s.id"));
    if (!q.exec())
        return result;
    while (q.next())
        result.push_back(sourceFrom(q));
    return result;
}

std::optional<LibrarySource> Library::source(qint64 id) const {
    if (!isOpen())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, kSourceColumns + QStringLiteral(" WHERE s.id = ?"));
    if (!run(q, {id}) || !q.next())
        return std::nullopt;
    return sourceFrom(q);
}

// address is UNIQUE, so at most one row matches.
std::optional<LibrarySource> Library::sourceByAddress(const QString& address) const {
    if (!isOpen())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, kSourceColumns + QStringLiteral(" WHERE s.address = ?"));
    if (!run(q, {address}) || !q.next())
        return std::nullopt;
    return sourceFrom(q);
}

// The order matters. Marks are dropped per channel first. Programmes go before guide_channels,
// because the subquery finds them through that table. Channels go before their source, because
// channels reference sources and foreign keys are on. If the source does not exist, the final
// count check rolls everything back. idents is written only on success.
bool Library::removeSource(qint64 id, std::vector<int>* idents) {
    std::vector<int> gone;
    const bool ok = inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery list =
            prepared(db, QStringLiteral("SELECT id, CASE WHEN own_record THEN ident ELSE -1 END FROM channels"
                                        " WHERE source_id = ?"));
        if (!run(list, {id}))
            return false;
        std::vector<qint64> channels;
        while (list.next()) {
            channels.push_back(list.value(0).toLongLong());
            if (list.value(1).toInt() >= 0)
                gone.push_back(list.value(1).toInt());
        }
        for (qint64 c : channels) {
            if (!dropMarks(db, c))
                return false;
        }
        QSqlQuery p = prepared(db, QStringLiteral("DELETE FROM programmes WHERE guide_channel IN"
                                                  " (SELECT id FROM guide_channels WHERE source_id = ?)"));
        QSqlQuery g = prepared(db, QStringLiteral("DELETE FROM guide_channels WHERE source_id = ?"));
        QSqlQuery c = prepared(db, QStringLiteral("DELETE FROM channels WHERE source_id = ?"));
        QSqlQuery s = prepared(db, QStringLiteral("DELETE FROM sources WHERE id = ?"));
        return run(p, {id}) && run(g, {id}) && run(c, {id}) && run(s, {id}) && s.numRowsAffected() == 1;
    });
    if (ok && idents)
        *idents = std::move(gone);
    return ok;
}

// Re-imports a source's channel list in one transaction. Rows that match keep their id and marks,
// and are moved and updated. New ones are inserted. Rows that no longer match are deleted with
// their marks. Positions become 0 to n-1 in the new list's order. On failure the result is nullopt
// and nothing has changed.
std::optional<Library::Replaced> Library::replaceChannels(qint64 source,
                                                          const std::vector<LibraryChannel>& channels) {
    Replaced result;
    const bool ok = inTransaction(m_connection, [&](QSqlDatabase& db) {
        // Existing channels by address and name; several with the same pair are matched in order.
        QMultiHash<QString, std::pair<qint64, int>> existing; // -> id, ident of an own record (else -1)
        {
            QSqlQuery q = prepared(
                db, QStringLiteral("SELECT id, CASE WHEN own_record THEN ident ELSE -1 END, address,"
                                   " name FROM channels WHERE source_id = ? ORDER BY position DESC"));
            if (!run(q, {source}))
                return false;
            while (q.next())
                existing.insert(q.value(2).toString() + QChar(0) + q.value(3).toString(),
                                {q.value(0).toLongLong(), q.value(1).toInt()});
        }
        // Address and name are never updated, because they form the match. ident changes only when
        // the new ident is at least 0, and own_record takes the new value only when that ident
        // differs from the stored one. Example: stored ident 7, own 1. A new ident of -1 leaves
        // both unchanged; a new ident of 9 with own 0 stores 9 and 0; a new ident of 7 keeps own
        // at 1.
        QSqlQuery update = prepared(
            db,
            QStringLiteral("UPDATE channels SET position = ?, groups = ?, logo = ?, tvg_id = ?, tvg_name = ?,"
                           " user_agent = ?, referrer = ?, origin = ?, cookie = ?, radio = ?, catchup = ?,"
                           " catchup_source = ?, catchup_days = ?,"
                           " own_record = CASE WHEN ? >= 0 AND ident <> ? THEN ? ELSE own_record END,"
                           " ident = CASE WHEN ? >= 0 THEN ? ELSE ident END WHERE id = ?"));
        QSqlQuery insert = prepared(
            db,
            QStringLiteral(
                "INSERT INTO channels (source_id, position, ident, own_record, name, groups, logo, tvg_id,"
                " tvg_name, address, user_agent, referrer, origin, cookie, radio, catchup,"
                " catchup_source, catchup_days) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        int position = 0;
        for (const LibraryChannel& c : channels) {
            const QString key = c.address + QChar(0) + c.name;
            const auto it = existing.find(key);
            if (it != existing.end()) {
                const qint64 id = it->first;
                existing.erase(it);
                if (!run(update, {position, groupsText(c.groups), c.logo, c.tvgId, c.tvgName,
                                  c.headers.userAgent, c.headers.referrer, c.headers.origin, c.headers.cookie,
                                  c.radio, c.catchup, c.catchupSource, c.catchupDays, c.ident, c.ident,
                                  c.ownRecord, c.ident, c.ident, id}))
                    return false;
                ++result.kept;
            } else {
                if (!run(insert, {source, position, c.ident, c.ownRecord, c.name, groupsText(c.groups),
                                  c.logo, c.tvgId, c.tvgName, c.address, c.headers.userAgent,
                                  c.headers.referrer, c.headers.origin, c.headers.cookie, c.radio, c.catchup,
                                  c.catchupSource, c.catchupDays}))
                    return false;
                ++result.added;
            }
            ++position;
        }
        QSqlQuery remove = prepared(db, QStringLiteral("DELETE FROM channels WHERE id = ?"));
        // Every pair still in the hash had no match in the new list. Its id is reported in
        // removed, and its ident in removedIdents when it was an own record.
        for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
            if (!dropMarks(db, it->first) || !run(remove, {it->first}))
                return false;
            result.removed.push_back(it->first);
            if (it->second >= 0)
                result.removedIdents.push_back(it->second);
        }
        return true;
    });
    return ok ? std::optional<Replaced>(std::move(result)) : std::nullopt;
}

// A source of 0 returns the channels of every source, ordered by source and then by position.
std::vector<LibraryChannel> Library::channels(qint64 source) const {
    std::vector<LibraryChannel> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q =
        prepared(db, kChannelColumns + (source ? QStringLiteral(" WHERE source_id = ?") : QString()) +
                         QStringLiteral(" ORDER BY source_id, position"));
    if (source)
        q.bindValue(0, source);
    if (!q.exec())
        return result;
    while (q.next())
        result.push_back(channelFrom(q));
    return result;
}

std::optional<LibraryChannel> Library::channel(qint64 id) const {
    if (!isOpen())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, kChannelColumns + QStringLiteral(" WHERE id = ?"));
    if (!run(q, {id}) || !q.next())
        return std::nullopt;
    return channelFrom(q);
}

// All updates succeed or none are kept. An id with no channel updates nothing but does not fail.
bool Library::setIdents(const std::vector<std::pair<qint64, int>>& channelIdents) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q = prepared(db, QStringLiteral("UPDATE channels SET ident = ? WHERE id = ?"));
        for (const auto& [channel, ident] : channelIdents) {
            if (!run(q, {ident, channel}))
                return false;
        }
        return true;
    });
}

// Only own records with an ident of at least 0 are included. When several share an ident, the row
// read last wins, and the query sets no order.
QHash<int, QString> Library::fullNames() const {
    QHash<int, QString> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q =
        prepared(db, QStringLiteral("SELECT ident, name FROM channels WHERE ident >= 0 AND own_record"));
    if (!q.exec())
        return result;
    while (q.next())
        result.insert(q.value(0).toInt(), q.value(1).toString());
    return result;
}

// Counts every ident of at least 0, whether the channel is an own record or not.
QSet<int> Library::listedIdents() const {
    QSet<int> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, QStringLiteral("SELECT DISTINCT ident FROM channels WHERE ident >= 0"));
    if (!q.exec())
        return result;
    while (q.next())
        result.insert(q.value(0).toInt());
    return result;
}

// Uses the first channel, by id, with this address that has at least one header set. Without such
// a channel, or when the store is not open, all headers stay empty.
RequestHeaders Library::requestHeaders(const QString& address) const {
    RequestHeaders h;
    if (!isOpen())
        return h;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(
        db, QStringLiteral("SELECT user_agent, referrer, origin, cookie FROM channels WHERE address = ?"
                           " AND (user_agent <> '' OR referrer <> '' OR origin <> '' OR cookie <> '')"
                           " ORDER BY id LIMIT 1"));
    if (!run(q, {address}) || !q.next())
        return h;
    h.userAgent = q.value(0).toString();
    h.referrer = q.value(1).toString();
    h.origin = q.value(2).toString();
    h.cookie = q.value(3).toString();
    return h;
}

// INSERT OR IGNORE makes hiding twice harmless. Unhiding an entry that was not hidden deletes
// nothing and still succeeds.
bool Library::setHidden(const EntryRef& entry, bool hidden) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q =
            prepared(db, hidden ? QStringLiteral("INSERT OR IGNORE INTO hidden (kind, ref) VALUES (?, ?)")
                                : QStringLiteral("DELETE FROM hidden WHERE kind = ? AND ref = ?"));
        return run(q, {int(entry.kind), entry.id});
    });
}

namespace {

// Kind 1 reads as Channel, and any other kind as Catalogue. limit, when given, is bound to the
// statement's first placeholder.
std::vector<EntryRef> refs(const QString& connection, const QString& sql, std::optional<int> limit = {}) {
    std::vector<EntryRef> result;
    if (!QSqlDatabase::contains(connection))
        return result;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery q = prepared(db, sql);
    if (limit)
        q.bindValue(0, *limit);
    if (!q.exec())
        return result;
    while (q.next())
        result.push_back(EntryRef{q.value(0).toInt() == 1 ? EntryRef::Channel : EntryRef::Catalogue,
                                  q.value(1).toLongLong()});
    return result;
}

} // namespace

std::vector<EntryRef> Library::hidden() const {
    return refs(m_connection, QStringLiteral("SELECT kind, ref FROM hidden ORDER BY kind, ref"));
}

// The whole order is replaced, with positions counting from 0. For a duplicate, INSERT OR IGNORE
// on the (kind, ref) key keeps its first position. Example: A, B, A stores A at 0 and B at 1.
bool Library::setFavouriteOrder(const std::vector<EntryRef>& order) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        if (!QSqlQuery(db).exec(QStringLiteral("DELETE FROM favourites")))
            return false;
        QSqlQuery q = prepared(
            db, QStringLiteral("INSERT OR IGNORE INTO favourites (kind, ref, position) VALUES (?,?,?)"));
        int position = 0;
        for (const EntryRef& r : order) {
            if (!run(q, {int(r.kind), r.id, position++}))
                return false;
        }
        return true;
    });
}

std::vector<EntryRef> Library::favouriteOrder() const {
    return refs(m_connection, QStringLiteral("SELECT kind, ref FROM favourites ORDER BY position"));
}

// REPLACE keeps one row per entry, holding the latest time. The trim then keeps only the
// kHistoryKept newest rows, with rowid breaking ties between equal times. Both statements share
// one transaction.
bool Library::addPlayed(const EntryRef& entry, qint64 when) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q =
            prepared(db, QStringLiteral("INSERT OR REPLACE INTO history (kind, ref, played) VALUES (?,?,?)"));
        QSqlQuery trim = prepared(
            db, QStringLiteral("DELETE FROM history WHERE rowid NOT IN"
                               " (SELECT rowid FROM history ORDER BY played DESC, rowid DESC LIMIT ?)"));
        return run(q, {int(entry.kind), entry.id, when}) && run(trim, {kHistoryKept});
    });
}

// Returns the newest entry first, with at most count rows.
std::vector<EntryRef> Library::recentlyPlayed(int count) const {
    return refs(m_connection,
                QStringLiteral("SELECT kind, ref FROM history ORDER BY played DESC, rowid DESC LIMIT ?"),
                count);
}

// The whole record for the address is replaced, so fields not set in l are stored at their value
// in l, not kept from the old row.
bool Library::putLogo(const LogoRecord& l) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q = prepared(
            db, QStringLiteral("INSERT OR REPLACE INTO logos (address, file, bytes, etag, last_modified,"
                               " fetched, last_used, failed, expires) VALUES (?,?,?,?,?,?,?,?,?)"));
        return run(q, {l.address, l.file, l.bytes, l.etag, l.lastModified, l.fetched, l.lastUsed, l.failed,
                       l.expires});
    });
}

namespace {

LogoRecord logoFrom(const QSqlQuery& q) {
    LogoRecord l;
    l.address = q.value(0).toString();
    l.file = q.value(1).toString();
    l.bytes = q.value(2).toLongLong();
    l.etag = q.value(3).toString();
    l.lastModified = q.value(4).toString();
    l.fetched = q.value(5).toLongLong();
    l.lastUsed = q.value(6).toLongLong();
    l.failed = q.value(7).toBool();
    l.expires = q.value(8).toLongLong();
    return l;
}

const QString kLogoColumns =
    QStringLiteral("SELECT address, file, bytes, etag, last_modified, fetched, last_used, failed, expires"
                   " FROM logos");

} // namespace

std::optional<LogoRecord> Library::logo(const QString& address) const {
    if (!isOpen())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, kLogoColumns + QStringLiteral(" WHERE address = ?"));
    if (!run(q, {address}) || !q.next())
        return std::nullopt;
    return logoFrom(q);
}

// An unknown address updates nothing and still returns true.
bool Library::touchLogo(const QString& address, qint64 when) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q = prepared(db, QStringLiteral("UPDATE logos SET last_used = ? WHERE address = ?"));
        return run(q, {when, address});
    });
}

// Sizes are summed from the most recently used logo down. Once the running total passes maxBytes,
// that logo and every older one are collected. The result is reversed, so the least recently used
// comes first. Example: sizes 40, 30, 50 from newest to oldest, with a limit of 80, give totals
// 40, 70, 120, so only the 50-byte logo is returned.
std::vector<LogoRecord> Library::logosBeyond(qint64 maxBytes) const {
    std::vector<LogoRecord> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(db, kLogoColumns + QStringLiteral(" ORDER BY last_used DESC, rowid DESC"));
    if (!q.exec())
        return result;
    qint64 total = 0;
    while (q.next()) {
        LogoRecord l = logoFrom(q);
        total += l.bytes;
        if (total > maxBytes)
            result.push_back(std::move(l));
    }
    std::reverse(result.begin(), result.end());
    return result;
}

bool Library::removeLogo(const QString& address) {
    return inTransaction(m_connection, [&](QSqlDatabase& db) {
        QSqlQuery q = prepared(db, QStringLiteral("DELETE FROM logos WHERE address = ?"));
        return run(q, {address});
    });
}

// Writes the whole guide through one GuideWriter. After any failure, the later calls do nothing
// and commit() returns false. The writer's destructor then rolls back, so the old guide stays.
bool Library::replaceGuide(qint64 source, const std::vector<LibraryGuideChannel>& guide) {
    GuideWriter writer(*this, source);
    for (const LibraryGuideChannel& g : guide) {
        const qint64 id = writer.addChannel();
        for (qint64 c : g.channels)
            writer.serve(c, id);
        for (const LibraryProgramme& p : g.programmes)
            writer.addProgramme(id, p.start, p.stop, p.title.toUtf8(), p.subtitle.toUtf8(),
                                p.description.toUtf8(), p.category.toUtf8());
    }
    return writer.commit();
}

namespace {

// The connection's SQLite handle (Qt's driver and this library use the same system SQLite).
sqlite3* handleOf(const QSqlDatabase& db) {
    // Qt's driver reports its native handle as a QVariant of type "sqlite3*". Any other driver or
    // type gives nullptr.
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

// A prepared statement of the handle, finalised with the object.
class Statement {
public:
    // With a null handle nothing is prepared or logged, and valid() is false.
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            qWarning("library: %s", sqlite3_errmsg(db));
            m_stmt = nullptr;
        }
    }
    // Finalising a null statement does nothing, so an invalid Statement can be destroyed safely.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool valid() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    // A null view is bound as an empty text, not as NULL, because the text columns are NOT NULL.
    void bind(int i, QByteArrayView text) {
        // Bound without a copy: the text lives until the statement ran.
        sqlite3_bind_text(m_stmt, i, text.data() ? text.data() : "", int(text.size()), SQLITE_STATIC);
    }
    // Runs the statement once; its bindings are cleared for the next run.
    bool run() {
        // Both SQLITE_DONE and SQLITE_ROW count as success. Only the first row of a reading
        // statement is stepped before the reset.
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            return true;
        qWarning("library: %s", sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        return false;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

// db is declared first, so it is initialised before the statements that use it in their member
// initialisers. The statements are finalised in reverse order when the struct is destroyed.
struct Library::GuideWriter::Statements {
    sqlite3* db;
    Statement addChannel{db, "INSERT INTO guide_channels (source_id) VALUES (?)"};
    Statement addProgramme{db, "INSERT INTO programmes (guide_channel, start, stop, title, subtitle,"
                               " description, category) VALUES (?,?,?,?,?,?,?)"};
    Statement serve{db, "INSERT OR REPLACE INTO channel_guide (channel_id, guide_channel) VALUES (?, ?)"};
    Statement dropProgrammes{db, "DELETE FROM programmes WHERE guide_channel = ?"};
    Statement dropChannel{db, "DELETE FROM guide_channels WHERE id = ?"};
    explicit Statements(sqlite3* handle) : db(handle) {}
    bool valid() const {
        return addChannel.valid() && addProgramme.valid() && serve.valid() && dropProgrammes.valid() &&
               dropChannel.valid();
    }
};

// m_open is set as soon as the transaction begins, so the destructor rolls back even if the
// following deletes fail. The mapping and the programmes are deleted before guide_channels,
// because both find their rows through that table. m_ok becomes true only when all five statements
// have been prepared. Until then, every writer call returns 0 or false.
Library::GuideWriter::GuideWriter(Library& library, qint64 source) : m_library(library), m_source(source) {
    if (!library.isOpen())
        return;
    QSqlDatabase db = QSqlDatabase::database(library.m_connection, false);
    sqlite3* handle = handleOf(db);
    if (!handle || !db.transaction())
        return;
    m_open = true;
    QSqlQuery dropMap = prepared(db, QStringLiteral("DELETE FROM channel_guide WHERE guide_channel IN"
                                                    " (SELECT id FROM guide_channels WHERE source_id = ?)"));
    QSqlQuery dropProgrammes =
        prepared(db, QStringLiteral("DELETE FROM programmes WHERE guide_channel IN"
                                    " (SELECT id FROM guide_channels WHERE source_id = ?)"));
    QSqlQuery dropChannels = prepared(db, QStringLiteral("DELETE FROM guide_channels WHERE source_id = ?"));
    if (!run(dropMap, {source}) || !run(dropProgrammes, {source}) || !run(dropChannels, {source}))
        return;
    m_statements = std::make_unique<Statements>(handle);
    m_ok = m_statements->valid();
}

// The statements are finalised before the rollback. A successful commit() clears m_open, so
// nothing is rolled back after it.
Library::GuideWriter::~GuideWriter() {
    m_statements.reset();
    if (m_open) {
        QSqlDatabase db = QSqlDatabase::database(m_library.m_connection, false);
        db.rollback();
    }
}

// The new guide channel's rowid is returned. After this or any earlier failure, the result is 0.
qint64 Library::GuideWriter::addChannel() {
    if (!m_ok)
        return 0;
    m_statements->addChannel.bind(1, m_source);
    if (!(m_ok = m_statements->addChannel.run()))
        return 0;
    return sqlite3_last_insert_rowid(m_statements->db);
}

// The texts are bound without a copy and run at once, so they only need to live for the duration
// of the call. A stop of 0 is filled in by commit().
bool Library::GuideWriter::addProgramme(qint64 guideChannel, qint64 start, qint64 stop, QByteArrayView title,
                                        QByteArrayView subtitle, QByteArrayView description,
                                        QByteArrayView category) {
    if (!m_ok)
        return false;
    Statement& q = m_statements->addProgramme;
    q.bind(1, guideChannel);
    q.bind(2, start);
    q.bind(3, stop);
    q.bind(4, title);
    q.bind(5, subtitle);
    q.bind(6, description);
    q.bind(7, category);
    return m_ok = q.run();
}

// REPLACE on channel_id means a channel served by several guide channels keeps only the last one.
bool Library::GuideWriter::serve(qint64 channel, qint64 guideChannel) {
    if (!m_ok)
        return false;
    m_statements->serve.bind(1, channel);
    m_statements->serve.bind(2, guideChannel);
    return m_ok = m_statements->serve.run();
}

bool Library::GuideWriter::dropChannel(qint64 guideChannel) {
    if (!m_ok)
        return false;
    m_statements->dropProgrammes.bind(1, guideChannel);
    m_statements->dropChannel.bind(1, guideChannel);
    // The guide channel's programmes are deleted before its row.
    return m_ok = m_statements->dropProgrammes.run() && m_statements->dropChannel.run();
}

// The statements are released first, so call commit() last. The fill-in covers every programme in
// the table with a stop of 0, not only this source's. Example: starts 1000 and 1600 on one guide
// channel, both with stop 0, become 1000 to 1600 and 1600 to 5200. On failure m_open stays set,
// and the destructor rolls back.
bool Library::GuideWriter::commit() {
    if (!m_ok)
        return false;
    m_statements.reset();
    QSqlDatabase db = QSqlDatabase::database(m_library.m_connection, false);
    // Programmes without a stop run until the next one of their channel starts; the last one an hour.
    QSqlQuery stops =
        prepared(db, QStringLiteral(
                         "UPDATE programmes SET stop = COALESCE((SELECT MIN(q.start) FROM programmes q"
                         " WHERE q.guide_channel = programmes.guide_channel AND q.start > programmes.start),"
                         " start + 3600) WHERE stop = 0"));
    m_ok = stops.exec() && db.commit();
    if (!m_ok)
        return false;
    m_open = false;
    return true;
}

// now is the latest programme to start with start at most moment and stop after moment. next is
// the first one to start after moment. Example: programmes 1000 to 1600 and 1600 to 2200 with a
// moment of 1300 give the first as now and the second as next. A part with no match stays default.
NowNext Library::nowNext(qint64 channel, qint64 moment) const {
    NowNext result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString columns =
        QStringLiteral("SELECT p.start, p.stop, p.title, p.subtitle, p.description, p.category"
                       " FROM programmes p JOIN channel_guide g ON g.guide_channel = p.guide_channel"
                       " WHERE g.channel_id = ?");
    QSqlQuery now = prepared(
        db, columns + QStringLiteral(" AND p.start <= ? AND p.stop > ? ORDER BY p.start DESC LIMIT 1"));
    if (run(now, {channel, moment, moment}) && now.next())
        result.now = programmeFrom(now, 0);
    QSqlQuery next = prepared(db, columns + QStringLiteral(" AND p.start > ? ORDER BY p.start LIMIT 1"));
    if (run(next, {channel, moment}) && next.next())
        result.next = programmeFrom(next, 0);
    return result;
}

// Returns the programmes that overlap from to to: stop after from and start before to. Example:
// from 1300 to 1700 returns both 1000 to 1600 and 1600 to 2200.
std::vector<LibraryProgramme> Library::programmes(qint64 channel, qint64 from, qint64 to) const {
    std::vector<LibraryProgramme> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q = prepared(
        db, QStringLiteral("SELECT p.start, p.stop, p.title, p.subtitle, p.description, p.category"
                           " FROM programmes p JOIN channel_guide g ON g.guide_channel = p.guide_channel"
                           " WHERE g.channel_id = ? AND p.stop > ? AND p.start < ? ORDER BY p.start"));
    if (!run(q, {channel, from, to}))
        return result;
    while (q.next())
        result.push_back(programmeFrom(q, 0));
    return result;
}

QHash<qint64, NowNext> Library::nowNextAll(qint64 moment) const {
    QHash<qint64, NowNext> result;
    if (!isOpen())
        return result;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Per guide channel the programme running (the latest to start, if it has not ended) and the one after
    // it (the first to start later), each one step through the (guide_channel, start) index: a long guide
    // costs no more than a short one.
    const QString columns = QStringLiteral("p.start, p.stop, p.title, p.subtitle, p.description, p.category");
    // The second column tags now rows with 0 and next rows with 1. The stop test comes after the
    // latest start is picked, so a guide channel whose latest started programme has ended gets no
    // now row.
    QSqlQuery q = prepared(
        db,
        QStringLiteral("SELECT g.id, 0, ") + columns +
            QStringLiteral(
                " FROM guide_channels g JOIN programmes p ON p.rowid = (SELECT rowid FROM"
                " programmes WHERE guide_channel = g.id AND start <= ? ORDER BY start DESC LIMIT 1)"
                " WHERE p.stop > ? UNION ALL SELECT g.id, 1, ") +
            columns +
            QStringLiteral(" FROM guide_channels g JOIN programmes p ON p.rowid = (SELECT rowid FROM"
                           " programmes WHERE guide_channel = g.id AND start > ? ORDER BY start LIMIT 1)"));
    if (!run(q, {moment, moment, moment}))
        return result;
    QHash<qint64, NowNext> byGuide;
    while (q.next()) {
        // operator[] creates the pair on a guide channel's first row, so that now and next fill
        // the same entry.
        NowNext& nn = byGuide[q.value(0).toLongLong()];
        (q.value(1).toInt() == 0 ? nn.now : nn.next) = programmeFrom(q, 2);
    }
    QSqlQuery m = prepared(db, QStringLiteral("SELECT channel_id, guide_channel FROM channel_guide"));
    if (!m.exec())
        return result;
    // Each served channel gets a copy of its guide channel's pair. A channel whose guide channel
    // had neither a now nor a next row is left out.
    while (m.next()) {
        const auto it = byGuide.constFind(m.value(1).toLongLong());
        if (it != byGuide.constEnd())
            result.insert(m.value(0).toLongLong(), it.value());
    }
    return result;
}

// For each guide channel, up to count programmes are returned, starting with the latest one to
// start at or before moment, whether or not it has ended. If none has started by then, they start
// from the first one after moment. count + 1 rows are requested, and the extra row only sets more.
// Example: a count of 3 with five such programmes keeps 3 and sets more. Guide channels with no
// programmes are skipped. A schedule that no channel maps to keeps an empty channel list.
std::vector<Library::Schedule> Library::schedules(qint64 moment, int count) const {
    std::vector<Schedule> result;
    if (!isOpen())
        return result;
    sqlite3* db = handleOf(QSqlDatabase::database(m_connection, false));
    if (!db)
        return result;
    // Read in one transaction, so the guide cannot change between the statements.
    Statement begin(db, "BEGIN");
    Statement end(db, "COMMIT");
    Statement guides(db, "SELECT id FROM guide_channels ORDER BY id");
    Statement map(db, "SELECT channel_id, guide_channel FROM channel_guide");
    Statement programmes(
        db,
        "SELECT start, stop, title, subtitle, description, category FROM programmes WHERE guide_channel = ?1"
        " AND start >= COALESCE((SELECT start FROM programmes WHERE guide_channel = ?1 AND start <= ?2"
        " ORDER BY start DESC LIMIT 1), ?2) ORDER BY start LIMIT ?3");
    // If preparation or BEGIN fails, the result is empty and the destructors finalise whatever was
    // prepared.
    if (!begin.valid() || !end.valid() || !guides.valid() || !map.valid() || !programmes.valid() ||
        !begin.run())
        return result;
    const auto text = [](sqlite3_stmt* q, int column) {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of
        // the UTF-8 text.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, column)),
                                 sqlite3_column_bytes(q, column));
    };
    QHash<qint64, std::size_t> byGuide;
    while (sqlite3_step(guides.get()) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(guides.get(), 0);
        Schedule s;
        programmes.bind(1, id);
        programmes.bind(2, moment);
        programmes.bind(3, qint64(count) + 1);
        sqlite3_stmt* q = programmes.get();
        while (sqlite3_step(q) == SQLITE_ROW) {
            if (int(s.programmes.size()) == count) {
                s.more = true;
                break;
            }
            LibraryProgramme p;
            p.start = sqlite3_column_int64(q, 0);
            p.stop = sqlite3_column_int64(q, 1);
            p.title = text(q, 2);
            p.subtitle = text(q, 3);
            p.description = text(q, 4);
            p.category = text(q, 5);
            s.programmes.push_back(std::move(p));
        }
        // The reset clears the three bindings before the next guide channel binds its own.
        programmes.reset();
        if (s.programmes.empty())
            continue;
        byGuide.insert(id, result.size());
        result.push_back(std::move(s));
    }
    while (sqlite3_step(map.get()) == SQLITE_ROW) {
        const auto it = byGuide.constFind(sqlite3_column_int64(map.get(), 1));
        if (it != byGuide.constEnd())
            result[it.value()].channels.push_back(sqlite3_column_int64(map.get(), 0));
    }
    // The reading statements are reset before COMMIT, so none is still in the middle of a read
    // when the transaction ends.
    guides.reset();
    map.reset();
    end.run();
    return result;
}

// Folds the write-ahead log into the database file. attach() turns automatic checkpoints off, so
// that connection grows its log until this runs.
void Library::checkpoint() {
    if (isOpen())
        QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(QStringLiteral("PRAGMA wal_checkpoint"));
}

// Counts the programmes of every source. It also returns 0 when the store is closed or the query
// fails.
int Library::programmeCount() const {
    if (!isOpen())
        return 0;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM programmes")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace lumaro
