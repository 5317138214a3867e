#include "design/DateFields.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace ulv::design {
namespace {

class PartOnClick : public QObject
{
public:
    PartOnClick(QDateTimeEdit& picker, QLineEdit& line)
        : QObject(&picker), m_pickerObject(&picker), m_picker(&picker), m_line(&line)
    {
        picker.installEventFilter(this);
        line.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_line &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            const int position = m_line->cursorPositionAt(mouse->position().toPoint());
            if (event->type() == QEvent::MouseButtonPress) {
                m_pressedAt = position;
            } else if (position == m_pressedAt) {
                // A click, not a drag. Whatever the focus did meanwhile (a field focused by the
                // activation of its window selects its first part), the part under the pointer wins,
                // once the field has placed its cursor.
                m_clickedAt = position;
                QTimer::singleShot(0, this, &PartOnClick::selectClickedPart);
            }
        } else if (watched == m_pickerObject && event->type() == QEvent::FocusIn && m_clickedAt >= 0) {
            // The activation of a window clicked while inactive may come after the click.
            QTimer::singleShot(0, this, &PartOnClick::selectClickedPart);
        } else if (watched == m_pickerObject && event->type() == QEvent::FocusOut) {
            m_clickedAt = -1;
        }
        return false;
    }

private:
    void selectClickedPart()
    {
        if (!m_picker || m_clickedAt < 0 || m_clickedAt > m_line->text().size()) {
            return;
        }
        m_line->setCursorPosition(m_clickedAt); // the picker follows the cursor to its part
        m_picker->setSelectedSection(m_picker->currentSection());
        // Until the window is active its focus is still to come, and with it the first part.
        if (m_picker->hasFocus()) {
            m_clickedAt = -1;
        }
    }

    // Events keep coming while the picker is destroyed, when it is no longer a QDateTimeEdit: they
    // are told apart by address alone.
    const QObject* m_pickerObject;
    QPointer<QDateTimeEdit> m_picker;
    QLineEdit* m_line;
    int m_pressedAt = -1;
    int m_clickedAt = -1;
};

} // namespace

void selectPartOnClick(QDateTimeEdit& picker)
{
    if (auto* line = picker.findChild<QLineEdit*>()) {
        new PartOnClick(picker, *line);
    }
}

} // namespace ulv::design
