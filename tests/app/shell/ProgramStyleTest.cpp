// The program's style: its standard icons are Fusion's, read from their files only when first used,
// so that building the window loads none of Qt's image-format plugins.
#include "app/ProgramStyle.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace ulv::app {
namespace {

// Converts both sides to one pixel format, so image equality compares colours and not how each
// icon happened to be stored. A null icon yields a null image, and two of those compare equal.
QImage drawn(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(32, 32), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Looks for a mapped library whose path runs through Qt's imageformats plugin directory. If the
// map cannot be opened the loop never runs and the answer is false.
bool imageFormatPluginLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/imageformats/") != std::string::npos) {
            return true;
        }
    }
    return false;
}

class ProgramStyleIconTest : public ::testing::TestWithParam<QStyle::StandardPixmap>
{
protected:
    std::unique_ptr<QStyle> fusion{QStyleFactory::create(QStringLiteral("Fusion"))};
    std::unique_ptr<QStyle> program{makeProgramStyle()};
};

TEST_P(ProgramStyleIconTest, DrawsFusionsIconWithOrWithoutTheAskingWidget)
{
    QMenuBar asker;
    // The casts give both list elements one type, which the braced list needs in order to be
    // deduced.
    for (const QWidget* widget :
         {static_cast<const QWidget*>(nullptr), static_cast<const QWidget*>(&asker)}) {
        const QIcon expected = fusion->standardIcon(GetParam(), nullptr, widget);
        const QIcon icon = program->standardIcon(GetParam(), nullptr, widget);
        EXPECT_EQ(icon.isNull(), expected.isNull());
        EXPECT_EQ(icon.availableSizes(), expected.availableSizes());
        EXPECT_EQ(icon.actualSize(QSize(32, 32)), expected.actualSize(QSize(32, 32)));
        EXPECT_EQ(drawn(icon), drawn(expected));
        EXPECT_EQ(drawn(icon, QIcon::Disabled), drawn(expected, QIcon::Disabled));
    }
}

// Nothing is drawn until the widget and the style are gone, so an icon that reads its files late
// must not reach back to either of them.
TEST_P(ProgramStyleIconTest, AnIconOutlivesTheStyleAndTheWidgetThatAskedForIt)
{
    auto asker = std::make_unique<QMenuBar>();
    const QIcon icon = program->standardIcon(GetParam(), nullptr, asker.get());
    const QIcon copy = icon; // shares what the first use makes
    asker.reset();
    program.reset();
    EXPECT_EQ(drawn(copy), drawn(fusion->standardIcon(GetParam())));
    EXPECT_EQ(drawn(icon), drawn(copy));
}

INSTANTIATE_TEST_SUITE_P(StandardIcons, ProgramStyleIconTest,
                         ::testing::Values(QStyle::SP_ToolBarHorizontalExtensionButton,
                                           QStyle::SP_ToolBarVerticalExtensionButton,
                                           QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxQuestion,
                                           QStyle::SP_DialogOkButton, QStyle::SP_ArrowBack,
                                           QStyle::SP_LineEditClearButton, QStyle::SP_TitleBarCloseButton,
                                           QStyle::SP_FileDialogNewFolder));

// In a process of its own: the plugins stay loaded once anything has read an image file.
TEST(ProgramStyleDeathTest, AMenuBarIsBuiltAndPaintedWithoutLoadingImageFormatPlugins)
{
    // The threadsafe style runs the test binary afresh for the child. A plain fork would inherit
    // plugins that earlier tests had already mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcomes apart: 0 when no plugin was loaded, 1 when building or
    // painting the bar loaded one, and 2 when one was already there beforehand, which would make
    // the check meaningless.
    EXPECT_EXIT(
        {
            QApplication::setStyle(makeProgramStyle());
            const bool before = imageFormatPluginLoaded();
            QMenuBar bar;
            bar.addMenu(QStringLiteral("Archivo"));
            bar.resize(400, 30);
            bar.grab();
            std::exit(before ? 2 : imageFormatPluginLoaded() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ulv::app
