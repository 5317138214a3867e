/*
 * An event filter asks `busy` at each Escape press or close event and swallows the event while the
 * answer is true.
 */
#include "design/CloseGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace ulv::design {
namespace {

class CloseRefusal : public QObject
{
public:
    CloseRefusal(std::function<bool()> busy, QObject* parent) : QObject(parent), m_busy(std::move(busy)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        if ((escape || event->type() == QEvent::Close) && m_busy()) {
            // A close event arrives accepted; ignoring it makes QWidget::close() give up, as the
            // true below only stops delivery.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_busy;
};

} // namespace

void refuseCloseWhileBusy(QWidget& sheet, std::function<bool()> busy)
{
    // The sheet owns the filter, so what `busy` captures must outlive it.
    sheet.installEventFilter(new CloseRefusal(std::move(busy), &sheet));
}

} // namespace ulv::design
