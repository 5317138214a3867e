// main() of the test programs that show widgets (ulv_test ... WIDGETS): a headless QApplication
// with the program's style and typeface, then GoogleTest.
#include "GlibQuarkArray.h"
#include "design/Typography.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ulv::test::ignoreGlibsFirstQuarkArray();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ulv::design::loadBundledFonts();
    return RUN_ALL_TESTS();
}
