#pragma once

#include <QObject>
#include <QTest>

#include <functional>

#ifndef YORV_TIME_SCALE
#define YORV_TIME_SCALE 1
#endif

// Several QtTest classes share one executable per subsystem. Each test file registers its
// class with YORV_TEST(Class); the shared main runs them all (or those named on the command
// line: "tst_x ClassA ClassB -- <QtTest options>").
namespace yorvtest {
int registerTest(const char* name, std::function<QObject*()> factory);

// How much slower this build runs than an optimised one (a sanitizer build is 5-10 times
// slower); waits on timers and signals are scaled by it, checks never are.
inline constexpr int timeScale = YORV_TIME_SCALE;
constexpr int budgetMs(int ms) {
    return ms * timeScale;
}
} // namespace yorvtest

// The QTRY_ macros' default wait, scaled for this build.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, yorvtest::budgetMs(5000))
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, yorvtest::budgetMs(5000))
#define QTRY_COMPARE(expr, expected)                                                               \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, yorvtest::budgetMs(5000))

#define YORV_TEST(Class)                                                                           \
    static const int yorvRegistered##Class =                                                       \
        yorvtest::registerTest(#Class, []() -> QObject* { return new Class; });
