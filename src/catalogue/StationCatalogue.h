#pragma once

#include "catalogue/StationList.h"

#include <QRandomGenerator>
#include <QString>

#include <bitset>
#include <functional>
#include <optional>

class QIODevice;

namespace lumaro {

// The identifiers in use: bit n set when some entry carries Ident n. Bit 0 always counts as used, since 0
// means "not yet assigned".
using IdentSet = std::bitset<65536>;

// What the last load did (for the catalogue tool and diagnostics).
struct LoadReport {
    int records = 0;          // whole records read
    qint64 trailingBytes = 0; // bytes of an incomplete last record, ignored
    int kept = 0;
    int droppedDeleted = 0;   // DeleteFlag set
    int droppedEsd = 0;       // ESDFlag 1
    int droppedNoAddress = 0; // empty address (after unscrambling)
    int droppedNewer = 0;     // ReqBuild above the program's major version
    int withoutIdent = 0;     // kept entries that carried Ident 0
    bool readFailed = false;  // the file could not be opened or read to its end
    bool rewritten = false;   // the clean-up rewrite ran
    QString error;

    int dropped() const { return droppedDeleted + droppedEsd + droppedNoAddress + droppedNewer; }
};

// What the last save did.
struct SaveReport {
    bool ok = false;
    int written = 0;
    int skippedDeleted = 0;
    int skippedNoAddress = 0;
    int skippedNoName = 0;
    int skippedNoIdent = 0; // no free identifier was left
    int identsAssigned = 0;
    bool timeRestored = false;
    QString error;
};

// The main window's catalogue: the in-memory StationList, its file and the flag that it must be saved.
// A copy can be loaded on another thread and then moved into the one the window uses: the moved list keeps
// its storage.
class StationCatalogue {
public:
    // dataFile: the catalogue file's path.
    explicit StationCatalogue(QString dataFile);

    const QString& dataFile() const { return m_dataFile; }
    StationList& stations() { return m_stations; }
    const StationList& stations() const { return m_stations; }

    bool dataFileChanged() const { return m_dataFileChanged; }
    void setDataFileChanged(bool changed) { m_dataFileChanged = changed; }

    // Reads the catalogue file (mapped) into stations(), dropping deleted, withdrawn, address-less and too
    // new entries; rewrites the file when something was dropped or an entry lacks an identifier. True when
    // more than one entry is left.
    bool LoadStationList();
    // The same load with the records coming from an open device; a rewrite still goes to dataFile().
    bool LoadStationList(QIODevice& source);

    // Writes the savable entries to dataFile(), keeping the file's modification time; assigns missing
    // identifiers. Clears dataFileChanged() on success.
    bool SaveSenderList();
    // The same save to another path; dataFileChanged() is left alone.
    bool saveTo(const QString& path);

    // A free identifier, or nullopt when none is left.
    std::optional<quint16> CreateIdent();
    // The same, drawing against (and marking in) a set the caller keeps across many calls.
    std::optional<quint16> CreateIdent(IdentSet& used);
    IdentSet usedIdents() const;

    void seedRandom(quint32 seed) { m_random.seed(seed); }

    const LoadReport& lastLoadReport() const { return m_loadReport; }
    const SaveReport& lastSaveReport() const { return m_saveReport; }

private:
    bool loadFrom(QIODevice& source);

    QString m_dataFile;
    StationList m_stations;
    bool m_dataFileChanged = false;
    QRandomGenerator m_random;
    LoadReport m_loadReport;
    SaveReport m_saveReport;
};

// Applies SimpleCryptDecrypt with the scramble key to the entry's Adress in place, cut to 220 characters.
// The same call scrambles and unscrambles; IsEncrypted is not looked at or changed.
void scrambleAddress(REntries& entry);
void scrambleAddress(REntries& entry, int key);

// Raw record I/O, no load rules. Reading appends whole records to out; an incomplete last record is
// ignored (its size goes to trailingBytes). On a failure the records read so far stay in out.
bool readRecordFile(const QString& path, StationList& out, QString* error = nullptr);
bool readRecords(QIODevice& source, StationList& out, QString* error = nullptr,
                 qint64* trailingBytes = nullptr);
// Writes the records as they are, replacing the file atomically: either the whole new file or the old
// one is there afterwards.
bool writeRecordFile(const QString& path, const StationList& records, QString* error = nullptr);

} // namespace lumaro
