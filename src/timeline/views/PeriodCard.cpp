/*
 * Shows one time bucket as a card and turns clicks, hovering and drops into calls on the model or
 * its store. setBucket copies what the card needs, then updates the child widgets, their places
 * and the selection state; painting and clicks work from those copies. The body is painted into a
 * pixmap that is reused until its key changes. The photo is a child widget on top, and its badges
 * are painted by the effect on it, outside that pixmap. A card needs setBucket before it has
 * anything to show.
 */
#include "timeline/views/PeriodCard.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "photoviews/PhotoThumbnail.h"
#include "timeline/TimelineDrop.h"
#include "timeline/TimelineLayout.h"
#include "timeline/TimelineModel.h"
#include "timeline/TimelineTexts.h"
#include "timeline/views/TimelinePainting.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace ulv {

using namespace design;

namespace {

constexpr double kCardRadius = 18;
constexpr double kPreviewRadius = 12;
constexpr double kContentPadding = 11;
constexpr int kTitleRowHeight = 44;
constexpr int kExploreSide = 44;
constexpr int kMomentRowHeight = 16;

bool acceptsDrop(const QMimeData* data)
{
    // The data is actually read, so a drag that holds no timeline drop is refused while it is
    // still over the card.
    return data != nullptr && readTimelineDrop(*data).has_value();
}

} // namespace

PeriodCard::PeriodCard(TimelineModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAcceptDrops(true);
    setToolTip("Seleccionar este periodo y ver sus fotografías");

    // The card draws both buttons with its body; the widgets take the clicks.
    m_explore = new DrawnButton({}, QSize(kExploreSide, kTitleRowHeight), this);
    m_explore->setObjectName("timeline-explore");
    m_explore->setToolTip("Explorar este periodo con más detalle");
    connect(m_explore, &QAbstractButton::clicked, this, [this] { m_model.explorePeriod(m_start); });

    m_momentButton = new DrawnButton({}, QSize(), this);
    m_momentButton->setObjectName("timeline-moment");
    connect(m_momentButton, &QAbstractButton::clicked, this, [this] {
        // The button outlives a single bucket, and the present one may have no moment.
        if (m_moment) {
            m_model.openMoment(*m_moment);
        }
    });
}

void PeriodCard::setBucket(const TimeBucket& bucket, int index, int cardHeight)
{
    m_start = bucket.start;
    m_end = bucket.end;
    m_index = index;
    m_height = cardHeight;
    m_label = qtext(bucket.label);
    m_count = bucket.count();
    // A card can be given another bucket, so the old photo and moment are cleared first; otherwise
    // an empty bucket would keep showing them.
    m_firstPhoto.reset();
    if (!bucket.photos.empty()) {
        m_firstPhoto = m_model.photo(bucket.photos.front());
    }
    m_moment.reset();
    if (const Story* moment = m_model.momentOf(bucket)) {
        // A copy, so painting and openMoment do not depend on the model's pointer staying valid.
        m_moment = *moment;
    }
    const TimeScale scale = m_model.scale();
    setObjectName(qtext(periodIdentifier(m_start)));
    setAccessibleName(qtext(cardAccessibleName(m_start, precision(scale), m_count)));
    m_explore->setAccessibleName("Explorar " + m_label);
    // Minutes have no finer scale to explore. paintBody leaves out the arrow on the same
    // condition, and the two must agree.
    m_explore->setVisible(scale != TimeScale::minutes);
    if (m_moment) {
        m_momentButton->setAccessibleName(qtext(m_moment->title));
    }

    // The thumbnail and its effect are made together at the first photo and then kept, so a
    // non-null m_thumbnail means that m_preview is set too.
    if (m_firstPhoto) {
        if (m_thumbnail == nullptr) {
            m_thumbnail =
                new PhotoThumbnail(m_model.store(), *m_firstPhoto, false, false, false, std::nullopt, this);
            // Clicks on the photo are the card's: select on a click, open the photo on a double click.
            m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_preview = new RoundedPreviewEffect(
                kPreviewRadius,
                [this](QPainter& painter, const QRectF& area) { paintPreviewBadges(painter, area); },
                m_thumbnail);
            m_thumbnail->setGraphicsEffect(m_preview);
        } else {
            m_thumbnail->setPhoto(*m_firstPhoto);
        }
    }
    if (m_thumbnail != nullptr) {
        m_thumbnail->setVisible(m_firstPhoto.has_value());
        // The badges read the count and the moment when they are painted, so they must be redrawn
        // for a new bucket even if the photo is the same.
        m_preview->overlayChanged();
    }
    // Label, count, photo and moment are not in the body's key; the new revision stands for them
    // and makes paintEvent redraw the pixmap.
    ++m_revision;
    // Needs the new height and moment, and must come before the next paint, because paintBody
    // draws at the buttons' geometry.
    relayout();
    refreshState();
}

