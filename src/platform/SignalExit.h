#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace lumaro {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the event loop: the handler only writes the signal's
// number into a pipe, a socket notifier reads it. A signal that arrives before a handler is set is kept
// and handed over when it is. A second signal of the same kind ends the program at once (default
// action). One instance at a time; the destructor restores the default actions.
class SignalExit : public QObject {
public:
    explicit SignalExit(QObject* parent = nullptr);
    ~SignalExit() override;

    bool isActive() const { return m_notifier != nullptr; }
    // The first signal received; 0 while none has arrived.
    int receivedSignal() const { return m_received; }
    // onExit runs once, on the event loop, for the first signal (at once, queued, if one already arrived).
    void setHandler(std::function<void(int signal)> onExit);

private:
    void readPipe();
    void deliver();

    QSocketNotifier* m_notifier = nullptr;
    std::function<void(int)> m_onExit;
    int m_received = 0;
    bool m_delivered = false;
};

} // namespace lumaro
