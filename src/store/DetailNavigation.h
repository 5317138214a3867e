#pragma once

// The photo the detail screen shows, by id; the detail follows it from photo to photo.

// Before the platform headers: moc misreads <compare> when it comes ahead of Qt's own.
#include "store/ScreenNavigation.h"

#include "platform/Uuid.h"

#include <optional>

namespace ulv {

class DetailNavigation : public ScreenNavigation
{
    Q_OBJECT

public:
    const std::optional<Uuid>& focusedID() const { return m_focusedID; }
    void setFocusedID(std::optional<Uuid> id);

signals:
    void focusedIDChanged();

private:
    std::optional<Uuid> m_focusedID;
};

} // namespace ulv
