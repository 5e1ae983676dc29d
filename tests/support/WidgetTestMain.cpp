// Test entry point of the engine, window and command-line tests: a real QApplication (offscreen under CTest).
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>

#include "support/TestHome.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const TestHome home;
    if (!home.isValid()) {
        std::fprintf(stderr, "No temporary folder for the test's home.\n");
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
