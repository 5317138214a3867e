/*
 * Shows a caption, a year slider and a scrolling row of year chips, all fed by one shared
 * TimelineModel. Input goes to the model as calls, and its signals bring the result back:
 * bucketsChanged refills the whole strip, scrubChanged moves the slider and viewStateChanged
 * repaints the chips. Values written from the model to the slider are set with its signals
 * blocked, so they do not return as user input. Chips are reused by position, so the year of a
 * living chip can change.
 */
#include "timeline/views/LifeStrip.h"

#include "design/Shapes.h"
#include "design/StyleSheetColor.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "photoviews/PhotoThumbnail.h"
#include "timeline/TimelineModel.h"
#include "timeline/TimelineTexts.h"
#include "timeline/views/TimelinePainting.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ulv {

using namespace design;

namespace {

// The bar must stay taller than a chip, which is 6 + 25 + 6 = 37 high.
constexpr int kBarHeight = 49;
constexpr int kChipSpacing = 12;
constexpr QSize kChipThumbnail(29, 25);
constexpr int kChipHPadding = 8;
constexpr int kChipVPadding = 6;

QFont chipFont()
{
    return uiFont(10);
}

// For screen readers the strip is a group, and each year chip a button.
QAccessibleInterface* lifeStripAccessible(const QString& className, QObject* object)
{
    // Qt asks an installed factory about other classes too, so the name is compared exactly and
    // nullptr leaves the rest to Qt's other factories.
    if (className == QLatin1String(LifeStrip::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    }
    if (className == QLatin1String(YearChip::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Button);
    }
    return nullptr;
}

} // namespace

// ---- Year chip ------------------------------------------------------------------------------

YearChip::YearChip(TimelineModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setCursor(Qt::PointingHandCursor);
}

bool YearChip::hasThumbnail() const
{
    // isVisibleTo asks whether the thumbnail would show if the chip did. isVisible would be false
    // while the chip or the strip is still hidden, and sizeHint would then leave out the photo.
    return m_thumbnail != nullptr && m_thumbnail->isVisibleTo(this);
}

void YearChip::setYear(int year, const PhotoAsset* firstPhoto)
{
    m_year = year;
    setObjectName(QString("timeline-year-%1").arg(year));
    setAccessibleName(QString::number(year));
    // The thumbnail is made for the first photo and then kept. A year without photos only hides
    // it, so a reused chip can show it again later.
    if (firstPhoto != nullptr) {
        if (m_thumbnail == nullptr) {
            m_thumbnail =
                new PhotoThumbnail(m_model.store(), *firstPhoto, false, false, false, std::nullopt, this);
            // Presses and releases over the photo must reach the chip, which handles the click.
            m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_thumbnail->setGraphicsEffect(new RoundedPreviewEffect(5, {}, m_thumbnail));
            m_thumbnail->setGeometry(QRect(QPoint(kChipHPadding, kChipVPadding), kChipThumbnail));
        } else {
            m_thumbnail->setPhoto(*firstPhoto);
        }
    }
    if (m_thumbnail != nullptr) {
        m_thumbnail->setVisible(firstPhoto != nullptr);
    }
    // This comes after the thumbnail is shown or hidden, because sizeHint depends on it. rebuild()
    // reads the new width straight afterwards to place the next chip.
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize YearChip::sizeHint() const
{
    // Rounded up so that the last digit is not cut. With text 23 wide the chip is 8 + 33 + 23 + 8
    // = 72 wide with a photo and 39 without.
    const int text =
        static_cast<int>(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(QString::number(m_year))));
    const int photo = hasThumbnail() ? kChipThumbnail.width() + 4 : 0;
    return {kChipHPadding + photo + text + kChipHPadding,
            kChipVPadding + kChipThumbnail.height() + kChipVPadding};
}

void YearChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint of the anchor's year wins over the hover tint when both apply to this chip.
    const bool anchorYear = m_year == yearOf(m_model.store().timeAnchor());
    if (anchorYear) {
        fillRoundedRect(painter, rect(), 9, UlvaraPalette::accent.resolve(this, 0.1));
    } else if (m_model.hoveredYear() == m_year) {
        fillRoundedRect(painter, rect(), 9, UlvaraPalette::inkMuted.resolve(this, 0.06));
    }
    // The same offset as in sizeHint: 8 + 29 + 4 = 41 with a photo, 8 without. Change both
    // together.
    const int left = kChipHPadding + (hasThumbnail() ? kChipThumbnail.width() + 4 : 0);
    painter.setFont(chipFont());
    painter.setPen((anchorYear ? UlvaraPalette::accent : UlvaraPalette::inkMuted).resolve(this));
    painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(m_year));
}

