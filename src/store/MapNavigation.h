#pragma once

// The map's photos in context (those the map was opened for) and its gallery: the height of the
// gallery below the map and whether it shows a grid. Only the context is published.

// Before the platform headers: moc misreads <compare> when it comes ahead of Qt's own.
#include "store/ScreenNavigation.h"

#include "platform/Uuid.h"

#include <unordered_set>

namespace ulv {

class MapNavigation : public ScreenNavigation
{
    Q_OBJECT

public:
    const std::unordered_set<Uuid>& context() const { return m_context; }
    void setContext(std::unordered_set<Uuid> context);

    double galleryHeight() const { return m_galleryHeight; }
    void setGalleryHeight(double height);
    bool galleryGrid() const { return m_galleryGrid; }
    void setGalleryGrid(bool grid);

signals:
    void contextChanged();

private:
    std::unordered_set<Uuid> m_context;
    double m_galleryHeight = 250.0;
    bool m_galleryGrid = false;
};

} // namespace ulv
