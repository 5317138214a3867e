#include "timeline/views/TimelineScreen.h"

#include "app/ScreenRegistry.h"
#include "app/design/UlvaraPalette.h"
#include "store/PhotoStore.h"
#include "timeline/TimelineModel.h"
#include "timeline/views/LifeStrip.h"
#include "timeline/views/PeriodStrip.h"
#include "timeline/views/TimelineHeader.h"

#include <QDialog>
#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

namespace ulv {
namespace {

constexpr int kTimelineMinimumHeight = 350;
constexpr int kTimelineIdealHeight = 425;
constexpr int kInboxMinimumHeight = 245;
constexpr int kInboxIdealHeight = 345;

// The divider: a hairline in a band wide enough to grab.
class DividerHandle : public QSplitterHandle
{
public:
    DividerHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() / 2, width(), 1), design::UlvaraPalette::hairline(this));
    }
};

class Divided : public QSplitter
{
public:
    Divided(QWidget* parent) : QSplitter(Qt::Vertical, parent) { setHandleWidth(7); }

protected:
    QSplitterHandle* createHandle() override { return new DividerHandle(orientation(), this); }
};

} // namespace

QWidget* makeTimelineScreen(const app::ScreenContext& context, QWidget* parent)
{
    return new TimelineScreen(context.store, parent, &context.features);
}

TimelineScreen::TimelineScreen(PhotoStore& store, QWidget* parent, FeatureLibrary* features)
    : QWidget(parent), m_model(new TimelineModel(store, this)), m_split(new Divided(this))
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

    m_inboxPane = makeInboxPane(store, features, m_split);
    m_inboxPane->setMinimumHeight(kInboxMinimumHeight);
    m_split->addWidget(m_inboxPane);
    m_split->setChildrenCollapsible(false);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({kTimelineIdealHeight, kInboxIdealHeight});

    m_header->setMomentAction([this] { openMomentForm(); }, hasMomentForm());
}

TimelineScreen::~TimelineScreen() = default;

void TimelineScreen::openMomentForm()
{
    const auto [start, end] = m_model->momentFormDates();
    if (QDialog* form = makeMomentForm(m_model->store(), start, end, this)) {
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->open();
    }
}

} // namespace ulv
