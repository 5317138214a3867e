/*
 * Stores the id through publish(), which announces an empty one too.
 */
#include "store/StoryNavigation.h"

namespace ulv {

void StoryNavigation::setStoryID(std::optional<Uuid> id)
{
    publish(m_storyID, std::move(id), &StoryNavigation::storyIDChanged);
}

} // namespace ulv

#include "moc_StoryNavigation.cpp"
