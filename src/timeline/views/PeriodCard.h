#pragma once

// One column of the period strip: the rounded card of a bucket with its first photo (or the empty
// drop area), label, count, explore button, Moment and age, and the drop target that hands photos
// and files to the store. The column is kColumnWidth wide; the card is inset kCardInset on each
// side. The card keeps copies of what it shows; selection, range and hover come from the model when
// it paints. Main thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include "design/UlvaraPalette.h"
#include "timeline/views/TimelinePainting.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace ulv {

class PhotoThumbnail;
class TimelineModel;
struct TimeBucket;

class PeriodCard : public QWidget
{
    Q_OBJECT

public:
    PeriodCard(TimelineModel& model, QWidget* parent);

    // Shows a bucket (its position in the row and the height of the card).
    void setBucket(const TimeBucket& bucket, int index, int cardHeight);
    // The selection, range or hover changed: repaint, and say whether the card is the selected one.
    void refreshState();
    bool isSelected() const;

    Date start() const { return m_start; }
    int index() const { return m_index; }
    // Where the preview (photo or drop area) sits, in the card's coordinates.
    QRect previewRect() const;
    PhotoThumbnail* thumbnail() const { return m_thumbnail; }
    DrawnButton* exploreButton() const { return m_explore; }
    DrawnButton* momentButton() const { return m_momentButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What the card's body was last drawn for.
    struct BodyKey
    {
        QSize size;
        qreal ratio = 1;
        std::optional<design::Appearance> appearance;
        bool selected = false;
        bool inRange = false;
        bool hovered = false;
        std::uint64_t revision = 0;
        friend bool operator==(const BodyKey&, const BodyKey&) = default;
    };

    void paintBody(QPainter& painter, const BodyKey& state) const;
    void paintPreviewBadges(QPainter& painter, const QRectF& area) const;
    void relayout();
    QRectF cardRect() const;
    QRectF contentRect() const;
    bool compact() const;
    void paintEmptyPreview(QPainter& painter, const QRectF& area) const;
    void paintAgeBadge(QPainter& painter, const QRectF& content) const;

    TimelineModel& m_model;
    Date m_start;
    Date m_end;
    int m_index = 0;
    int m_height = 0;
    QString m_label;
    std::size_t m_count = 0;
    std::optional<PhotoAsset> m_firstPhoto;
    std::optional<Story> m_moment;
    bool m_pressed = false;

    PhotoThumbnail* m_thumbnail = nullptr;
    RoundedPreviewEffect* m_preview = nullptr;
    // The body (everything but the photo) drawn once for its state and content.
    QPixmap m_body;
    BodyKey m_bodyKey;
    std::uint64_t m_revision = 0;
    DrawnButton* m_explore;
    DrawnButton* m_momentButton;
};

} // namespace ulv
