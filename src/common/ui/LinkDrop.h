#pragma once

#include <functional>

class QEvent;
class QMimeData;

namespace lumaro {

// What a window that takes dropped data as a link says at each stage of a drag: whether it takes the
// drag when it enters, while it moves and when it is dropped, and what it then does with the drop.
struct LinkDrop {
    std::function<bool(const QMimeData*)> enter;
    std::function<bool(const QMimeData*)> move;
    std::function<bool(const QMimeData*)> drop;
    std::function<void(const QMimeData*)> dropped;
};

// For a window's event filter: answers a drag event with the link action and accepts it when the
// stage's function takes it; a drop is accepted before `dropped` runs. Returns whether the event was
// taken (false for events that are no drag, and for drags left to the window's own handling).
bool takeLinkDrop(QEvent* event, const LinkDrop& drop);

} // namespace lumaro
