/*
 * The setter hands field, new value and change signal to publish together.
 */
#include "store/DetailNavigation.h"

namespace ulv {

void DetailNavigation::setFocusedID(std::optional<Uuid> id)
{
    publish(m_focusedID, std::move(id), &DetailNavigation::focusedIDChanged);
}

} // namespace ulv

#include "moc_DetailNavigation.cpp"
