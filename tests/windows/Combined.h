// Included ahead of every QTest source built for Windows: the test classes
// of one kind share a program (a statically linked Qt program is large and
// slow to link), and QTEST_MAIN and its siblings only register their class
// here. combined_main.cpp runs the class named on the command line.
#pragma once
#include <QtTest/QtTest>

namespace wintest
{
using Runner = int (*)(int argc, char **argv);
int add(const char *name, Runner run);
} // namespace wintest

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#undef QTEST_APPLESS_MAIN
#define WINTEST_REGISTER(TestObject)                                                                   \
    static int wintestRun##TestObject(int argc, char **argv)                                            \
    {                                                                                                  \
        TestObject tc;                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }                                                                                                  \
    static const int wintestRegistered##TestObject = wintest::add(#TestObject, wintestRun##TestObject);
#define QTEST_MAIN(TestObject) WINTEST_REGISTER(TestObject)
#define QTEST_GUILESS_MAIN(TestObject) WINTEST_REGISTER(TestObject)
#define QTEST_APPLESS_MAIN(TestObject) WINTEST_REGISTER(TestObject)
