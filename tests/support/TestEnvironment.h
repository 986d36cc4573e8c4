#pragma once

#include <QTemporaryDir>

// Gives one test process its own XDG config, data and runtime folders, so
// tests that run in parallel never share settings, history or logs.
class TestEnvironment
{
public:
    TestEnvironment();
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Like QTEST_MAIN / QTEST_GUILESS_MAIN, with private folders set up before
// the application object exists.
#define PARLINO_TEST_MAIN_IMPL(TestObject, AppType)                                       \
    int main(int argc, char **argv)                                                        \
    {                                                                                      \
        TestEnvironment environment;                                                       \
        AppType app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                           \
        TestObject tc;                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }

#define PARLINO_TEST_GUILESS_MAIN(TestObject) PARLINO_TEST_MAIN_IMPL(TestObject, QCoreApplication)
