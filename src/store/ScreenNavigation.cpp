/*
 * Ends the program through qFatal when a part is used outside its QObject's thread.
 */
#include "store/ScreenNavigation.h"

#include <QThread>

namespace ulv {

void ScreenNavigation::requireOwnThread() const
{
    if (QThread::currentThread() != thread()) {
        qFatal("Screen navigation used outside its thread (the store's)");
    }
}

} // namespace ulv

#include "moc_ScreenNavigation.cpp"
