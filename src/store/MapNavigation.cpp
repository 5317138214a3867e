/*
 * Sends the context through publish with its signal, while the gallery's height and grid are
 * stored directly after a thread check and announce nothing.
 */
#include "store/MapNavigation.h"

namespace ulv {

void MapNavigation::setContext(std::unordered_set<Uuid> context)
{
    publish(m_context, std::move(context), &MapNavigation::contextChanged);
}

void MapNavigation::setGalleryHeight(double height)
{
    requireOwnThread();
    m_galleryHeight = height;
}

void MapNavigation::setGalleryGrid(bool grid)
{
    requireOwnThread();
    m_galleryGrid = grid;
}

} // namespace ulv

#include "moc_MapNavigation.cpp"