void YearChip::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void YearChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs press and release of the left button on the chip; dragging off it before
    // letting go cancels.
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_model.selectYear(m_year);
    }
    // selectYear may have led to a rebuild that dropped this chip. The member can still be written
    // because rebuild() deletes chips with deleteLater.
    m_pressed = false;
}

void YearChip::enterEvent(QEnterEvent*)
{
    m_model.setHoveredYear(m_year);
}

void YearChip::leaveEvent(QEvent*)
{
    m_model.setHoveredYear(std::nullopt);
}

// ---- Life strip -----------------------------------------------------------------------------

LifeStrip::LifeStrip(TimelineModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_slider(new QSlider(Qt::Horizontal, this)),
      m_chipArea(new QScrollArea(this)), m_chipRow(new QWidget)
{
    // A static initializer runs once, so the factory is installed a single time however many
    // strips are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&lifeStripAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName("timeline-life-strip");
    setAccessibleName("Tu vida");
    setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(14);

    auto* caption = new QVBoxLayout;
    caption->setSpacing(5);
    caption->addStretch(1);
    caption->addWidget(
        new UlvaraLabel("TU VIDA", uiFont(9, QFont::Medium, 2), UlvaraPalette::violetLabel, this));
    auto* since = new UlvaraLabel({}, uiFont(9), UlvaraPalette::inkMuted, this);
    since->setObjectName("timeline-life-since");
    // Kept as a plain QWidget, but rebuild() casts it back to UlvaraLabel, so it must remain one.
    m_since = since;
    caption->addWidget(since);
    caption->addStretch(1);
    row->addLayout(caption);

    m_slider->setObjectName("timeline-life-slider");
    m_slider->setFixedWidth(150);
    // The slider's values are years, so a key press and a page step each move by one year.
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setToolTip("Arrastra para viajar desde tu nacimiento");
    m_slider->setAccessibleName("Arrastra para viajar desde tu nacimiento");
    // The style sheet holds its colours as text, resolved here once for the light appearance.
    constexpr Appearance light = Appearance::light;
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 3px; background: %1; border-radius: 1px; }"
                       "QSlider::sub-page:horizontal { background: %2; border-radius: 1px; }"
                       "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; "
                       "border-radius: 6px; background: white; border: 1px solid %3; }")
            .arg(styleSheetColor(UlvaraPalette::inkMuted, light, 70),
                 styleSheetColor(UlvaraPalette::accent, light),
                 styleSheetColor(UlvaraPalette::ink, light, 60)));
    row->addWidget(m_slider);
    // While the handle moves the anchor follows year by year; letting go selects the year reached.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // This relies on the slider's default tracking, which emits valueChanged during a drag and
        // not only at its end.
        m_model.scrubToYear(value);
        if (!m_slider->isSliderDown()) {
            m_model.finishScrub(); // keys and clicks on the groove end at once
        }
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_model.finishScrub(); });

    m_chipArea->setObjectName("timeline-year-chips");
    m_chipArea->setFrameShape(QFrame::NoFrame);
    m_chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps the size rebuild() gives it; when that is wider than the viewport, the area
    // can scroll.
    m_chipArea->setWidgetResizable(false);
    m_chipArea->setStyleSheet("QScrollArea { background: transparent; }");
    m_chipArea->viewport()->setAutoFillBackground(false);
    // Wheel events over the chips pass through the viewport, where eventFilter can turn them
    // sideways.
    m_chipArea->viewport()->installEventFilter(this);
    m_chipArea->setWidget(m_chipRow);
    m_chipRow->setAutoFillBackground(false); // setWidget turned it on
    m_chipArea->setFixedHeight(kChipVPadding * 2 + kChipThumbnail.height());
    row->addWidget(m_chipArea, 1);

    connect(&m_model, &TimelineModel::bucketsChanged, this, &LifeStrip::rebuild);
    connect(&m_model, &TimelineModel::scrubChanged, this, &LifeStrip::showScrub);
    connect(&m_model, &TimelineModel::viewStateChanged, this, [this] {
        // All chips repaint because a new anchor or hover affects two of them: the one losing its
        // tint and the one gaining it.
        for (YearChip* chip : m_chips) {
            chip->update();
        }
    });
    // The signals tell only of later changes, so the model's present state is read here.
    rebuild();
}

