#pragma once

#include <functional>

class QEvent;
class QObject;

namespace lumaro {

// Delivers one event with deliver (the application's notify). A standard exception that escapes the
// receiver's handler is reported on the critical log with the receiver and the exception's text, and the
// event counts as not handled; the program goes on. Nothing else is thrown here, so nothing else is caught.
bool deliverReporting(QObject* receiver, QEvent* event, const std::function<bool()>& deliver);

} // namespace lumaro
