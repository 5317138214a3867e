/*
 * Turns the event loop by hand until it falls quiet or a timer has fired often enough, and records
 * a test failure when a bound is reached first. Both loops send deferred deletes themselves,
 * because processEvents called outside a running event loop leaves them queued.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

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
        // The base filter returns false, so counted events still reach their receivers.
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
        // Reset before each round: a deletion delivered below also counts, and whatever its
        // destructor posts gets another round.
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

void waitTimerPeriods(std::chrono::milliseconds period, int count)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(period);
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&fired] { ++fired; });
    timer.start();
    // A limit only against a loop that never runs timers at all.
    const QDeadlineTimer limit(
        std::chrono::duration_cast<std::chrono::milliseconds>(period * count * 20 + std::chrono::minutes(1)));
    // With a period of 50 ms and a count of 10 the limit is 10 s plus one minute. A count of 0
    // returns without turning the loop.
    while (fired < count && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents returns at once when nothing is pending, so without this pause the loop
        // would keep a core busy.
        QThread::msleep(2);
    }
    if (fired < count) {
        ADD_FAILURE() << "a timer of " << period.count() << " ms fired " << fired << " of " << count
                      << " times";
    }
}

} // namespace ulv::test