void LifeStrip::rebuild()
{
    const std::optional<std::string> since = lifeSinceText(m_model.store().lifeProfile());
    static_cast<UlvaraLabel*>(m_since)->setText(QString::fromStdString(since.value_or("")));
    m_since->setVisible(since.has_value());

    const std::vector<int>& years = m_model.years();
    m_slider->setVisible(years.size() >= 2);
    if (!years.empty()) {
        // setRange can clamp the current value and emit valueChanged, which would scrub the model.
        // The range takes the first and last year, so years must be in ascending order.
        const QSignalBlocker quiet(m_slider);
        m_slider->setRange(years.front(), years.back());
    }
    // Runs after the range is set, since setValue clamps to it.
    showScrub();

    // Chips go at the next turn: the change may come from a click on one of them.
    while (m_chips.size() > years.size()) {
        m_chips.back()->hide();
        m_chips.back()->deleteLater();
        m_chips.pop_back();
    }
    while (m_chips.size() < years.size()) {
        m_chips.push_back(new YearChip(m_model, m_chipRow));
    }
    const auto& yearPhotos = m_model.yearPhotos();
    int x = 0;
    for (std::size_t i = 0; i < years.size(); ++i) {
        // A year may have no entry or an empty list; either way the chip gets no photo.
        const auto photos = yearPhotos.find(years[i]);
        const PhotoAsset* first = photos != yearPhotos.end() && !photos->second.empty()
                                      ? &m_model.photo(photos->second.front())
                                      : nullptr;
        YearChip* chip = m_chips[i];
        chip->setYear(years[i], first);
        chip->move(x, 0);
        // A child added to a parent already on screen stays hidden until it is shown.
        chip->show();
        x += chip->width() + kChipSpacing;
    }
    // The last chip has no gap after it: widths 72 and 39 leave x at 84, then 135, and the row is
    // 123 wide. Without chips, max gives 0 instead of -12.
    m_chipRow->resize(std::max(0, x - kChipSpacing), kChipVPadding * 2 + kChipThumbnail.height());
}

void LifeStrip::showScrub()
{
    // While the user holds the handle, the slider leads and the model follows; setting the value
    // then would pull the handle from under the pointer.
    if (!m_slider->isSliderDown()) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(static_cast<int>(m_model.scrub()));
    }
}

void LifeStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::surface.resolve(this, 0.5));
    painter.fillRect(QRect(0, 0, width(), 1), UlvaraPalette::hairline(this));
}

bool LifeStrip::eventFilter(QObject* watched, QEvent* event)
{
    // The chips scroll sideways under a plain mouse wheel too.
    if (watched == m_chipArea->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Only a purely vertical turn is redirected; an event with a sideways part goes on to the
        // scroll area.
        if (delta.x() == 0 && delta.y() != 0) {
            QScrollBar* bar = m_chipArea->horizontalScrollBar();
            // A turn towards the user is negative, so it moves right: 300 - (-120) = 420. setValue
            // stops at both ends.
            bar->setValue(bar->value() - delta.y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ulv

#include "moc_LifeStrip.cpp"
