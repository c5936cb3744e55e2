#pragma once

#include <QObject>

#include <functional>

// Several QtTest classes share one executable per subsystem. Each test file registers its
// class with YORV_TEST(Class); the shared main runs them all (or those named on the command
// line: "tst_x ClassA ClassB -- <QtTest options>").
namespace yorvtest {
int registerTest(const char* name, std::function<QObject*()> factory);
}

#define YORV_TEST(Class)                                                                           \
    static const int yorvRegistered##Class =                                                       \
        yorvtest::registerTest(#Class, []() -> QObject* { return new Class; });
