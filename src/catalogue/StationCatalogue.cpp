/*
 * Loads, filters and saves the station catalogue file, a flat run of 576-byte records. readChunks
 * is the one read path: it maps a seekable file read from its start, or else reads through a
 * reused chunk buffer, and hands batches of whole records to a callback. readRecords copies those
 * records unchanged, while loadFrom unscrambles addresses, drops records by flag, address and
 * ReqBuild, and rewrites the file when it dropped something or found Ident 0. saveTo decodes
 * records into a chunk, assigns identifiers from one IdentSet, rescrambles addresses and writes
 * through SaveFile, so the old file stays until commit.
 */
#include "catalogue/StationCatalogue.h"

#include "catalogue/Scrambler.h"
#include "common/SaveFile.h"
#include "settings/BuildSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumaro {
namespace {

// Character capacity of Adress: its 221 bytes less the length byte.
constexpr int kAdressChars = 220;
constexpr int kChunkRecords = 448; // about 256 KB per read or write
constexpr int kRandomDraws = 64;   // CreateIdent draws this often before it scans for a free value

// The length byte clamped to N - 1, the same rule fieldText uses; for Adress (N = 221) a length
// byte of 250 reads as 220.
template <std::size_t N>
int storedLength(const std::uint8_t (&field)[N]) {
    return field[0] < N - 1 ? field[0] : int(N - 1);
}

// Error text in the form "path: reason", used for the open, read, write and commit failures below.
QString fileError(const QString& path, const QString& what) {
    return path + QStringLiteral(": ") + what;
}

// Reads whole records in chunks, calling onChunk(const REntries* first, std::size_t count) for each chunk;
// count is the number of records read before (for the error text). Returns false on a read error; the
// chunks before it have been handed on.
template <typename OnChunk>
bool readChunks(QIODevice& source, QString* error, qint64* trailingBytes, OnChunk onChunk) {
    // A file is mapped and its records handed on from the mapping.
    if (auto* file = qobject_cast<QFileDevice*>(&source); file && !file->isSequential() && file->pos() == 0) {
        // Only a non-sequential file read from position 0 is mapped, so the mapping covers exactly
        // the bytes a stream read would deliver.
        const qint64 size = file->size();
        if (size == 0) {
            if (trailingBytes)
                *trailingBytes = 0;
            return true;
        }
        // When mapping fails, control falls through to the buffered read below, with the file
        // still at position 0.
        if (uchar* mapped = file->map(0, size)) {
            // Whole records only: a 1200-byte file gives 2 records (1152 bytes) and 48 trailing
            // bytes.
            const qint64 whole = size / kRecordSize;
            const auto* first = reinterpret_cast<const REntries*>(mapped);
            // All records go in one call; the pointer is valid only during it, because the mapping
            // is released right after, so onChunk must copy what it keeps.
            if (whole > 0)
                onChunk(first, std::size_t(whole));
            file->unmap(mapped);
            if (trailingBytes)
                *trailingBytes = size - whole * kRecordSize;
            return true;
        }
    }
    std::unique_ptr<char[]> buffer(new char[std::size_t(kChunkRecords) * kRecordSize]);
    const qint64 capacity = qint64(kChunkRecords) * kRecordSize;
    // have counts the bytes in the buffer, which may end in a partial record; records counts the
    // records already handed on, for the error text.
    qint64 have = 0;
    qint64 records = 0;
    bool ok = true;
    for (;;) {
        // Reads into the buffer's free tail, so a partial record left by the last read is
        // completed by this one.
        const qint64 got = source.read(buffer.get() + have, capacity - have);
        // A read error ends the loop; whole records already in the buffer are still handed on
        // below.
        if (got < 0) {
            ok = false;
            if (error)
                *error =
                    QStringLiteral("read error after record %1: %2").arg(records).arg(source.errorString());
            break;
        }
        if (got == 0)
            break;
        have += got;
        const qint64 whole = have / kRecordSize;
        // Hands records on only when the buffer is full or holds at least 224 whole records, so
        // many small reads from a sequential device are batched.
        if (whole > 0 && (have == capacity || whole >= kChunkRecords / 2)) {
            onChunk(reinterpret_cast<const REntries*>(buffer.get()), std::size_t(whole));
            records += whole;
            const qint64 used = whole * kRecordSize;
            // Moves the leftover partial record (under 576 bytes) to the front, so the next read
            // appends to it.
            std::memmove(buffer.get(), buffer.get() + used, std::size_t(have - used));
            have -= used;
        }
    }
    // Hands on the records still waiting after end of data or a read error.
    const qint64 whole = have / kRecordSize;
    if (whole > 0)
        onChunk(reinterpret_cast<const REntries*>(buffer.get()), std::size_t(whole));
    // On a read error *trailingBytes is not written and keeps its previous value.
    if (ok && trailingBytes)
        *trailingBytes = have - whole * kRecordSize;
    return ok;
}

} // namespace

