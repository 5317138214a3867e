#include "design/DateFields.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace ulv::design {
namespace {

class PartOnClick : public QObject
{
public:
    PartOnClick(QDateTimeEdit& picker, QLineEdit& line) : QObject(&picker), m_picker(&picker), m_line(&line)
    {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_line && event->type() == QEvent::MouseButtonRelease && !m_line->hasSelectedText()) {
            // After the field has placed its cursor and the picker has followed it to that part.
            QTimer::singleShot(0, this, [this] {
                if (m_picker && !m_line->hasSelectedText()) {
                    m_picker->setSelectedSection(m_picker->currentSection());
                }
            });
        }
        return false;
    }

private:
    QPointer<QDateTimeEdit> m_picker;
    QLineEdit* m_line;
};

} // namespace

void selectPartOnClick(QDateTimeEdit& picker)
{
    if (auto* line = picker.findChild<QLineEdit*>()) {
        line->installEventFilter(new PartOnClick(picker, *line));
    }
}

} // namespace ulv::design
