#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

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

// A child widget (or action) by object name; the test fails when there is none.
template <typename T = QWidget>
T* child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << "no " << name;
    return found;
}

template <typename T = QWidget>
T* child(const QObject& parent, const QString& name) {
    return child<T>(parent, name.toLatin1().constData());
}

} // namespace lumaro::test
