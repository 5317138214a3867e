#include "store/ScanSnapshot.h"

#include "platform/Cancellation.h"

#include <utility>

namespace ulv {

std::vector<PhotoAsset> ScanSnapshot::take()
{
    // Held during the copy, so that release() waits for it instead of changing the list under it.
    std::lock_guard guard(m_mutex);
    if (m_live != nullptr) {
        m_copy = *m_live;
        m_live = nullptr;
    } else if (m_abandoned) {
        throw CancelledError();
    }
    return std::exchange(m_copy, {});
}

void ScanSnapshot::release()
{
    std::lock_guard guard(m_mutex);
    if (m_live != nullptr) {
        m_copy = *m_live;
        m_live = nullptr;
    }
}

void ScanSnapshot::abandon()
{
    std::lock_guard guard(m_mutex);
    if (m_live != nullptr) {
        m_live = nullptr;
        m_abandoned = true;
    }
}

} // namespace ulv
