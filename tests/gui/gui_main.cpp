// GUI tests run with one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/common/guisystem.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    talvex::TGuiSystem::SetTestMode(true);
    talvex::InstallGuiNotifier();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
