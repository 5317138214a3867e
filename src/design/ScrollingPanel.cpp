#include "design/ScrollingPanel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QCoreApplication>
#include <QPointer>
#include <QWheelEvent>

namespace ulv::design {
namespace {

// Hands the wheel of an unfocused slider to the panel's viewport, which scrolls.
class WheelToPanel : public QObject
{
public:
    explicit WheelToPanel(QAbstractScrollArea& panel) : QObject(&panel), m_panel(&panel) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* slider = qobject_cast<QAbstractSlider*>(watched);
        if (event->type() != QEvent::Wheel || slider == nullptr || slider->hasFocus() || !m_panel) {
            return false;
        }
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = m_panel->viewport();
        const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
        QWheelEvent scroll(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                           wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                           Qt::MouseEventNotSynthesized, wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &scroll);
        event->accept();
        return true;
    }

private:
    QPointer<QAbstractScrollArea> m_panel;
};

} // namespace

void scrollWheelPassesSliders(QAbstractScrollArea& panel)
{
    auto* guard = new WheelToPanel(panel);
    // The panel's own scroll bars are sliders too, but they lie outside the viewport.
    for (QAbstractSlider* slider : panel.viewport()->findChildren<QAbstractSlider*>()) {
        // With the wheel in its focus policy a turned wheel would give the slider the focus first.
        if ((slider->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
            slider->setFocusPolicy(Qt::StrongFocus);
        }
        slider->installEventFilter(guard);
    }
}

} // namespace ulv::design
