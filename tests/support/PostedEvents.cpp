#include "support/PostedEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

namespace ulv::test {

namespace {

// Counts every event delivered on the main thread.
class DeliveryCounter : public QObject
{
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        ++delivered;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void runPostedEvents()
{
    // A widget that repaints itself on every turn would never let the loop fall quiet.
    constexpr int kMostRounds = 10000;
    DeliveryCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    int round = 0;
    for (; round < kMostRounds; ++round) {
        counter.delivered = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (counter.delivered == 0) {
            break;
        }
    }
    QCoreApplication::instance()->removeEventFilter(&counter);
    if (round == kMostRounds) {
        ADD_FAILURE() << "events kept coming after " << kMostRounds << " rounds of the event loop";
    }
}

} // namespace ulv::test
