#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lumaro::test {

// Processes events until done() holds; false after timeoutMs. Where a signal tells the moment, wait for it
// instead: ASSERT_TRUE(spy.wait(ms)). Not QTest::qWaitFor: it handles only the events already posted in
// each round and then sleeps, which starves the web views' loads (their idle pages did not finish within
// 10 s in the player tests); qWait keeps handling events for the whole step.
// QTRY_*, QVERIFY and QCOMPARE do not fail these tests: outside Qt Test's runner a failing one only
// returns from the test function, which then passes. Check a wait's result with ASSERT_TRUE.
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
