#pragma once

#include <QElapsedTimer>
#include <QSignalSpy>

#include <functional>

namespace lumaro::test {

// Waits until the spy has recorded `count` signals in all; false when timeoutMs pass without the next one.
// A wait on the signal that tells the moment, where there is one (else waitFor in GuiTestHelpers.h).
inline bool waitForSignals(QSignalSpy& spy, int count, int timeoutMs = 10000) {
    while (spy.count() < count)
        if (!spy.wait(timeoutMs))
            return false;
    return true;
}

// Waits on the spy's signal until done() holds, for a condition that only that signal changes; false when
// timeoutMs pass in all without it.
inline bool waitForSignalUntil(QSignalSpy& spy, const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || !spy.wait(int(left)))
            return done();
    }
    return true;
}

} // namespace lumaro::test
