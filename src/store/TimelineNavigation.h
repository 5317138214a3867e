#pragma once

// Where the timeline stands: the anchor date it is centred on, its scale (0 years … 5 minutes) and
// the period the user selected. The store saves them with the inbox state whenever one is set.

// Before the platform headers: moc misreads <compare> when it comes ahead of Qt's own.
#include "store/ScreenNavigation.h"

#include "platform/Date.h"
#include "store/TimelinePeriod.h"

#include <optional>

namespace ulv {

class TimelineNavigation : public ScreenNavigation
{
    Q_OBJECT

public:
    Date anchor() const { return m_anchor; }
    void setAnchor(Date anchor);
    int scale() const { return m_scale; }
    void setScale(int scale);
    const std::optional<TimelinePeriod>& period() const { return m_period; }
    void setPeriod(std::optional<TimelinePeriod> period);

signals:
    void anchorChanged();
    void scaleChanged();
    void periodChanged();

private:
    Date m_anchor;
    int m_scale = 4;
    std::optional<TimelinePeriod> m_period;
};

} // namespace ulv
