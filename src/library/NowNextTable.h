#pragma once

#include "library/Library.h"

#include <QHash>

#include <limits>
#include <vector>

namespace lumaro {

// Now and next of every channel with guide data, held in memory: read from the library once (off the UI
// thread: at start and after each guide import) with a few programmes per guide channel, then moved on by the
// clock without asking the library. When the programmes kept run short, refreshAt() says so; until
// validUntil() the table still answers correctly.
class NowNextTable {
public:
    // A channel's programme running and the one after it; either may be missing.
    struct Entry {
        const LibraryProgramme* now = nullptr;
        const LibraryProgramme* next = nullptr;
    };

    // Programmes kept per guide channel: the running one and those after it.
    static constexpr int kKept = 3;

    NowNextTable() = default;
    // Reads the library's guide at the moment (on the thread that owns the library).
    static NowNextTable read(const Library& library, qint64 moment);

    bool isEmpty() const { return m_guides.empty(); }
    // Now and next of a library channel at the moment the table was moved to; both missing without guide
    // data. Valid until the table changes.
    Entry of(qint64 channel) const;
    // Moves to a later moment; true when a now or next changed. Only channels whose programme changed are
    // touched.
    bool advance(qint64 moment);
    qint64 moment() const { return m_moment; }
    // The next moment a now or next changes (max when none will).
    qint64 nextChange() const { return m_nextChange; }
    // From this moment on the table should be read again (it stays right until validUntil()).
    qint64 refreshAt() const { return m_refreshAt; }
    qint64 validUntil() const { return m_validUntil; }
    // When the table was read.
    qint64 from() const { return m_from; }
    // True for moments from when the table was read to validUntil().
    bool covers(qint64 moment) const { return moment >= m_from && moment < m_validUntil; }
    // The programme running on a channel at a moment the table covers; nullptr when none runs.
    const LibraryProgramme* runningAt(qint64 channel, qint64 moment) const;
    // The channels with guide data.
    std::vector<qint64> channels() const;

private:
    struct Guide {
        std::vector<LibraryProgramme> programmes; // by start
        bool more = false;                        // the library has later ones
        int now = -1;                             // index of the running programme, or -1
        int next = -1;
        qint64 changeAt = std::numeric_limits<qint64>::max();
    };
    void settle(Guide& g) const;

    std::vector<Guide> m_guides;
    QHash<qint64, int> m_byChannel; // library channel -> guide
    qint64 m_moment = 0;
    qint64 m_from = 0; // when the table was read
    qint64 m_nextChange = std::numeric_limits<qint64>::max();
    qint64 m_refreshAt = std::numeric_limits<qint64>::max();
    qint64 m_validUntil = std::numeric_limits<qint64>::max();
};

} // namespace lumaro
