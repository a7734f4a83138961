/*
 * Runs each category's playback through its phases without any display, one Slot per category.
 * Each entry point draws a new request id through supersede, which also clears the slot's pause
 * and load flags, so anything the older request had scheduled is dropped. Answers from the windows
 * carry their request id, and only those for the latest id in a fitting phase have effect. Pauses
 * are a start tick plus a length, run by poll through pauseOver. Actions go out through
 * PlaybackSequenceActions, always for the slot's current request.
 */
#include "playback/PlaybackSequence.h"

#include "playback/NavigationPolicy.h"

namespace lumaro {

namespace {

// Only the last eight (old, new) pairs are kept; lookups of older requests return 0.
constexpr std::size_t kSupersededKept = 8;

} // namespace

PlaybackSequence::PlaybackSequence(const Clock& clock, PlaybackSequenceActions& actions)
    : m_clock(clock), m_actions(actions) {}

quint64 PlaybackSequence::supersede(Category category) {
    Slot& s = m_slots[std::size_t(category)];
    // Ids start at 1 per category. Example: latest 3 records the pair (3, 4) and becomes 4; the
    // very first request records nothing.
    const quint64 next = s.latest + 1;
    if (s.latest > 0) {
        s.superseded.emplace_back(s.latest, next);
        if (s.superseded.size() > kSupersededKept)
            s.superseded.erase(s.superseded.begin());
    }
    s.latest = next;
    // Clearing these flags is what cancels the older request's pause and wait-page tracking.
    s.pausePending = false;
    s.pageLoading = false;
    s.waitingForPage = false;
    return next;
}

quint64 PlaybackSequence::supersededBy(Category category, quint64 request) const {
    for (const auto& [old, by] : m_slots[std::size_t(category)].superseded)
        if (old == request)
            return by;
    return 0;
}

void PlaybackSequence::startPause(Slot& slot, quint32 ms) {
    slot.pausePending = true;
    slot.pauseStart = m_clock.ticks();
    slot.pauseMs = ms;
}

// The webcam checks its session at once. The other categories show the wait page for kWaitPageMs,
// after which poll leads through leaveWaitPage to the session check.
quint64 PlaybackSequence::play(Category category, const QString& name, const QString& address,
                               EntryPlayback entry) {
    const quint64 id = supersede(category);
    Slot& s = m_slots[std::size_t(category)];
    s.request = PlayRequest{id, category, name, address, entry};
    if (category == Category::Webcam) {
        s.phase = PlaybackPhase::SessionCheck;
        m_actions.checkSession(s.request);
        return id;
    }
    s.phase = PlaybackPhase::WaitPage;
    m_actions.showWaitPage(s.request);
    startPause(s, kWaitPageMs);
    return id;
}

void PlaybackSequence::stop(Category category) {
    supersede(category);
    Slot& s = m_slots[std::size_t(category)];
    s.phase = PlaybackPhase::Idle;
    // The blank request keeps the new id, so request(category).id always equals latest.
    s.request = PlayRequest{s.latest, category, {}, {}, {}};
}

quint64 PlaybackSequence::playExtern(Category category) {
    const quint64 id = supersede(category);
    Slot& s = m_slots[std::size_t(category)];
    // Only the id changes; name and address stay those of the previous request.
    s.request.id = id;
    s.phase = PlaybackPhase::Closing;
    m_actions.showClosingPage(category);
    startPause(s, kClosingPageMs);
    return id;
}

void PlaybackSequence::externalClosed(Category category) {
    Slot& s = m_slots[std::size_t(category)];
    // Only an open external window goes back to Idle; a newer play that already moved the phase is
    // left alone.
    if (s.phase == PlaybackPhase::External)
        s.phase = PlaybackPhase::Idle;
}

bool PlaybackSequence::sessionChecked(Category category, quint64 request, bool alive) {
    if (!alive) {
        // A dead session ends the program, whichever request asked.
        m_actions.endProgram();
        return true;
    }
    // Only a live answer is checked against the latest id and the SessionCheck phase.
    Slot& s = m_slots[std::size_t(category)];
    if (!isLatest(category, request) || s.phase != PlaybackPhase::SessionCheck)
        return false;
    // A webcam entry that asks for a new window skips the wait label and goes straight to its
    // entry, as the other categories do.
    if (category == Category::Webcam && !asksForNewWindow(s.request.address)) {
        // The webcam's wait label shows for a moment before its image is asked for.
        s.phase = PlaybackPhase::WaitPage;
        m_actions.showWaitPage(s.request);
        startPause(s, kWebcamWaitMs);
        return true;
    }
    s.phase = PlaybackPhase::LinkMaster;
    m_actions.startEntry(s.request);
    return true;
}

// Only the LinkMaster phase moves to Playing.
bool PlaybackSequence::entryShown(Category category, quint64 request) {
    Slot& s = m_slots[std::size_t(category)];
    if (!isLatest(category, request) || s.phase != PlaybackPhase::LinkMaster)
        return false;
    s.phase = PlaybackPhase::Playing;
    return true;
}

bool PlaybackSequence::entryFailed(Category category, quint64 request) {
    Slot& s = m_slots[std::size_t(category)];
    if (!isLatest(category, request) ||
        (s.phase != PlaybackPhase::LinkMaster && s.phase != PlaybackPhase::Playing))
        return false;
    s.phase = PlaybackPhase::Failed;
    return true;
}

bool PlaybackSequence::waitPageLoading(Category category, quint64 request) {
    Slot& s = m_slots[std::size_t(category)];
    // Ignored for the webcam, whose wait page is only a label. Also ignored once the pause has run
    // out, so a load starting late does not extend the wait.
    if (!isLatest(category, request) || s.phase != PlaybackPhase::WaitPage || category == Category::Webcam ||
        s.waitingForPage)
        return false;
    s.pageLoading = true;
    return true;
}

bool PlaybackSequence::waitPageLoaded(Category category, quint64 request) {
    Slot& s = m_slots[std::size_t(category)];
    if (!isLatest(category, request) || s.phase != PlaybackPhase::WaitPage || !s.pageLoading)
        return false;
    s.pageLoading = false;
    // The pause already ran out and was only waiting for this load, so the wait page is left now;
    // otherwise the pause's end will leave it.
    if (s.waitingForPage)
        leaveWaitPage(s);
    return true;
}

void PlaybackSequence::leaveWaitPage(Slot& s) {
    s.pausePending = false;
    s.pageLoading = false;
    s.waitingForPage = false;
    s.phase = PlaybackPhase::SessionCheck;
    m_actions.checkSession(s.request);
}

// Example: the wait page starts at tick 1000 with 1500 ms. At 2500 the page is still loading, so
// pauseMs becomes 10000 and the deadline is 11000, counted from the same start. A load ending at
// 4000 leaves then; otherwise tick 11000 leaves regardless.
void PlaybackSequence::pauseOver(Category category) {
    Slot& s = m_slots[std::size_t(category)];
    s.pausePending = false;
    switch (s.phase) {
    case PlaybackPhase::WaitPage:
        if (category == Category::Webcam) {
            s.phase = PlaybackPhase::LinkMaster;
            m_actions.startEntry(s.request);
        } else if (s.pageLoading && !s.waitingForPage) {
            // The same pause, longer: counted from the wait page's start.
            s.waitingForPage = true;
            // The pending flag is set again because it was cleared at the top for every phase.
            s.pausePending = true;
            s.pauseMs += kWaitPageLoadMs;
        } else {
            leaveWaitPage(s);
        }
        break;
    case PlaybackPhase::Closing:
        s.phase = PlaybackPhase::External;
        m_actions.openExternalWindow(category);
        break;
    // A pause ending in any other phase does nothing.
    default:
        break;
    }
}

std::optional<quint32> PlaybackSequence::poll() {
    // An action may start a new pause (or supersede one): look again until nothing more is due.
    for (bool ran = true; ran;) {
        ran = false;
        for (int i = 0; i < kCategoryCount; ++i) {
            Slot& s = m_slots[std::size_t(i)];
            if (s.pausePending && ticksElapsed(m_clock.ticks(), s.pauseStart) >= s.pauseMs) {
                pauseOver(Category(i));
                ran = true;
            }
        }
    }
    // This is the smallest remaining time among pending pauses. Example: 300 ms left for TV and 40
    // for the webcam gives 40; with none pending the result is empty.
    std::optional<quint32> next;
    for (const Slot& s : m_slots) {
        if (!s.pausePending)
            continue;
        const quint32 left = s.pauseMs - ticksElapsed(m_clock.ticks(), s.pauseStart);
        if (!next || left < *next)
            next = left;
    }
    return next;
}

} // namespace lumaro