// Works on the stored bytes when the key is 0..31 and every byte is ASCII, avoiding a decode and
// re-encode; every other case goes through the Windows-1252 text.
void scrambleAddress(REntries& entry, int key) {
    const int len = storedLength(entry.Adress);
    // Plain ASCII: the code page conversion is the identity, so the scrambler works on the bytes.
    if (key >= 0 && key < 32) {
        std::uint8_t* p = entry.Adress + 1;
        // ORs all bytes together: the result is below 0x80 only when every byte is ASCII.
        std::uint8_t high = 0;
        for (int i = 0; i < len; ++i)
            high |= p[i];
        if (high < 0x80) {
            for (int i = 0; i < len; ++i) {
                // Same rule as SimpleCryptDecrypt: bytes below 32 stay; because the key is below
                // 32, a changed byte stays within 32..127 and so remains ASCII.
                if (p[i] >= 32)
                    p[i] = std::uint8_t(p[i] ^ key);
            }
            // Writes back the clamped length, so an over-long length byte ends up as setFieldText
            // would store it.
            entry.Adress[0] = std::uint8_t(len);
            return;
        }
    }
    // A key of 32 or more makes the address empty; characters the scrambler moves outside
    // Windows-1252 are stored as "?".
    setFieldText(entry.Adress, SimpleCryptDecrypt(fieldText(entry.Adress), key).left(kAdressChars));
}

// Uses the build settings' key; load and save fetch that same key once and pass it to the other
// overload.
void scrambleAddress(REntries& entry) {
    scrambleAddress(entry, BuildSettings::scrambleKey());
}

bool readRecords(QIODevice& source, StationList& out, QString* error, qint64* trailingBytes) {
    if (!source.isSequential()) {
        // On a seekable device, reserves room for the records from the current position to the
        // end: 1,000,000 bytes from position 0 reserve 1736 records.
        const qint64 expected = (source.size() - source.pos()) / kRecordSize;
        if (expected > 0)
            out.reserve(out.size() + std::size_t(expected));
    }
    const bool ok =
        readChunks(source, error, trailingBytes,
                   [&out](const REntries* first, std::size_t count) { out.append(first, count); });
    out.squeeze();
    return ok;
}

// Opens the file and reads it with readRecords; trailing bytes are not reported by this function.
bool readRecordFile(const QString& path, StationList& out, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = fileError(path, file.errorString());
        return false;
    }
    QString why;
    const bool ok = readRecords(file, out, &why);
    if (!ok && error)
        *error = fileError(path, why);
    return ok;
}

// Decodes the list into a chunk of plain records and writes it chunk by chunk; records go out as
// they are, without scrambling or filtering.
bool writeRecordFile(const QString& path, const StationList& records, QString* error) {
    SaveFile file(path);
    if (!file.open()) {
        if (error)
            *error = fileError(path, file.errorString());
        return false;
    }
    std::unique_ptr<REntries[]> chunk(new REntries[kChunkRecords]);
    for (std::size_t i = 0; i < records.size();) {
        const std::size_t n = std::min(records.size() - i, std::size_t(kChunkRecords));
        for (std::size_t k = 0; k < n; ++k)
            records.decode(i + k, chunk[k]);
        const qint64 bytes = qint64(n) * kRecordSize;
        if (file.write(reinterpret_cast<const char*>(chunk.get()), bytes) != bytes) {
            if (error)
                *error = fileError(path, file.errorString());
            // Abandons the new file after a short write, so the old one stays in place.
            file.cancelWriting();
            return false;
        }
        i += n;
    }
    // The commit is what replaces the old file; its failure is reported like a write error.
    if (!file.commit()) {
        if (error)
            *error = fileError(path, file.errorString());
        return false;
    }
    return true;
}

