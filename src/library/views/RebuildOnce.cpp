/*
 * Defers a rebuild with a zero timer bound to `owner`; the flag is captured by reference, so it
 * must live as long as `owner`.
 */
#include "library/views/RebuildOnce.h"

#include <QTimer>

namespace ulv {

void scheduleRebuildOnce(QObject* owner, bool& pending, std::function<void()> rebuild)
{
    if (pending) {
        return;
    }
    pending = true;
    QTimer::singleShot(0, owner, [&pending, rebuild = std::move(rebuild)] {
        if (pending) {
            rebuild();
        }
    });
}

} // namespace ulv
