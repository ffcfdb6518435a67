#include <QApplication>

#include <gtest/gtest.h>

#include "platform/process_environment.h"

int main(int argc, char** argv) {
    // Set while the test program is still one thread, as the start sets its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        platform::change_environment_before_threads({{"QT_QPA_PLATFORM", "offscreen"}});
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
