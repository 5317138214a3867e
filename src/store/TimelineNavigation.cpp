/*
 * Each setter gives publish() its field and signal; the value is stored before the signal goes
 * out, so slots read the new one.
 */
#include "store/TimelineNavigation.h"

namespace ulv {

void TimelineNavigation::setAnchor(Date anchor)
{
    publish(m_anchor, anchor, &TimelineNavigation::anchorChanged);
}

void TimelineNavigation::setScale(int scale)
{
    publish(m_scale, scale, &TimelineNavigation::scaleChanged);
}

void TimelineNavigation::setPeriod(std::optional<TimelinePeriod> period)
{
    publish(m_period, std::move(period), &TimelineNavigation::periodChanged);
}

} // namespace ulv

#include "moc_TimelineNavigation.cpp"
