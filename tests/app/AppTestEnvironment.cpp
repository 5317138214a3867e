// The window tests run with the program's typeface and widget style, as the program does.
#include "design/Typography.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class AppTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        ulv::design::loadBundledFonts();
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppTestEnvironment);

} // namespace
