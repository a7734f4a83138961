#pragma once

#include "browser/StationLists.h"
#include "common/Clock.h"
#include "playback/PlaybackState.h"
#include "playback/StreamPlayback.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace lumaro {

// Where a category's playback stands.
enum class PlaybackPhase {
    Idle,         // nothing asked for, or stopped
    WaitPage,     // the wait page shows before the session check (1.5 s, and until it has loaded; the
                  // webcam's wait label 50 ms)
    SessionCheck, // the session is being checked
    LinkMaster,   // the entry is being led to (link master, page, stream or webcam image)
    Playing,      // the page loaded, the stream plays, the image shows
    Failed,       // the stream failed
    Closing,      // the closing page shows before the external window opens (1.5 s)
    External,     // the external window is open
};

// One entry asked to play.
struct PlayRequest {
    quint64 id = 0; // counted per category; a higher one supersedes a lower one
    Category category = Category::TV;
    QString name;
    QString address;
    EntryPlayback entry;
};

// What the sequence has done for it by the windows. Every call belongs to the category's latest request.
class PlaybackSequenceActions {
public:
    virtual ~PlaybackSequenceActions() = default;
    virtual void showWaitPage(const PlayRequest& request) = 0;
    // Asks the service whether the session lives; the answer goes to PlaybackSequence::sessionChecked.
    virtual void checkSession(const PlayRequest& request) = 0;
    // The session is gone: the program ends.
    virtual void endProgram() = 0;
    // Leads the view to the entry (link master, stream, webcam image).
    virtual void startEntry(const PlayRequest& request) = 0;
    virtual void showClosingPage(Category category) = 0;
    virtual void openExternalWindow(Category category) = 0;
};

// The playback sequence of the four categories without any display: per category its phase, the
// request that plays or waits, which request superseded which, and the fixed pauses measured on the
// injected clock. A newer play, Stop or Extern of a category supersedes what it still had pending;
// what the superseded request would still have done never happens.
//
// Pauses are deadlines on the clock: poll() runs those that are due and tells when the next one is;
// the window calls it from a single-shot timer (tests advance a manual clock and call it).
class PlaybackSequence {
public:
    static constexpr quint32 kWaitPageMs = 1500;
    static constexpr quint32 kWebcamWaitMs = 50;
    static constexpr quint32 kClosingPageMs = 1500;
    // How much longer than its pause the sequence waits for a wait page that is still loading.
    static constexpr quint32 kWaitPageLoadMs = 8500;

    PlaybackSequence(const Clock& clock, PlaybackSequenceActions& actions);

    // Double-click, Enter, zapping: the wait page first (the webcam's: its session check at once).
    quint64 play(Category category, const QString& name, const QString& address, EntryPlayback entry = {});
    void stop(Category category);
    // "Extern": the closing page, then the external window.
    quint64 playExtern(Category category);
    // The external window was closed.
    void externalClosed(Category category);

    // Answers and events from the windows; those of superseded requests are ignored (false).
    bool sessionChecked(Category category, quint64 request, bool alive);
    bool entryShown(Category category, quint64 request);
    bool entryFailed(Category category, quint64 request);
    // The view's wait page has started loading, and its load has ended (loaded or failed). The entry is
    // not led to while the wait page still loads: a navigation begun before the page under way has
    // finished can be lost in the view. A load that never ends holds it up for kWaitPageLoadMs at most.
    bool waitPageLoading(Category category, quint64 request);
    bool waitPageLoaded(Category category, quint64 request);

    // Runs the pauses that are due; milliseconds until the next one, or nothing when none is pending.
    std::optional<quint32> poll();

    PlaybackPhase phase(Category category) const { return m_slots[std::size_t(category)].phase; }
    // The category's latest request (0 before the first) and its entry.
    quint64 latest(Category category) const { return m_slots[std::size_t(category)].latest; }
    const PlayRequest& request(Category category) const { return m_slots[std::size_t(category)].request; }
    bool isLatest(Category category, quint64 request) const { return latest(category) == request; }
    // The request that superseded `request` (0 when it is still the latest or unknown).
    quint64 supersededBy(Category category, quint64 request) const;

private:
    struct Slot {
        PlaybackPhase phase = PlaybackPhase::Idle;
        quint64 latest = 0;
        PlayRequest request;
        bool pausePending = false;
        bool pageLoading = false;    // the wait page's load is under way
        bool waitingForPage = false; // the wait page's pause is over, its load is not
        quint32 pauseStart = 0;
        quint32 pauseMs = 0;
        std::vector<std::pair<quint64, quint64>> superseded; // (old, new), the last few
    };
    quint64 supersede(Category category);
    void startPause(Slot& slot, quint32 ms);
    void pauseOver(Category category);
    void leaveWaitPage(Slot& slot);

    const Clock& m_clock;
    PlaybackSequenceActions& m_actions;
    std::array<Slot, kCategoryCount> m_slots{};
};

} // namespace lumaro