// The identifier generator starts securely seeded; seedRandom can reseed it for a repeatable
// sequence of identifiers.
StationCatalogue::StationCatalogue(QString dataFile)
    : m_dataFile(std::move(dataFile)), m_random(QRandomGenerator::securelySeeded()) {}

// Clears the list and the report first, so a missing file leaves an empty catalogue and a report
// with readFailed false.
bool StationCatalogue::LoadStationList() {
    m_stations.clear();
    m_loadReport = LoadReport{};
    QFile file(m_dataFile);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadReport.readFailed = true;
        m_loadReport.error = fileError(m_dataFile, file.errorString());
        return false;
    }
    return loadFrom(file);
}

bool StationCatalogue::LoadStationList(QIODevice& source) {
    m_stations.clear();
    m_loadReport = LoadReport{};
    return loadFrom(source);
}

// Both LoadStationList overloads end here; the source is closed afterwards, including a device the
// caller opened.
bool StationCatalogue::loadFrom(QIODevice& source) {
    LoadReport& report = m_loadReport;
    const int key = BuildSettings::scrambleKey();
    const int major = BuildSettings::programMajorVersion();
    bool rewrite = false;

    if (!source.isSequential()) {
        const qint64 expected = (source.size() - source.pos()) / kRecordSize;
        if (expected > 0)
            m_stations.reserve(m_stations.size() + std::size_t(expected));
    }
    // Runs once per chunk; each record is copied out because the chunk may point into a mapping or
    // a reused buffer, and the address is unscrambled in place.
    auto process = [&](const REntries* first, std::size_t count) {
        report.records += int(count);
        REntries e;
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(&e, first + i, sizeof e);
            // Addresses stay unscrambled in memory; saveTo scrambles them again for records with
            // IsEncrypted.
            if (e.IsEncrypted)
                scrambleAddress(e, key);
            const int reqBuild = e.ReqBuild;
            // The checks run in this order, so a record with several faults is counted once, under
            // the first: deleted, ESDFlag 1, empty address, then ReqBuild above the major version.
            if (e.DeleteFlag)
                ++report.droppedDeleted;
            else if (e.ESDFlag == 1)
                ++report.droppedEsd;
            else if (e.Adress[0] == 0)
                ++report.droppedNoAddress;
            else if (reqBuild != 0 && reqBuild > major)
                ++report.droppedNewer;
            else {
                // A record with Ident 0 is kept but forces a rewrite, during which saveTo assigns
                // it a free identifier.
                if (e.Ident == 0) {
                    rewrite = true;
                    ++report.withoutIdent;
                }
                m_stations.push_back(e);
                continue;
            }
            // Reached only by dropped records; the rewrite removes them from the file.
            rewrite = true;
        }
    };

    QString why;
    const bool ok = readChunks(source, &why, &report.trailingBytes, process);
    source.close();
    m_stations.squeeze();
    report.kept = int(m_stations.size());
    if (!ok) {
        // Rewriting now would store only the part read so far.
        report.readFailed = true;
        report.error = fileError(m_dataFile, why);
    } else if (rewrite) {
        SaveSenderList();
        report.rewritten = m_saveReport.ok;
    }
    // True only with at least two kept entries; a catalogue holding one entry returns false
    // although it was loaded.
    return m_stations.size() > 1;
}

// dataFileChanged is cleared only when the save succeeded.
bool StationCatalogue::SaveSenderList() {
    if (!saveTo(m_dataFile))
        return false;
    m_dataFileChanged = false;
    return true;
}

