/*
 * Turns SIGTERM, SIGINT and SIGHUP into one call of a handler on the Qt event loop through a
 * self-pipe. The signal handler writes the signal number into a non-blocking pipe, a
 * QSocketNotifier wakes readPipe, and deliver passes the first signal received to the handler at
 * most once.
 */
#include "platform/SignalExit.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace lumaro {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    // errno is saved and restored because write may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalExit::SignalExit(QObject* parent) : QObject(parent) {
    // Only one instance installs handlers; a later one finds the pipe open, keeps m_notifier null
    // and does nothing.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalExit::readPipe);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action after the first signal, so a second signal ends the
    // process at once.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

SignalExit::~SignalExit() {
    if (!m_notifier)
        return;
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalExit::readPipe() {
    unsigned char buffer[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], buffer, sizeof buffer)) > 0) {
        if (m_received == 0)
            m_received = buffer[0];
    }
    deliver();
}

void SignalExit::setHandler(std::function<void(int)> onExit) {
    m_onExit = std::move(onExit);
    // A signal that came before any handler was set is delivered on the next turn of the event
    // loop.
    if (m_received != 0)
        QTimer::singleShot(0, this, &SignalExit::deliver);
}

void SignalExit::deliver() {
    if (m_received == 0 || m_delivered || !m_onExit)
        return;
    m_delivered = true;
    m_onExit(m_received);
}

} // namespace lumaro
