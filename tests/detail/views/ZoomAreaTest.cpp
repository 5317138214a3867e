// The picture area's zoom as a photo viewer has it: the wheel zooms about the pointer, a zoomed
// picture moves by dragging and never leaves a gap inside the padding.

#include "detail/views/ZoomArea.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace ulv {
namespace {

constexpr int kPadding = 12;

class ZoomAreaTest : public ::testing::Test
{
protected:
    ZoomAreaTest()
    {
        area.resize(424, 324); // a 400 x 300 picture inside the padding
        area.setContent(picture);
    }

    void wheel(QPointF at, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, area.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&area, &event);
    }

    // Where the picture's point at `fraction` of its size is shown, in area coordinates.
    QPointF shownAt(QPointF fraction) const
    {
        const QRect frame = picture->geometry();
        return {frame.x() + fraction.x() * frame.width(), frame.y() + fraction.y() * frame.height()};
    }

    void expectCoversThePaddedArea() const
    {
        const QRect frame = picture->geometry();
        EXPECT_LE(frame.left(), kPadding);
        EXPECT_LE(frame.top(), kPadding);
        EXPECT_GE(frame.right() + 1, area.width() - kPadding);
        EXPECT_GE(frame.bottom() + 1, area.height() - kPadding);
    }

    ZoomArea area;
    QWidget* picture = new QWidget;
};

TEST_F(ZoomAreaTest, ThePlainWheelZoomsAboutThePointer)
{
    const QPointF pointer(100, 80);
    const QPointF fraction((pointer.x() - kPadding) / 400, (pointer.y() - kPadding) / 300);
    wheel(pointer, 360);
    EXPECT_NEAR(area.zoom(), 1.331, 1e-9);
    EXPECT_NEAR(shownAt(fraction).x(), pointer.x(), 1.0);
    EXPECT_NEAR(shownAt(fraction).y(), pointer.y(), 1.0);
    expectCoversThePaddedArea();

    // Ctrl with the wheel keeps zooming, out as well as in.
    wheel(pointer, -120, Qt::ControlModifier);
    EXPECT_NEAR(area.zoom(), 1.21, 1e-9);
    EXPECT_NEAR(shownAt(fraction).x(), pointer.x(), 1.0);

    // Back to 1x the picture is centred again, whatever the pointer.
    wheel(QPointF(400, 300), -1200);
    EXPECT_EQ(area.zoom(), 1.0);
    EXPECT_EQ(picture->geometry(), QRect(kPadding, kPadding, 400, 300));
}

TEST_F(ZoomAreaTest, ZoomingAtACornerNeverUncoversTheBackground)
{
    wheel(QPointF(1, 1), 720);
    EXPECT_GT(area.zoom(), 1.7);
    expectCoversThePaddedArea();
    EXPECT_EQ(picture->geometry().topLeft(), QPoint(kPadding, kPadding)) << "the corner stays put";
}

TEST_F(ZoomAreaTest, DraggingMovesAZoomedPictureWithinItsEdges)
{
    // Unzoomed there is nothing to move.
    QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(&area, QPoint(260, 190));
    QTest::mouseRelease(&area, Qt::LeftButton, {}, QPoint(260, 190));
    EXPECT_EQ(picture->geometry(), QRect(kPadding, kPadding, 400, 300));

    area.setZoom(2.0);
    const QPoint before = picture->geometry().topLeft();
    QTest::mousePress(&area, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(&area, QPoint(230, 170));
    EXPECT_EQ(picture->geometry().topLeft(), before + QPoint(30, 20));
    QTest::mouseMove(&area, QPoint(1000, 1000));
    QTest::mouseRelease(&area, Qt::LeftButton, {}, QPoint(1000, 1000));
    EXPECT_EQ(picture->geometry().topLeft(), QPoint(kPadding, kPadding)) << "stopped at the edge";
    expectCoversThePaddedArea();

    area.setZoom(1.0);
    EXPECT_EQ(picture->geometry(), QRect(kPadding, kPadding, 400, 300));
}

} // namespace
} // namespace ulv
