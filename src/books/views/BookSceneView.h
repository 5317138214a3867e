#pragma once

// The 3D book drawn with QPainter: the scene model (books/BookScene.h) seen through its perspective
// camera, boxes as shaded planar faces, pages mapped exactly onto their projected quads with
// quad-to-quad transforms, everything in painter's order from the floor up, over a soft shadow.
// Dragging orbits the camera. Works on every platform plugin, the offscreen one included.
//
// Main thread.

#include "books/BookScene.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ulv::books {

// Pictures the renderer keeps between frames: pages reduced to the size they are drawn at and the
// blurred shadow. Belongs to one view.
class BookSceneCache
{
public:
    const QImage& page(const QImage& picture);
    QImage shadow;
    QPoint shadowOrigin;
    QByteArray shadowKey;

private:
    QHash<qint64, QImage> m_pages;
};

// Draws the scene at time `now` into `size`.
void paintBookScene(QPainter& painter, QSizeF size, const BookSceneModel& scene, double now,
                    BookSceneCache& cache);

class BookSceneView : public QWidget
{
public:
    explicit BookSceneView(QWidget* parent = nullptr);

    void setInputs(const BookSceneInputs& inputs);
    const BookSceneModel& scene() const { return m_scene; }
    // The view's clock in seconds; tests and screenshots set their own.
    void setClock(std::function<double()> clock);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double now() const;

    BookSceneModel m_scene;
    BookSceneCache m_cache;
    QElapsedTimer m_elapsed;
    std::function<double()> m_clock;
    QTimer m_frames;
    QPointF m_dragFrom;
};

} // namespace ulv::books