bool StationCatalogue::saveTo(const QString& path) {
    SaveReport& report = m_saveReport;
    report = SaveReport{};

    QDateTime remembered;
    {
        const QFileInfo info(path);
        if (info.exists()) {
            const QDateTime t = info.lastModified();
            if (t.isValid())
                remembered = QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch());
        }
    }

    SaveFile file(path);
    if (!file.open()) {
        report.error = fileError(path, file.errorString());
        return false;
    }

    const int key = BuildSettings::scrambleKey();
    // One set for the whole save, so identifiers assigned to several records in this pass never
    // collide.
    IdentSet used = usedIdents();
    std::unique_ptr<REntries[]> chunk(new REntries[kChunkRecords]);
    int filled = 0;
    bool writeOk = true;
    // Writes the filled part of the chunk and resets the count even after a short write; writeOk
    // records the failure.
    auto flushChunk = [&] {
        const qint64 bytes = qint64(filled) * kRecordSize;
        if (filled > 0 && file.write(reinterpret_cast<const char*>(chunk.get()), bytes) != bytes)
            writeOk = false;
        filled = 0;
    };

    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        // Decoded straight into the chunk; a record left out is overwritten by the next one.
        REntries& e = chunk[filled];
        m_stations.decode(i, e);
        // Checks in order: deleted, no address, no name, no free identifier; a record is counted
        // under the first that applies.
        if (e.DeleteFlag) {
            ++report.skippedDeleted;
            continue;
        }
        if (e.Adress[0] == 0) {
            ++report.skippedNoAddress;
            continue;
        }
        if (e.Sendername[0] == 0) {
            ++report.skippedNoName;
            continue;
        }
        // The new identifier is also stored back into the list, so the catalogue in memory matches
        // the file.
        if (e.Ident == 0) {
            const std::optional<quint16> id = CreateIdent(used);
            if (!id) {
                ++report.skippedNoIdent;
                continue;
            }
            e.Ident = *id;
            m_stations.set(i, e);
            ++report.identsAssigned;
        }
        ++filled;
        // Scrambled after the set above, so the list keeps the plain address and only the chunk's
        // copy is scrambled.
        if (e.IsEncrypted)
            scrambleAddress(e, key);
        ++report.written;
        if (filled == kChunkRecords) {
            flushChunk();
            if (!writeOk)
                break;
        }
    }
    // Writes the last partial chunk; after a failed write nothing more is written.
    if (writeOk)
        flushChunk();
    // Any failed write or flush discards the new file and leaves the old one.
    if (!writeOk || !file.flush()) {
        report.error = fileError(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // Setting the time on the new file before it replaces the old one means the catalogue never shows a
    // fresh time; the rename keeps it.
    if (remembered.isValid())
        report.timeRestored = file.device().setFileTime(remembered, QFileDevice::FileModificationTime);
    if (!file.commit()) {
        report.error = fileError(path, file.errorString());
        return false;
    }
    // When the replaced file still shows a different time, the time is set once more; setFileTime
    // needs an open file, hence the read-only open, and timeRestored then reflects this second
    // attempt.
    if (remembered.isValid() &&
        QFileInfo(path).lastModified().toSecsSinceEpoch() != remembered.toSecsSinceEpoch()) {
        QFile done(path);
        report.timeRestored =
            done.open(QIODevice::ReadOnly) && done.setFileTime(remembered, QFileDevice::FileModificationTime);
    }
    report.ok = true;
    return true;
}

// Bit 0 is set first so 0 is never handed out; duplicate identifiers in the list just set the same
// bit.
IdentSet StationCatalogue::usedIdents() const {
    IdentSet used;
    used.set(0);
    for (std::size_t i = 0; i < m_stations.size(); ++i)
        used.set(m_stations.ident(i));
    return used;
}

// Builds a fresh set from the whole list on every call; callers assigning many identifiers can
// keep one set and use the other overload.
std::optional<quint16> StationCatalogue::CreateIdent() {
    IdentSet used = usedIdents();
    return CreateIdent(used);
}

// Up to 64 random draws, then a full scan from a random start, so nullopt comes only when every
// value 1..65534 is taken.
std::optional<quint16> StationCatalogue::CreateIdent(IdentSet& used) {
    constexpr quint32 kRange = 65535; // candidates 0..65534
    // Marks 0 even when the caller's set lacks it.
    used.set(0);
    for (int i = 0; i < kRandomDraws; ++i) {
        const quint32 candidate = m_random.bounded(kRange);
        if (!used.test(candidate)) {
            // Marked so later calls with the same set skip it.
            used.set(candidate);
            return quint16(candidate);
        }
    }
    // Few values left: scan from a random start.
    const quint32 start = m_random.bounded(kRange);
    for (quint32 n = 0; n < kRange; ++n) {
        // Wraps around: start 65000 with n = 600 gives candidate 65.
        const quint32 candidate = (start + n) % kRange;
        if (!used.test(candidate)) {
            used.set(candidate);
            return quint16(candidate);
        }
    }
    return std::nullopt;
}

} // namespace lumaro
