/*
 * Builds the screen as a vertical splitter, with the timeline pane above the inbox pane, and
 * registers its factory. The header and the two strips work on one model, which is made before
 * them. The inbox pane and the Moment form come from the registry, which may be null or lack
 * either entry. The divider gets provisional sizes in the constructor and its real place at the
 * first resize with a height; after that the code leaves it alone.
 */
#include "timeline/views/TimelineScreen.h"

#include "design/SheetFrame.h"
#include "design/UlvaraPalette.h"
#include "screens/ScreenRegistry.h"
#include "store/PhotoStore.h"
#include "timeline/TimelineModel.h"
#include "timeline/views/LifeStrip.h"
#include "timeline/views/PeriodStrip.h"
#include "timeline/views/TimelineHeader.h"

#include <QEvent>
#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>

namespace ulv {
namespace {

// The two minimums and the 11 pixel handle need a split at least 606 high; both ideal heights fit
// from 781.
constexpr int kTimelineMinimumHeight = 350;
constexpr int kTimelineIdealHeight = 425;
constexpr int kInboxMinimumHeight = 245;
constexpr int kInboxIdealHeight = 345;

// The divider: a hairline across, with a grip in its middle so it reads as something to drag.
class DividerHandle : public QSplitterHandle
{
public:
    DividerHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent)
    {
        setObjectName("timeline-divider");
        // Repaints on enter and leave, which is what makes the grip change colour with
        // underMouse().
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("Arrastra para repartir el espacio entre la línea de tiempo y el buzón"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int middle = height() / 2;
        painter.fillRect(QRect(0, middle, width(), 1), design::UlvaraPalette::hairline(this));
        const QColor grip = underMouse() ? design::UlvaraPalette::accent.resolve(this, 0.8)
                                         : design::UlvaraPalette::inkMuted.resolve(this, 0.45);
        // The half pixel centres the grip on the hairline's row: at a height of 11 the line fills
        // row 5 and the grip runs from 3 to 8, both centred on 5.5.
        const QRectF pill(width() / 2.0 - kGripWidth / 2.0, middle - kGripHeight / 2.0 + 0.5, kGripWidth,
                          kGripHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(grip);
        painter.drawRoundedRect(pill, kGripHeight / 2.0, kGripHeight / 2.0);
    }

private:
    static constexpr double kGripWidth = 44;
    static constexpr double kGripHeight = 5;
};

class Divided : public QSplitter
{
public:
    Divided(QWidget* parent) : QSplitter(Qt::Vertical, parent) { setHandleWidth(11); }

protected:
    // QSplitter calls this when it needs a handle for an added widget, so the panes get this
    // divider without further setup.
    QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this); }
};

} // namespace

QWidget* makeTimelineScreen(const screens::ScreenContext& context, QWidget* parent)
{
    // The screen keeps the pointers to the features and the registry, so both must outlive it.
    return new TimelineScreen(context.store, parent, &context.features, context.screens);
}

void registerTimelineScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::timeline, &makeTimelineScreen);
}

TimelineScreen::TimelineScreen(PhotoStore& store, QWidget* parent, FeatureLibrary* features,
                               const screens::ScreenRegistry* screens)
    : QWidget(parent), m_model(new TimelineModel(store, this)), m_features(features), m_screens(screens),
      m_split(new Divided(this))
{
    setObjectName("timeline-screen");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    auto* pane = new QWidget(m_split);
    pane->setObjectName("timeline-pane");
    pane->setMinimumHeight(kTimelineMinimumHeight);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new TimelineHeader(*m_model, pane);
    m_strip = new PeriodStrip(*m_model, pane);
    m_lifeStrip = new LifeStrip(*m_model, pane);
    column->addWidget(m_header);
    column->addWidget(m_strip, 1);
    column->addWidget(m_lifeStrip);
    m_split->addWidget(pane);

    // Two things can be absent: the registry, and the factory in its inbox entry. Either way an
    // empty widget takes the second place, so the split still has two panes.
    const screens::PaneFactory* inbox = m_screens ? &m_screens->pane(screens::PaneKind::inbox) : nullptr;
    m_inboxPane = inbox && *inbox ? (*inbox)(store, features, m_split) : new QWidget(m_split);
    m_inboxPane->setMinimumHeight(kInboxMinimumHeight);
    m_split->addWidget(m_inboxPane);
    m_split->setChildrenCollapsible(false);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({kTimelineIdealHeight, kInboxIdealHeight});
    // The final height is unknown here, so the divider is placed from eventFilter().
    m_split->installEventFilter(this);

    // openMomentForm() uses m_screens without testing it, so the action must stay unavailable when
    // there is no registry.
    const bool hasMomentForm = m_screens && m_screens->sheet(screens::SheetKind::storyForm);
    m_header->setMomentAction([this] { openMomentForm(); }, hasMomentForm);
}

TimelineScreen::~TimelineScreen() = default;

bool TimelineScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_split && event->type() == QEvent::Resize && !m_dividerPlaced && m_split->height() > 0) {
        // Set once and never cleared, so later resizes keep the division the user chose.
        m_dividerPlaced = true;
        // The first split gives each pane its ideal height and the inbox, with the photos, all the
        // room beyond both; room short of both is taken from the timeline, down to its minimum. The
        // divider starts above the timeline's minimum where the room allows, so it can be dragged
        // either way: the minimums (the period cards whole, the inbox's bars) are its limits.
        const int room = m_split->height() - m_split->handleWidth();
        // A room of 800 gives 455, cut to 425, and the inbox gets 375. A room of 700 gives 355 and
        // 345. A room of 620 gives 275, raised to 350, and the inbox gets 270.
        const int timeline =
            std::clamp(room - kInboxIdealHeight, kTimelineMinimumHeight, kTimelineIdealHeight);
        m_split->setSizes({timeline, std::max(kInboxMinimumHeight, room - timeline)});
    }
    // The resize is passed on, so the splitter still lays out its panes for the new height.
    return QWidget::eventFilter(watched, event);
}

void TimelineScreen::openMomentForm()
{
    const screens::SheetFiller& filler = m_screens->sheet(screens::SheetKind::storyForm);
    if (!filler) {
        return;
    }
    auto* form = new design::SheetFrame(this, screens::sheetWidth(screens::SheetKind::storyForm));
    // The dates are read from the model at each opening, so the form starts from the marks as they
    // are now.
    const screens::SheetContext context{
        m_model->store(), m_features, nullptr, StoryKind::moment, {}, nullptr, m_model->momentFormDates()};
    filler(context, *form);
    // Without this, each closed form would stay as a child of the screen until the screen itself
    // is deleted.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
}

} // namespace ulv
