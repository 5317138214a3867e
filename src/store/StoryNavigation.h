#pragma once

// The story the story screens have open (a Moment, Event or Album of the catalog), by id.

// Before the platform headers: moc misreads <compare> when it comes ahead of Qt's own.
#include "store/ScreenNavigation.h"

#include "platform/Uuid.h"

#include <optional>

namespace ulv {

class StoryNavigation : public ScreenNavigation
{
    Q_OBJECT

public:
    const std::optional<Uuid>& storyID() const { return m_storyID; }
    void setStoryID(std::optional<Uuid> id);

signals:
    void storyIDChanged();

private:
    std::optional<Uuid> m_storyID;
};

} // namespace ulv
