/*
 * Builds an in-memory now/next table from the library's schedules and moves it along with the
 * clock. read() takes up to kKept programmes per guide channel, maps every library channel to its
 * guide's index and settles each guide's now, next and changeAt; advance() settles again only
 * guides whose changeAt has come, or all of them when time goes back. nowAndNext is the binary
 * search shared by settle() and runningAt().
 */
#include "library/NowNextTable.h"

#include <algorithm>

namespace lumaro {

namespace {

struct NowAndNext {
    int now = -1; // index of the running programme, or -1
    int next = -1;
};

// As the library's now/next: now is the latest to begin at or before the moment, if it has not ended; next
// the first to begin after it. `programmes` are by start.
NowAndNext nowAndNext(const std::vector<LibraryProgramme>& programmes, qint64 moment) {
    // upper_bound finds the first programme starting after the moment. Example: starts 10, 20, 30
    // at moment 20 give index 2, so index 1 is now if it stops after 20 and index 2 is next.
    const auto later = std::upper_bound(programmes.begin(), programmes.end(), moment,
                                        [](qint64 t, const LibraryProgramme& p) { return t < p.start; });
    NowAndNext at;
    // A programme that stopped at or before the moment is a gap, so now stays -1.
    if (later != programmes.begin() && std::prev(later)->stop > moment)
        at.now = int(std::prev(later) - programmes.begin());
    if (later != programmes.end())
        at.next = int(later - programmes.begin());
    return at;
}

} // namespace

NowNextTable NowNextTable::read(const Library& library, qint64 moment) {
    NowNextTable table;
    table.m_moment = moment;
    table.m_from = moment;
    std::vector<Library::Schedule> schedules = library.schedules(moment, kKept);
    table.m_guides.reserve(schedules.size());
    for (Library::Schedule& s : schedules) {
        // A schedule no channel uses could never be asked for and is skipped.
        if (s.channels.empty())
            continue;
        const int index = int(table.m_guides.size());
        for (qint64 c : s.channels)
            table.m_byChannel.insert(c, index);
        Guide g;
        g.programmes = std::move(s.programmes);
        g.more = s.more;
        table.settle(g);
        table.m_nextChange = std::min(table.m_nextChange, g.changeAt);
        if (g.more) {
            // Once the last one kept has begun, what follows it is not known here.
            const auto n = g.programmes.size();
            // Example: kept starts 10, 20, 30 with more to come make the table valid until 30 and
            // ask for a refresh from 20.
            table.m_validUntil = std::min(table.m_validUntil, g.programmes[n - 1].start);
            table.m_refreshAt = std::min(table.m_refreshAt, g.programmes[n >= 2 ? n - 2 : 0].start);
        }
        table.m_guides.push_back(std::move(g));
    }
    // Programmes that all began already (many at one start): ask again in a minute, not at once.
    table.m_refreshAt = std::max(table.m_refreshAt, moment + 60);
    return table;
}

void NowNextTable::settle(Guide& g) const {
    const NowAndNext at = nowAndNext(g.programmes, m_moment);
    g.now = at.now;
    g.next = at.next;
    // changeAt is the earlier of the running programme's stop and the next one's start, or max
    // when neither exists.
    g.changeAt = std::numeric_limits<qint64>::max();
    if (g.now >= 0)
        g.changeAt = g.programmes[std::size_t(g.now)].stop;
    if (g.next >= 0)
        g.changeAt = std::min(g.changeAt, g.programmes[std::size_t(g.next)].start);
}

NowNextTable::Entry NowNextTable::of(qint64 channel) const {
    const auto it = m_byChannel.constFind(channel);
    if (it == m_byChannel.constEnd())
        return {};
    const Guide& g = m_guides[std::size_t(it.value())];
    // The pointers point into the guide's vector and are valid only while this table is unchanged.
    return {g.now >= 0 ? &g.programmes[std::size_t(g.now)] : nullptr,
            g.next >= 0 ? &g.programmes[std::size_t(g.next)] : nullptr};
}

bool NowNextTable::advance(qint64 moment) {
    // Moving back settles every guide, since changeAt only looks forward.
    const bool back = moment < m_moment;
    m_moment = moment;
    // Before nextChange no guide can change, so nothing is looked at.
    if (!back && moment < m_nextChange)
        return false;
    bool changed = false;
    m_nextChange = std::numeric_limits<qint64>::max();
    for (Guide& g : m_guides) {
        if (back || moment >= g.changeAt) {
            settle(g);
            changed = true;
        }
        m_nextChange = std::min(m_nextChange, g.changeAt);
    }
    return changed;
}

const LibraryProgramme* NowNextTable::runningAt(qint64 channel, qint64 moment) const {
    // Outside the covered span nullptr is returned; inside it the guide is searched afresh for
    // this moment, not taken from the settled index.
    if (moment < m_from || moment >= m_validUntil)
        return nullptr;
    const auto it = m_byChannel.constFind(channel);
    if (it == m_byChannel.constEnd())
        return nullptr;
    const std::vector<LibraryProgramme>& ps = m_guides[std::size_t(it.value())].programmes;
    const int now = nowAndNext(ps, moment).now;
    return now >= 0 ? &ps[std::size_t(now)] : nullptr;
}

std::vector<qint64> NowNextTable::channels() const {
    std::vector<qint64> out;
    out.reserve(std::size_t(m_byChannel.size()));
    // QHash order, so the channels come in no particular order.
    for (auto it = m_byChannel.cbegin(); it != m_byChannel.cend(); ++it)
        out.push_back(it.key());
    return out;
}

} // namespace lumaro
