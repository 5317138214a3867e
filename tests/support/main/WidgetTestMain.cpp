// Shared main() of the test executables that show widgets: a headless QApplication with the
// program's typeface and icons, then GoogleTest.
#include "app/design/Typography.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ulv::design::loadBundledFonts();
    return RUN_ALL_TESTS();
}
