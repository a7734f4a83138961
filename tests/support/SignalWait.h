#pragma once

#include <QSignalSpy>

namespace lumaro::test {

// Waits until the spy has recorded `count` signals in all; false when timeoutMs pass without the next one.
// A wait on the signal that tells the moment, where there is one (else waitFor in GuiTestHelpers.h).
inline bool waitForSignals(QSignalSpy& spy, int count, int timeoutMs = 10000) {
    while (spy.count() < count)
        if (!spy.wait(timeoutMs))
            return false;
    return true;
}

} // namespace lumaro::test
