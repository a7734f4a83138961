/*
 * Routes Qt drag events to the LinkDrop function for their stage and accepts as a link each drag
 * that the function takes.
 */
#include "common/ui/LinkDrop.h"

#include <QDropEvent>

namespace lumaro {

bool takeLinkDrop(QEvent* event, const LinkDrop& drop) {
    const std::function<bool(const QMimeData*)>* takes = nullptr;
    switch (event->type()) {
    case QEvent::DragEnter:
        takes = &drop.enter;
        break;
    case QEvent::DragMove:
        takes = &drop.move;
        break;
    case QEvent::Drop:
        takes = &drop.drop;
        break;
    default:
        return false;
    }
    // QDragEnterEvent and QDragMoveEvent are drop events too.
    auto* e = static_cast<QDropEvent*>(event);
    // An unset function counts as a refusal, and the event stays with the window.
    if (!*takes || !(*takes)(e->mimeData()))
        return false;
    e->setDropAction(Qt::LinkAction);
    e->accept();
    if (event->type() == QEvent::Drop && drop.dropped)
        drop.dropped(e->mimeData());
    return true;
}

} // namespace lumaro
