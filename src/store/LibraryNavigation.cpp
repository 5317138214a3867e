/*
 * Hands each new section, search text, filter or selection to publish with its field and its own
 * signal. The text and the set arrive by value and are moved on, which spares a second copy.
 */
#include "store/LibraryNavigation.h"

namespace ulv {

void LibraryNavigation::setDestination(Destination destination)
{
    publish(m_destination, destination, &LibraryNavigation::destinationChanged);
}

void LibraryNavigation::setQuery(std::string query)
{
    publish(m_query, std::move(query), &LibraryNavigation::queryChanged);
}

void LibraryNavigation::setFilter(PhotoFilter filter)
{
    publish(m_filter, filter, &LibraryNavigation::filterChanged);
}

void LibraryNavigation::setSelected(std::unordered_set<Uuid> selected)
{
    publish(m_selected, std::move(selected), &LibraryNavigation::selectedChanged);
}

} // namespace ulv

#include "moc_LibraryNavigation.cpp"
