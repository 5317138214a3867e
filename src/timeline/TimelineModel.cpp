/*
 * Holds what the timeline screen shows and turns user actions into calls on the store. Navigation
 * does not write the cached anchor or scale itself: it changes the store, whose signals lead back
 * to anchorMayHaveChanged and scaleMayHaveChanged. These update the cached value, recompute the
 * lists, drop the marked range and may ask the strip to scroll. Range marks, hover and the
 * slider's value live only here.
 */
#include "timeline/TimelineModel.h"

#include "timeline/TimelineDrop.h"
#include "timeline/TimelineLayout.h"

#include <QMimeData>

#include <cmath>

namespace ulv {

// m_scrub is initialised from m_anchor, so m_anchor must stay declared before it in the class.
TimelineModel::TimelineModel(PhotoStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_scale(effectiveScale(store.timelineScale())),
      m_anchor(store.timeAnchor()), m_scrub(yearOf(m_anchor))
{
    recompute();
    connect(&store, &PhotoStore::timeAnchorChanged, this, &TimelineModel::anchorMayHaveChanged);
    connect(&store, &PhotoStore::timelineScaleChanged, this, &TimelineModel::scaleMayHaveChanged);
    connect(&store, &PhotoStore::timelinePeriodChanged, this, &TimelineModel::viewStateChanged);
    // What the dated index of the visible photos and the Moments of the cards depend on.
    for (const auto signal :
         {&PhotoStore::catalogChanged, &PhotoStore::lifeProfileChanged, &PhotoStore::queryChanged,
          &PhotoStore::filterChanged, &PhotoStore::destinationChanged, &PhotoStore::storyIDChanged}) {
        // These changes rebuild the lists but leave the range marks, the hover and the scroll
        // position alone.
        connect(&store, signal, this, &TimelineModel::recompute);
    }
}

// The order matters: the years need the photos, and the buckets need both. The spans in m_buckets
// and m_yearPhotos refer to the index data, so all of them are replaced before the signal lets a
// listener read them.
void TimelineModel::recompute()
{
    m_photos = m_store.cachedVisiblePhotos();
    m_years = yearRange(m_anchor, m_store.lifeProfile(), m_photos);
    m_buckets = timeBuckets(m_scale, m_anchor, m_years, m_photos);
    m_yearPhotos = photosByCaptureYear(m_photos);
    emit bucketsChanged();
}

void TimelineModel::anchorMayHaveChanged()
{
    const Date anchor = m_store.timeAnchor();
    if (anchor == m_anchor) {
        return;
    }
    m_anchor = anchor;
    recompute();
    // The marks are positions in the bucket list, and after a move of the anchor the same
    // positions can stand for other periods.
    clearRange();
    m_scrub = yearOf(anchor);
    emit scrubChanged();
    // A card clicked into the selection stays under the pointer; every other move of the anchor
    // brings its card to the centre.
    if (m_preserveViewport) {
        // The flag holds for one anchor change only, so the next move scrolls again.
        m_preserveViewport = false;
    } else {
        emit scrollToAnchorRequested();
    }
}

void TimelineModel::scaleMayHaveChanged()
{
    const TimeScale scale = effectiveScale(m_store.timelineScale());
    // Effective scales are compared, not stored numbers: a change from 4 to 9 means hours both
    // times and does nothing.
    if (scale == m_scale) {
        return;
    }
    m_scale = scale;
    recompute();
    clearRange();
    emit scrollToAnchorRequested();
}

void TimelineModel::clearRange()
{
    m_rangeStart.reset();
    m_rangeEnd.reset();
    emit viewStateChanged();
}

std::optional<DateSpan> TimelineModel::selectedRange() const
{
    return ulv::selectedRange(m_rangeStart, m_rangeEnd, m_buckets);
}

bool TimelineModel::isSelected(const TimeBucket& bucket) const
{
    const std::optional<TimelinePeriod>& period = m_store.timelinePeriod();
    // Both ends are compared because periods of different length can share a start, such as 1
    // January as a day, a month or a year.
    return period && period->start == bucket.start && period->end == bucket.end;
}

bool TimelineModel::isInRange(int index) const
{
    return m_rangeStart && m_rangeEnd && std::min(*m_rangeStart, *m_rangeEnd) <= index &&
           index <= std::max(*m_rangeStart, *m_rangeEnd);
}

const Story* TimelineModel::momentOf(const TimeBucket& bucket) const
{
    return firstMomentStarting(m_store.catalog().stories, bucket.start, bucket.end);
}

std::pair<Date, Date> TimelineModel::momentFormDates() const
{
    if (const std::optional<DateSpan> range = selectedRange()) {
        return {range->start, range->end};
    }
    return {m_anchor, Date{m_anchor.seconds + 3600}};
}

void TimelineModel::setChoosingRange(bool on)
{
    if (on == m_choosingRange) {
        return;
    }
    m_choosingRange = on;
    emit viewStateChanged();
    if (on) {
        emit focusRequested();
    }
}

void TimelineModel::setHoveredBucket(std::optional<Date> start)
{
    if (start == m_hoveredBucket) {
        return;
    }
    m_hoveredBucket = start;
    emit viewStateChanged();
}

void TimelineModel::setHoveredYear(std::optional<int> year)
{
    if (year == m_hoveredYear) {
        return;
    }
    m_hoveredYear = year;
    emit viewStateChanged();
}

void TimelineModel::setScale(TimeScale scale)
{
    if (scale == m_scale) {
        return;
    }
    m_store.setTimelineScale(rawValue(scale));
    // The precision comes from the argument and not from m_scale, so this call does not depend on
    // whether the change of scale has already been taken over.
    m_store.selectTimelinePeriod(m_store.timeAnchor(), precision(scale));
}

void TimelineModel::selectBucket(Date start)
{
    // This must be set before the store call, because the anchor handler reads it. When the card
    // starts at the current anchor it stays false; otherwise, with no anchor change to use it up,
    // it would suppress the scroll of a later, unrelated move.
    m_preserveViewport = start != m_store.timeAnchor();
    m_store.selectTimelinePeriod(start, precision(m_scale));
    emit focusRequested();
}

void TimelineModel::moveSelection(int step)
{
    // Clears a flag left over from a click, so that an arrow key brings the new card to the
    // centre. A step past the first year selects nothing.
    m_preserveViewport = false;
    if (const std::optional<Date> start = steppedPeriodStart(m_scale, m_anchor, step, m_years)) {
        m_store.selectTimelinePeriod(*start, precision(m_scale));
    }
}

void TimelineModel::selectPeriod(DropPrecision periodPrecision, TimeScale scale)
{
    m_store.selectTimelinePeriod(m_store.timeAnchor(), periodPrecision);
    m_store.setTimelineScale(rawValue(scale));
}

void TimelineModel::explorePeriod(Date start)
{
    // The scale is copied first because the store calls can change m_scale through the handler.
    // Exploring a month must select it as a month and then show weeks; at minutes the scale stays
    // as it is.
    const TimeScale scale = m_scale;
    m_store.selectTimelinePeriod(start, precision(scale));
    m_store.setTimelineScale(rawValue(finer(scale)));
    emit focusRequested();
}

void TimelineModel::openMoment(const Story& moment)
{
    m_store.setDestination(Destination::moments);
    m_store.setStoryID(moment.id);
}

void TimelineModel::setAnchor(Date anchor)
{
    m_store.setTimeAnchor(anchor);
}

void TimelineModel::dragRange(double startX, double currentX)
{
    // Both marks are worked out again from the positions on each call, so the range can shrink or
    // turn round during a drag. Positions 100 and 450 mark columns 0 and 2.
    m_rangeStart = bucketIndexAt(startX, m_buckets.size());
    m_rangeEnd = bucketIndexAt(currentX, m_buckets.size());
    emit viewStateChanged();
}

bool TimelineModel::endRangeMarking()
{
    if (!m_choosingRange) {
        return false;
    }
    m_choosingRange = false;
    clearRange();
    return true;
}

void TimelineModel::scrubToYear(double value)
{
    // The slider's fraction is kept while the year stays the same: 2019.7 counts as 2019, and the
    // store is left alone if the anchor is already in that year. Otherwise the anchor moves to 1
    // January, and its handler sets m_scrub to the whole year.
    m_scrub = value;
    const int year = static_cast<int>(std::trunc(value));
    if (year == yearOf(m_store.timeAnchor())) {
        return;
    }
    m_store.setTimeAnchor(startOfYear(year));
    setHoveredYear(year);
}

void TimelineModel::finishScrub()
{
    // Uses the anchor that scrubToYear left in the store, so the selected year is the one the
    // slider reached.
    selectPeriod(DropPrecision::year, TimeScale::months);
}

void TimelineModel::selectYear(int year)
{
    m_store.selectTimelinePeriod(startOfYear(year), DropPrecision::year);
    m_store.setTimelineScale(rawValue(TimeScale::months));
}

bool TimelineModel::drop(Date bucketStart, const QMimeData& data)
{
    const std::optional<TimelineDrop> dropped = readTimelineDrop(data);
    if (!dropped) {
        return false;
    }
    if (!dropped->files.empty()) {
        // True means only that local files were handed over; for payloads the store's handler
        // decides the result.
        m_store.previewPlacement(dropped->files, bucketStart, precision(m_scale));
        return true;
    }
    return m_store.handleDrop(dropped->payloads, bucketStart, precision(m_scale));
}

} // namespace ulv

#include "moc_TimelineModel.cpp"
