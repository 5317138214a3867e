#pragma once

// The state and the navigation of the "Tiempo" screen, without widgets: the buckets, years and
// marked range derived from the store, the screen's transient state (range marking, hover, the
// life strip's slider) and every operation the header, the strip, the cards and the life strip
// call. The anchor, the scale and the selected period live in the store, which saves them.
//
// Main thread only, like the store. The buckets and the year photos are views into the store's
// dated index and are computed again, before any signal of the model goes out, whenever the store
// changes what they show.

#include "catalog/DatedPhotoIndex.h"
#include "store/PhotoStore.h"
#include "timeline/TimeBuckets.h"
#include "timeline/TimeScale.h"

#include <QObject>

#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QMimeData;

namespace ulv {

class TimelineModel : public QObject
{
    Q_OBJECT

public:
    explicit TimelineModel(PhotoStore& store, QObject* parent = nullptr);

    PhotoStore& store() const { return m_store; }

    // ---- Derived from the store ---------------------------------------------------------------

    TimeScale scale() const { return m_scale; }
    const std::vector<int>& years() const { return m_years; }
    const std::vector<TimeBucket>& buckets() const { return m_buckets; }
    const std::map<int, std::span<const DatedPhotoIndex::Entry>>& yearPhotos() const { return m_yearPhotos; }
    // The record of an entry of the buckets or the year photos.
    const PhotoAsset& photo(const DatedPhotoIndex::Entry& entry) const { return m_photos.photo(entry); }
    std::optional<DateSpan> selectedRange() const;
    // The store's period spans exactly this bucket (whatever its precision).
    bool isSelected(const TimeBucket& bucket) const;
    // The bucket lies between the two marked ends, in either order.
    bool isInRange(int index) const;
    // The first Moment that begins in the bucket.
    const Story* momentOf(const TimeBucket& bucket) const;
    // The dates a new Moment starts with: the marked range, else the anchor and one hour after it.
    std::pair<Date, Date> momentFormDates() const;

    // ---- Transient state of the screen --------------------------------------------------------

    bool choosingRange() const { return m_choosingRange; }
    // Turning range marking on gives the strip the keyboard focus; turning it off keeps the marks.
    void setChoosingRange(bool on);
    std::optional<int> rangeStart() const { return m_rangeStart; }
    std::optional<int> rangeEnd() const { return m_rangeEnd; }
    const std::optional<Date>& hoveredBucket() const { return m_hoveredBucket; }
    void setHoveredBucket(std::optional<Date> start);
    std::optional<int> hoveredYear() const { return m_hoveredYear; }
    void setHoveredYear(std::optional<int> year);
    // The life strip slider's year: the anchor's year, moved by the slider itself.
    double scrub() const { return m_scrub; }
    bool preserveViewportOnSelection() const { return m_preserveViewport; }

    // ---- Navigation ---------------------------------------------------------------------------

    // A different scale is stored and selects the period of its precision around the anchor; the
    // current scale changes nothing.
    void setScale(TimeScale scale);
    void zoomIn() { setScale(finer(m_scale)); }
    void zoomOut() { setScale(coarser(m_scale)); }
    // A pinch on the strip ended with this magnification.
    void pinch(double magnification) { setScale(pinchedScale(m_scale, magnification)); }
    // A click on a card: its period becomes the selection and the strip keeps its scroll position.
    void selectBucket(Date start);
    // The arrow keys: the period before or after the anchor's, never before the first year.
    void moveSelection(int step);
    // The period of a precision around the anchor, shown at a scale (breadcrumbs, "Ver día").
    void selectPeriod(DropPrecision precision, TimeScale scale);
    // A card's explore button: its period is selected and shown one scale finer.
    void explorePeriod(Date start);
    // A card's Moment row: the Moment's page.
    void openMoment(const Story& moment);
    // The go-to-date picker: the anchor moves, the selected period stays.
    void setAnchor(Date anchor);
    // In range mode, a drag across the card row from one horizontal position to another.
    void dragRange(double startX, double currentX);
    // Escape: true when range marking was on and has now ended with its marks.
    bool endRangeMarking();

    // The life strip: the slider moved to a year, the slider was let go, a year chip was clicked.
    void scrubToYear(double value);
    void finishScrub();
    void selectYear(int year);

    // ---- Drops --------------------------------------------------------------------------------

    // Hands a drop on the card of `bucketStart` to the store: local files to the placement preview,
    // photo payloads to the drop handler, both with the precision of the current scale. False, and
    // nothing called, for any other drop; false also when the store's handler refused it.
    bool drop(Date bucketStart, const QMimeData& data);

signals:
    // The buckets, the years or the year photos were computed again.
    void bucketsChanged();
    // The selected period, the marked range, range mode or a hover changed: cards repaint.
    void viewStateChanged();
    // The strip should take the keyboard focus.
    void focusRequested();
    // The strip should centre the anchor's card (on the next turn of the event loop).
    void scrollToAnchorRequested();
    void scrubChanged();

private:
    void recompute();
    void anchorMayHaveChanged();
    void scaleMayHaveChanged();
    void clearRange();

    PhotoStore& m_store;
    TimeScale m_scale;
    Date m_anchor;
    DatedPhotoIndex m_photos;
    std::vector<int> m_years;
    std::vector<TimeBucket> m_buckets;
    std::map<int, std::span<const DatedPhotoIndex::Entry>> m_yearPhotos;

    bool m_choosingRange = false;
    std::optional<int> m_rangeStart;
    std::optional<int> m_rangeEnd;
    std::optional<Date> m_hoveredBucket;
    std::optional<int> m_hoveredYear;
    double m_scrub = 2026.0;
    bool m_preserveViewport = false;
};

} // namespace ulv
