/*
 * Builds the bar that names the shown moment in time and steers the timeline: a title with
 * breadcrumbs, one badge at most, two popover buttons, the scale control and the range controls.
 * Clicks go out to TimelineModel, or to the callback given for the Moment button. Changes come
 * back as signals of the model and its store, and TimelineHeader::refresh then rewrites the
 * widgets from their current values. ScaleControl connects to no model signal itself and relies on
 * that refresh. The rows have to be built before signals are connected and the first refresh runs,
 * since both use the widgets the rows create.
 */
#include "timeline/views/TimelineHeader.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraBadge.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraPalette.h"
#include "timeline/TimelineModel.h"
#include "timeline/TimelineTexts.h"
#include "timeline/views/TimelinePopovers.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace ulv {

using namespace design;

namespace {

// Side of the icon buttons and height of the scale buttons. The scale buttons paint a pill of only
// kScaleButtonHeight inside it, so they take clicks over a taller area than they show.
constexpr int kControlSide = 44;
constexpr int kScaleButtonHeight = 30;
constexpr int kScaleButtonMinimumWidth = 50;
constexpr double kTitleSize = 25;

// The title on one line: 25 pixels, shrinking down to 0.8 of that before it is cut.
class FittingTitle : public QWidget
{
public:
    explicit FittingTitle(QWidget* parent) : QWidget(parent)
    {
        // Ignored in width, so a long title never widens the header: the widget takes what the
        // layout leaves and paintEvent fits the text into it. The height is measured at full size,
        // so the row keeps its height when the text shrinks.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(titleFont(1.0)).height())));
    }