void PeriodCard::refreshState()
{
    setAccessibleDescription(isSelected() ? "Seleccionado" : "");
    if (QAccessible::isActive()) {
        // The flag names the state that changed, not its new value, so it is set on deselection as
        // well.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

bool PeriodCard::isSelected() const
{
    // Only the start and end are filled in; the other fields are left empty.
    return m_model.isSelected(TimeBucket{m_start, m_end, {}, {}});
}

bool PeriodCard::compact() const
{
    return isCompactCard(m_height);
}

QRectF PeriodCard::cardRect() const
{
    return QRectF(kCardInset, 0, kColumnWidth - 2 * kCardInset, m_height);
}

QRectF PeriodCard::contentRect() const
{
    return cardRect().adjusted(kContentPadding, kContentPadding, -kContentPadding, -kContentPadding);
}

QRect PeriodCard::previewRect() const
{
    const QRectF content = contentRect();
    // Layout, painting and the double click's hit test share this rounded rectangle, so they agree
    // to the pixel.
    return QRectF(content.left(), content.top(), content.width(), ulv::previewHeight(m_height)).toRect();
}

void PeriodCard::relayout()
{
    const QRect preview = previewRect();
    if (m_thumbnail != nullptr) {
        m_thumbnail->setGeometry(preview);
    }
    const int spacing = compact() ? 5 : 7;
    // QRect::bottom() is the last row inside, hence the + 1. A preview at top 11 and 100 high has
    // bottom() 110, so the title starts at 118 with spacing 7, or 116 when compact. paintBody
    // repeats this sum and must match.
    const int titleTop = preview.bottom() + 1 + spacing;
    const QRectF content = contentRect();
    m_explore->setGeometry(static_cast<int>(content.right()) - kExploreSide, titleTop, kExploreSide,
                           kTitleRowHeight);
    // A compact card has no room for this row; paintPreviewBadges puts the moment's title on the
    // photo instead, where it is no button.
    const bool momentRow = !compact() && m_moment.has_value();
    m_momentButton->setVisible(momentRow);
    // With the title at 118 and spacing 7, the row starts at 118 + 44 + 7 = 169.
    m_momentButton->setGeometry(static_cast<int>(content.left()), titleTop + kTitleRowHeight + spacing,
                                static_cast<int>(content.width()), kMomentRowHeight);
}

void PeriodCard::paintEvent(QPaintEvent*)
{
    // The key holds states that can change between calls to setBucket, and m_revision covers what
    // setBucket stores. A new input to paintBody that changes on its own needs a field here, or
    // the old pixmap stays on screen.
    const BodyKey key{size(),
                      devicePixelRatioF(),
                      appearanceOf(this),
                      m_model.isSelected(TimeBucket{m_start, m_end, {}, {}}),
                      m_model.isInRange(m_index),
                      m_model.hoveredBucket() == m_start,
                      m_revision};
    if (m_body.isNull() || !(key == m_bodyKey)) {
        // The pixmap is sized in device pixels: a card of 240 x 300 at ratio 2 gets 480 x 600.
        // Setting the ratio lets paintBody go on using the widget's coordinates.
        m_body = QPixmap(size() * key.ratio);
        m_body.setDevicePixelRatio(key.ratio);
        // A new pixmap has undefined content, and the area outside the rounded corners must stay
        // clear.
        m_body.fill(Qt::transparent);
        QPainter body(&m_body);
        body.setRenderHint(QPainter::Antialiasing);
        paintBody(body, key);
        m_bodyKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_body);
}

void PeriodCard::paintBody(QPainter& painter, const BodyKey& state) const
{
    const CardStyle style = cardStyle(state.selected, state.inRange, state.hovered, m_count > 0);
    const QRectF card = cardRect();
    fillRoundedRect(painter, card, kCardRadius, tintColor(style.fill, this));

    // With a photo, the thumbnail widget covers this area, so the body paints nothing there.
    if (!m_firstPhoto) {
        paintEmptyPreview(painter, previewRect());
    }

    // Title row: label and count, beside the explore button (drawn here, clicked on its widget).
    const QRectF content = contentRect();
    const int spacing = compact() ? 5 : 7;
    const double titleTop = previewRect().bottom() + 1 + spacing;
    const bool explore = m_model.scale() != TimeScale::minutes;
    // The text gives up the button's 44 and a gap of 6 only when the button is shown; a longer
    // label is elided.
    const double textWidth = content.width() - (explore ? kExploreSide + 6 : 0);
    const QFont labelFont = uiFont(16, QFont::DemiBold);
    const QFont countFont = uiFont(10);
    const QFontMetricsF labelMetrics(labelFont);
    const QFontMetricsF countMetrics(countFont);
    const double block = labelMetrics.height() + 3 + countMetrics.height();
    // Centres the two lines in the title row: heights 19 + 3 + 12 = 34 leave (44 - 34) / 2 = 5
    // above them.
    const double blockTop = titleTop + (kTitleRowHeight - block) / 2;
    painter.setFont(labelFont);
    painter.setPen(UlvaraPalette::ink.resolve(this));
    painter.drawText(QRectF(content.left(), blockTop, textWidth, labelMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     labelMetrics.elidedText(m_label, Qt::ElideRight, textWidth));
    painter.setFont(countFont);
    painter.setPen(UlvaraPalette::inkMuted.resolve(this));
    painter.drawText(
        QRectF(content.left(), blockTop + labelMetrics.height() + 3, textWidth, countMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qtext(photoCountText(m_count)));
    if (explore) {
        // The visible square is smaller than the area that takes the click: 28 centred in 44
        // leaves 8 on each side.
        const QRectF square(QRectF(m_explore->geometry()).center() - QPointF(14, 14), QSizeF(28, 28));
        fillRoundedRect(painter, square, 8, UlvaraPalette::inkMuted.resolve(this, 0.06));
        drawSymbol(painter, "chevron.right", square, 11, UlvaraPalette::inkMuted.resolve(this));
    }
    // The same condition as momentRow in relayout(), so the drawing and the clickable button
    // appear together.
    if (!compact() && m_moment) {
        const QColor color = UlvaraPalette::accent.resolve(this);
        const QRectF row = m_momentButton->geometry();
        drawSymbol(painter, m_moment->proposed ? "sparkles" : "square.stack",
                   QRectF(row.left(), row.top(), 11, row.height()), 10, color);
        const QFont font = uiFont(10, QFont::Medium);
        painter.setFont(font);
        painter.setPen(color);
        // The symbol takes 11 and a gap of 4 follows, so the text starts at 15.
        const QRectF textArea = row.adjusted(15, 0, 0, 0);
        painter.drawText(
            textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(qtext(m_moment->title), Qt::ElideRight, textArea.width()));
    }

    paintAgeBadge(painter, content);
    // Drawn last so that the border lies over the fill, and inside the edge so that the widget
    // does not clip it.
    strokeRoundedRectInside(painter, card, kCardRadius, tintColor(style.border, this), style.borderWidth);
}

void PeriodCard::paintPreviewBadges(QPainter& painter, const QRectF& area) const
{
    // The same limit as in morePhotosBadge, so the badge always has a text here.
    if (m_count >= 2) {
        const QFont font = uiFont(10, QFont::DemiBold);
        const QString more = qtext(morePhotosBadge(m_count).value_or(""));
        const QSizeF size = capsuleSize(more, font, 7, 4);
        // Placed 7 in from the lower right corner: in an area 200 x 100 at the origin, a capsule
        // of 30 x 20 starts at 163, 73.
        paintCapsule(painter,
                     QRectF(area.right() - 7 - size.width(), area.bottom() - 7 - size.height(), size.width(),
                            size.height()),
                     more, font, Qt::white, QColor(0, 0, 0, qRound(0.45 * 255)), 7);
    }
    if (compact() && m_moment) {
        const QFont font = uiFont(8, QFont::DemiBold);
        const QString title = qtext(m_moment->title);
        const QSizeF size = capsuleSize(title, font, 6, 4, 115);
        paintCapsule(painter,
                     QRectF(area.left() + 6, area.bottom() - 6 - size.height(), size.width(), size.height()),
                     title, font, Qt::white, QColor(0, 0, 0, qRound(0.38 * 255)), 6);
    }
}

void PeriodCard::paintEmptyPreview(QPainter& painter, const QRectF& area) const
{
    fillRoundedRect(painter, area, kPreviewRadius, UlvaraPalette::panel.resolve(this, 0.36));
    painter.save();
    QPen dashes(UlvaraPalette::inkMuted.resolve(this, 0.16), 1, Qt::CustomDashLine, Qt::FlatCap,
                Qt::MiterJoin);
    // Dash lengths count in pen widths; with a pen of 1 that is 3 drawn and 4 left out.
    dashes.setDashPattern({3, 4});
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    // The pen runs along the middle of the path. Moving it in by half its width keeps the whole
    // line inside the area, and the radius shrinks by the same 0.5 to follow the fill's corner.
    painter.drawPath(continuousRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kPreviewRadius - 0.5));
    painter.restore();

    const QColor color = UlvaraPalette::inkMuted.resolve(this, 0.55);
    const QFont font = uiFont(9);
    const double textHeight = QFontMetricsF(font).height();
    // Symbol, gap and text are centred as one block. Text 11 high makes 35, so in an area 100 high
    // the block starts at 32.5 and the text, 18 + 6 lower, at 56.5.
    const double stack = 18 + 6 + textHeight;
    const double top = area.center().y() - stack / 2;
    drawSymbol(painter, "plus", QRectF(area.left(), top, area.width(), 18), 18, color);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(area.left(), top + 24, area.width(), textHeight), Qt::AlignCenter, "Soltar aquí");
}

void PeriodCard::paintAgeBadge(QPainter& painter, const QRectF& content) const
{
    const std::optional<LifeProfile>& profile = m_model.store().lifeProfile();
    if (!profile) {
        return;
    }
    const QFont font = uiFont(compact() ? 8 : 9, QFont::Medium);
    // The age is the one at the start of the period, not today's.
    const QString age = qtext(ageDescription(*profile, m_start));
    const QSizeF size = capsuleSize(age, font, 7, compact() ? 0 : 4, content.width());
    paintCapsule(painter,
                 QRectF(content.left(), content.bottom() - size.height(), size.width(), size.height()), age,
                 font, UlvaraPalette::violet.resolve(this), UlvaraPalette::violet.resolve(this, 0.06), 7);
}

void PeriodCard::mousePressEvent(QMouseEvent* event)
{
    // The test uses the card and not the widget, so the inset at its sides does not take clicks.
    m_pressed = event->button() == Qt::LeftButton && cardRect().contains(event->position());
}

void PeriodCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && event->button() == Qt::LeftButton && cardRect().contains(event->position())) {
        m_model.selectBucket(m_start);
    }
    m_pressed = false;
}

void PeriodCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The clicks of a double click select the period too; the second one also opens the photo.
    m_pressed = event->button() == Qt::LeftButton && cardRect().contains(event->position());
    // Only a double click on the preview opens the photo, and an empty card has none to open.
    // m_pressed stays set, so the release that follows selects the period again.
    if (m_pressed && m_firstPhoto && previewRect().contains(event->position().toPoint())) {
        m_model.store().focusPhoto(m_firstPhoto->id);
    }
}

void PeriodCard::enterEvent(QEnterEvent*)
{
    m_model.setHoveredBucket(m_start);
}

void PeriodCard::leaveEvent(QEvent*)
{
    // Another card may have become the hovered one already; clearing without this test would wipe
    // out its state.
    if (m_model.hoveredBucket() == m_start) {
        m_model.setHoveredBucket(std::nullopt);
    }
}

void PeriodCard::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptance here, Qt sends this card neither the moves nor the drop of that drag.
    if (acceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void PeriodCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void PeriodCard::dropEvent(QDropEvent* event)
{
    // The model reads the data itself and tells whether it took the drop; on false the event is
    // ignored, so the drag's source does not take it for done.
    if (event->mimeData() != nullptr && m_model.drop(m_start, *event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

} // namespace ulv

#include "moc_PeriodCard.cpp"
