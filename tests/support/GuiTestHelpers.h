#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace lumaro::test {

// Processes events until done() holds; false after timeoutMs.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace lumaro::test
