/*
 * Wraps one event delivery so that a standard exception from a handler is logged with the event
 * type and the receiver, and the event reports as not handled.
 */
#include "app/EventDelivery.h"

#include <QDebug>
#include <QEvent>
#include <QObject>

#include <exception>

namespace lumaro {

bool deliverReporting(QObject* receiver, QEvent* event, const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        qCritical().nospace() << "An event handler failed: " << e.what() << " (event " << event->type()
                              << ", receiver " << receiver << ")";
    }
    return false;
}

} // namespace lumaro