    void setText(const QString& title)
    {
        m_text = title;
        setAccessibleName(title);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont drawn = titleFont(1.0);
        const double fullWidth = QFontMetricsF(drawn).horizontalAdvance(m_text);
        if (fullWidth > width()) {
            // With 300 pixels for a title 350 wide the factor is 0.857 and the font about 21.4
            // pixels. With a title 500 wide, 0.6 is raised to 0.8 (20 pixels), the text is still
            // too wide, and elidedText cuts it below. An empty title has no width and never
            // reaches this division.
            drawn = titleFont(std::max(0.8, width() / fullWidth));
        }
        const QFontMetricsF metrics(drawn);
        painter.setFont(drawn);
        painter.setPen(UlvaraPalette::ink.resolve(this));
        painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    static QFont titleFont(double factor)
    {
        // The -0.6 is scaled with the size, so a shrunken title keeps its proportions.
        return uiFont(kTitleSize * factor, QFont::DemiBold, -0.6 * factor);
    }

    QString m_text;
};

// An icon button 44 pixels square; dimmed while disabled.
DrawnButton* iconButton(const char* symbol, const QString& help, QWidget* parent)
{
    // The painting lambda keeps the bare symbol pointer, not a copy of its text, so the string
    // must outlive the button. The callers here pass literals.
    auto* button = new DrawnButton(
        [symbol](QPainter& painter, const DrawnButton& self) {
            const QColor ink = UlvaraPalette::ink.resolve(&self, self.isEnabled() ? 1.0 : 0.3);
            drawSymbol(painter, symbol, QRectF(self.rect()), 16, ink);
        },
        QSize(kControlSide, kControlSide), parent);
    // The button shows only a symbol, so the help text is also the name a screen reader gets.
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// Lays the scale control and the range controls out in one row when they fit, else stacked with
// the range controls right-aligned under the scale control.
class ControlsRow : public QWidget
{
public:
    ControlsRow(QWidget* scale, QWidget* range, QWidget* parent)
        : QWidget(parent), m_scale(scale), m_range(range)
    {
        // Takes both controls over from their earlier parent: their geometry is set in this row's
        // coordinates, and they are destroyed with it.
        scale->setParent(this);
        range->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool stacked() const { return stackedAt(width()); }
    bool hasHeightForWidth() const override { return true; }
    // Tells the layout above how much height a given width costs. With hints of 400x44 and 150x30,
    // a width of 568 or more gives one row 44 high; at 567 the controls stack and need 44 + 8 + 30
    // = 82.
    int heightForWidth(int width) const override
    {
        const QSize scale = m_scale->sizeHint();
        const QSize range = m_range->sizeHint();
        return stackedAt(width) ? scale.height() + kStackSpacing + range.height()
                                : std::max(scale.height(), range.height());
    }
    // The preferred size is that of the single row; stacking is only for when the width falls
    // short of it.
    QSize sizeHint() const override
    {
        const QSize scale = m_scale->sizeHint();
        const QSize range = m_range->sizeHint();
        return {scale.width() + kRowSpacing + range.width(), std::max(scale.height(), range.height())};
    }
    QSize minimumSizeHint() const override
    {
        // The narrowest usable width is that of the wider control, as they can stack. Width 0
        // always counts as stacked, so heightForWidth(0) yields the stacked height.
        return {std::max(m_scale->sizeHint().width(), m_range->sizeHint().width()), heightForWidth(0)};
    }

protected:
    // The two controls are in no layout: this is where they are placed, at their size hints, with
    // the range controls against the right edge in both arrangements.
    void resizeEvent(QResizeEvent*) override
    {
        const QSize scale = m_scale->sizeHint();
        const QSize range = m_range->sizeHint();
        if (stackedAt(width())) {
            m_scale->setGeometry(0, 0, scale.width(), scale.height());
            m_range->setGeometry(width() - range.width(), scale.height() + kStackSpacing, range.width(),
                                 range.height());
        } else {
            const int rowHeight = std::max(scale.height(), range.height());
            // Centres the lower control on the taller one: for heights 44 and 30 the second starts
            // at y = 7.
            m_scale->setGeometry(0, (rowHeight - scale.height()) / 2, scale.width(), scale.height());
            m_range->setGeometry(width() - range.width(), (rowHeight - range.height()) / 2, range.width(),
                                 range.height());
        }
    }

private:
    static constexpr int kRowSpacing = 10 + 8; // the row's spacing and the spacer's minimum
    static constexpr int kStackSpacing = 8;

    // The one test behind heightForWidth, resizeEvent and stacked. They must share it, or the
    // height reserved could be for one arrangement and the placement for the other.
    bool stackedAt(int width) const
    {
        return width < m_scale->sizeHint().width() + kRowSpacing + m_range->sizeHint().width();
    }

    QWidget* m_scale;
    QWidget* m_range;
};

} // namespace

// ---- Scale control --------------------------------------------------------------------------

ScaleControl::ScaleControl(TimelineModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName("timeline-scale-control");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(3);
    m_zoomOut = iconButton("minus.magnifyingglass", "Alejar escala", this);
    m_zoomOut->setObjectName("timeline-zoom-out");
    connect(m_zoomOut, &QAbstractButton::clicked, this, [this] { m_model.zoomOut(); });
    layout->addWidget(m_zoomOut);

    auto* picker = new QWidget(this);
    picker->setAccessibleName("Escala temporal");
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    for (const TimeScale scale : kAllTimeScales) {
        const QString name = qtext(std::string(title(scale)));
        // The lambda asks the model for the scale each time it paints, so the button stores no
        // selected state and a change of scale needs only an update().
        auto* button = new DrawnButton(
            [this, scale, name](QPainter& painter, const DrawnButton& self) {
                const bool current = m_model.scale() == scale;
                // Takes (44 - 30) / 2 = 7 pixels off the top and the bottom, leaving a pill 30
                // high in the middle of the button.
                const QRectF pill(QRectF(self.rect())
                                      .adjusted(0, (kControlSide - kScaleButtonHeight) / 2.0, 0,
                                                -(kControlSide - kScaleButtonHeight) / 2.0));
                if (current) {
                    fillRoundedRect(painter, pill, 9, UlvaraPalette::accent.resolve(&self));
                }
                painter.setFont(uiFont(11, current ? QFont::DemiBold : QFont::Medium));
                painter.setPen(current ? QColor(Qt::white) : UlvaraPalette::ink.resolve(&self));
                painter.drawText(pill, Qt::AlignCenter, name);
            },
            QSize(), picker);
        // Measured in DemiBold, the weight of the current scale, so a name has room when selected
        // and the buttons do not shift as the selection moves. A name 52.3 wide gives 53 + 6 = 59;
        // one 30 wide gives 36 and is raised to 50.
        const int width =
            static_cast<int>(std::ceil(QFontMetricsF(uiFont(11, QFont::DemiBold)).horizontalAdvance(name))) +
            6;
        button->setSizeHint(QSize(std::max(kScaleButtonMinimumWidth, width), kControlSide));
        button->setObjectName(qtext(scaleIdentifier(scale)));
        button->setAccessibleName(name);
        button->setToolTip(qtext(scaleHelpText(scale)));
        connect(button, &QAbstractButton::clicked, this, [this, scale] { m_model.setScale(scale); });
        pickerLayout->addWidget(button);
        // Stored under the raw value of the scale, the same index refresh uses, so raw values must
        // stay within the bounds of m_scales.
        m_scales[static_cast<std::size_t>(rawValue(scale))] = button;
    }
    layout->addWidget(picker);

    m_zoomIn = iconButton("plus.magnifyingglass", "Acercar escala", this);
    m_zoomIn->setObjectName("timeline-zoom-in");
    connect(m_zoomIn, &QAbstractButton::clicked, this, [this] { m_model.zoomIn(); });
    layout->addWidget(m_zoomIn);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last because refresh uses both zoom buttons and the entry of m_scales for each scale.
    refresh();
}

void ScaleControl::refresh()
{
    const TimeScale scale = m_model.scale();
    // Years is the coarsest scale and minutes the finest, so the button that would go past the end
    // is disabled.
    m_zoomOut->setEnabled(scale != TimeScale::years);
    m_zoomIn->setEnabled(scale != TimeScale::minutes);
    for (const TimeScale each : kAllTimeScales) {
        DrawnButton* button = m_scales[static_cast<std::size_t>(rawValue(each))];
        // The current scale is otherwise shown only by painting, which a screen reader cannot see.
        // The update() repaints both the pill that was left and the new one.
        button->setAccessibleDescription(each == scale ? "Seleccionado" : "");
        button->update();
    }
}

void ScaleControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    fillRoundedRect(painter, area, 13, UlvaraPalette::surface.resolve(this, 0.55));
    strokeRoundedRectInside(painter, area, 13, withOpacity(UlvaraPalette::hairline(this), 0.65), 0.7);
}

// ---- Header -----------------------------------------------------------------------------------

TimelineHeader::TimelineHeader(TimelineModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_rangeBadge(new UlvaraBadge({}, std::nullopt, true, this)),
      m_ageBadge(new UlvaraBadge({}, std::string("person"), true, this)),
      m_helpButton(new UlvaraButton({}, UlvaraButtonStyle{false, true}, this)),
      m_goToDateButton(new UlvaraButton({}, UlvaraButtonStyle{false, true}, this)),
      m_scaleControl(new ScaleControl(model, this)),
      m_momentButton(new UlvaraButton("Momento", UlvaraButtonStyle{}, this))
{
    setObjectName("timeline-header");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 16, 22, 10);
    column->setSpacing(11);
    buildTitleRow(column);
    buildControlsRow(column);
    connectSignals();
    refresh();
}

void TimelineHeader::buildTitleRow(QVBoxLayout* column)
{
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(6);
    auto* title = new FittingTitle(this);
    title->setObjectName("timeline-title");
    // Must remain a FittingTitle: refresh casts it back without a check.
    m_titleLabel = title;
    titleColumn->addWidget(title);
    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(5);
    // A chevron goes before each crumb but the first. The crumbs have neither text nor a size of
    // their own yet; refresh gives them both.
    for (std::size_t i = 0; i < m_crumbs.size(); ++i) {
        if (i > 0) {
            auto* separator = new QLabel(this);
            separator->setPixmap(symbolPixmap("chevron.right", 9, UlvaraPalette::inkMuted.resolve(this)));
            crumbs->addWidget(separator);
        }
        auto* crumb = new DrawnButton(
            [](QPainter& painter, const DrawnButton& self) {
                painter.setFont(uiFont(10, QFont::Medium));
                painter.setPen(UlvaraPalette::inkMuted.resolve(&self, self.underMouse() ? 0.7 : 1.0));
                painter.drawText(QRectF(self.rect()), Qt::AlignCenter, self.text());
            },
            QSize(), this);
        crumb->setObjectName(QString("timeline-breadcrumb-%1").arg(i));
        crumbs->addWidget(crumb);
        m_crumbs[i] = crumb;
    }
    crumbs->addStretch(1);
    titleColumn->addLayout(crumbs);
    // The stretch gives the title column the width that the badges and buttons leave over, which
    // is the width the title then fits itself to.
    titleRow->addLayout(titleColumn, 1);
    titleRow->addSpacing(8);
    m_rangeBadge->setObjectName("timeline-range-badge");
    m_ageBadge->setObjectName("timeline-age-badge");
    titleRow->addWidget(m_rangeBadge);
    titleRow->addWidget(m_ageBadge);

    m_helpButton->setObjectName("timeline-help");
    m_helpButton->setSymbol(std::string("hand.draw"), 14);
    m_helpButton->setToolTip("Cómo navegar en Tiempo");
    m_helpButton->setAccessibleName("Cómo navegar en Tiempo");
    titleRow->addWidget(m_helpButton);
    m_goToDateButton->setObjectName("timeline-go-to-date-button");
    m_goToDateButton->setSymbol(std::string("calendar"), 14);
    m_goToDateButton->setToolTip("Ir a una fecha");
    m_goToDateButton->setAccessibleName("Ir a una fecha");
    titleRow->addWidget(m_goToDateButton);
    column->addLayout(titleRow);
}

// The scale control and the range controls.
void TimelineHeader::buildControlsRow(QVBoxLayout* column)
{
    auto* range = new QWidget(this);
    auto* rangeLayout = new QHBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(7);
    m_rangeToggle = new DrawnButton(
        [](QPainter& painter, const DrawnButton& self) {
            const QRectF area = QRectF(self.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const bool on = self.isChecked();
            if (on) {
                fillRoundedRect(painter, area, 9, UlvaraPalette::accent.resolve(&self));
            } else {
                fillRoundedRect(painter, area, 9, UlvaraPalette::surface.resolve(&self, 0.7));
                strokeRoundedRectInside(painter, area, 9, withOpacity(UlvaraPalette::hairline(&self), 0.9),
                                        0.7);
            }
            const QColor ink = on ? QColor(Qt::white) : UlvaraPalette::ink.resolve(&self);
            const QFont font = uiFont(11, QFont::Medium);
            const double textWidth = QFontMetricsF(font).horizontalAdvance(self.text());
            // Centres symbol, gap and text as one group. With the centre at 40 and text 34 wide
            // the group is 12 + 5 + 34 = 51, so the symbol starts at 14.5 and the text 17 further
            // on, at 31.5.
            const double left = area.center().x() - (12 + 5 + textWidth) / 2;
            drawSymbol(painter, "selection.pin.in.out", QRectF(left, area.top(), 12, area.height()), 12, ink);
            painter.setFont(font);
            painter.setPen(ink);
            painter.drawText(QRectF(left + 17, area.top(), textWidth + 1, area.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, self.text());
        },
        QSize(), range);
    m_rangeToggle->setText("Rango");
    m_rangeToggle->setCheckable(true);
    m_rangeToggle->setObjectName("timeline-range-toggle");
    m_rangeToggle->setToolTip("Seleccionar rango");
    // Text width plus 17 for symbol and gap, plus 24, which leaves 12 on each side. These numbers
    // go with those in the painting lambda above and must change with them.
    m_rangeToggle->setSizeHint(QSize(
        static_cast<int>(std::ceil(QFontMetricsF(uiFont(11, QFont::Medium)).horizontalAdvance("Rango"))) +
            17 + 24,
        30));
    rangeLayout->addWidget(m_rangeToggle);
    m_momentButton->setObjectName("timeline-moment-button");
    m_momentButton->setSymbol(std::string("plus"), 12);
    m_momentButton->setToolTip("Crear Momento");
    rangeLayout->addWidget(m_momentButton);
    m_controlsRow = new ControlsRow(m_scaleControl, range, this);
    column->addWidget(m_controlsRow);
}

void TimelineHeader::connectSignals()
{
    for (std::size_t i = 0; i < m_crumbs.size(); ++i) {
        connect(m_crumbs[i], &QAbstractButton::clicked, this, [this, i] {
            // The crumbs are worked out again at the click, so the target follows the anchor of
            // that moment and not the one at construction. The index is shared, so m_crumbs and
            // the result of breadcrumbs() must have the same length and order.
            const Breadcrumb target = breadcrumbs(m_model.store().timeAnchor())[i];
            m_model.selectPeriod(target.precision, target.scale);
        });
    }
    connect(m_rangeToggle, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.setChoosingRange(on); });
    connect(m_momentButton, &QAbstractButton::clicked, this, [this] {
        // The button can be clicked before an action has been set, and calling an empty
        // std::function would throw.
        if (m_momentAction) {
            m_momentAction();
        }
    });
    // Popovers: each button opens its own and closes it when pressed again.
    connect(m_helpButton, &QAbstractButton::clicked, this, [this] {
        // Created at the first click, then kept and reused; the header owns it as its parent.
        if (m_navigationHelp == nullptr) {
            m_navigationHelp = new NavigationHelpPopover(this);
            // Without this attribute Qt may replay the press that closes a popup to the widget
            // under the pointer. On this button that would open the popover again at once.
            m_navigationHelp->setAttribute(Qt::WA_NoMouseReplay);
        }
        m_navigationHelp->showBelow(m_helpButton);
    });
    connect(m_goToDateButton, &QAbstractButton::clicked, this, [this] {
        if (m_goToDate == nullptr) {
            m_goToDate = new GoToDatePopover(m_model, this);
            m_goToDate->setAttribute(Qt::WA_NoMouseReplay);
        }
        m_goToDate->showBelow(m_goToDateButton);
    });

    // Both signals need the same signature, or this list has no common type. One user action may
    // set off several refreshes, which is harmless as long as refresh only reads the model.
    for (const auto signal : {&TimelineModel::bucketsChanged, &TimelineModel::viewStateChanged}) {
        connect(&m_model, signal, this, &TimelineHeader::refresh);
    }
    // The anchor belongs to the store, which announces its changes itself.
    connect(&m_model.store(), &PhotoStore::timeAnchorChanged, this, &TimelineHeader::refresh);
}

// The action and the enabled state are independent: an empty action with available true leaves a
// button that does nothing when clicked.
void TimelineHeader::setMomentAction(std::function<void()> action, bool available)
{
    m_momentAction = std::move(action);
    m_momentButton->setEnabled(available);
}

UlvaraBadge* TimelineHeader::visibleBadge() const
{
    // isVisibleTo asks whether the badge would show if the header did, so the answer also holds
    // before the header is on screen, where isVisible would be false.
    if (m_rangeBadge->isVisibleTo(this)) {
        return m_rangeBadge;
    }
    return m_ageBadge->isVisibleTo(this) ? m_ageBadge : nullptr;
}

bool TimelineHeader::controlsStacked() const
{
    // The cast is valid because buildControlsRow stores a ControlsRow here. The answer is for the
    // row's present width.
    return static_cast<const ControlsRow*>(m_controlsRow)->stacked();
}

// Recomputes the whole header from the model and the store instead of tracking what changed, so it
// can run at any time and any number of times.
void TimelineHeader::refresh()
{
    const Date anchor = m_model.store().timeAnchor();
    m_title = qtext(headerTitle(m_model.scale(), anchor));
    static_cast<FittingTitle*>(m_titleLabel)->setText(m_title);

    const std::array<Breadcrumb, 4> crumbs = breadcrumbs(anchor);
    const QFont crumbFont = uiFont(10, QFont::Medium);
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const QString crumb = qtext(crumbs[i].text);
        m_crumbs[i]->setText(crumb);
        // Sized to its text, rounded up, with 2 pixels to spare: a crumb 40.2 wide gets 43.
        m_crumbs[i]->setSizeHint(
            QSize(static_cast<int>(std::ceil(QFontMetricsF(crumbFont).horizontalAdvance(crumb))) + 2, 18));
    }

    const std::optional<HeaderBadge> badge =
        headerBadge(m_model.selectedRange(), m_model.store().lifeProfile(), anchor);
    // The person icon decides which of the two badges carries the text, so they never show
    // together. Without a badge both are hidden and keep their old text.
    m_rangeBadge->setVisible(badge && !badge->personIcon);
    m_ageBadge->setVisible(badge && badge->personIcon);
    if (badge) {
        (badge->personIcon ? m_ageBadge : m_rangeBadge)->setTitle(qtext(badge->text));
    }

    {
        // Setting the toggle would emit toggled, whose handler calls setChoosingRange, so the
        // model would be written to while it is announcing a change. The inner scope ends the
        // blocking right after.
        const QSignalBlocker quiet(m_rangeToggle);
        m_rangeToggle->setChecked(m_model.choosingRange());
    }
    m_rangeToggle->update();
    m_scaleControl->refresh();
}

} // namespace ulv
