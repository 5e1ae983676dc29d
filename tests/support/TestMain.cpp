// Test entry point of the core and stream tests: a GUI application (offscreen under CTest) for images and signals.
#include <gtest/gtest.h>

#include <cstdio>

#include <QGuiApplication>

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
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
