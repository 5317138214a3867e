/*
 * Mirrors the store's organisation state in a layer above its parent widget. The store's change
 * signals lead to refresh(), which folds four store flags into one OverlayState and pushes that
 * into the card's widgets, so a refresh may run at any time and as often as needed. The stop
 * button goes the other way, straight to the store. The layer sits in no layout: refresh() sizes
 * it when it appears, and the event filter keeps it on the parent's size after that.
 */
#include "app/OrganizationOverlay.h"

#include "design/Shapes.h"
#include "design/SurfacePanel.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraProgressBar.h"
#include "design/UlvaraSpinner.h"
#include "store/PhotoStore.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv::app {

using namespace ulv::design;

namespace {

constexpr double kCardRadius = 20;

} // namespace

OrganizationOverlay::OrganizationOverlay(PhotoStore& store, QWidget* parent)
    : QWidget(parent), m_store(store),
      m_card(new SurfacePanel(kCardRadius, this, SurfacePanel::Edge::hairline))
{
    setObjectName(QStringLiteral("organization-overlay"));
    // Clicks anywhere in the window land here and go no further.
    setAttribute(Qt::WA_NoMousePropagation);
    // Lets setFocus() in refresh() take the keyboard away from the widgets below, which would
    // otherwise keep receiving keys under the layer.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(35, 35, 35, 35);
    column->setSpacing(15);
    // The card follows the size hint of its visible children, so a hidden bar, spinner or stop
    // button leaves no gap.
    column->setSizeConstraint(QLayout::SetFixedSize);
    m_title = new UlvaraLabel(QString(), uiFont(24, QFont::Medium));
    m_title->setObjectName(QStringLiteral("overlay-title"));
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_bar = new UlvaraProgressBar(270);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    m_spinner = new UlvaraSpinner(28);
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_caption = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted);
    m_caption->setObjectName(QStringLiteral("overlay-caption"));
    column->addWidget(m_caption, 0, Qt::AlignHCenter);
    m_stop = new UlvaraButton(QStringLiteral("Detener y recuperar"), {false, false});
    m_stop->setObjectName(QStringLiteral("overlay-stop"));
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_store.stopOrganization(); });
    column->addWidget(m_stop, 0, Qt::AlignHCenter);

    for (const auto signal :
         {&PhotoStore::organizingChanged, &PhotoStore::closingChanged,
          &PhotoStore::cancellationRequestedChanged, &PhotoStore::organizationProgressChanged}) {
        connect(&store, signal, this, &OrganizationOverlay::refresh);
    }
    // The store starts its worker only after it announced the organisation: the stop control,
    // which needs the worker, is looked at again once that call has returned.
    connect(&store, &PhotoStore::organizingChanged, this, &OrganizationOverlay::refresh,
            Qt::QueuedConnection);
    // The parent must not be null: it is used here and again for the geometry. The first refresh
    // also hides the layer when there is nothing to show, since a new child would otherwise appear
    // together with its parent.
    parent->installEventFilter(this);
    refresh();
}

double OrganizationOverlay::progress() const
{
    return m_bar->value();
}

void OrganizationOverlay::refresh()
{
    m_current = overlayState(m_store.organizing(), m_store.closing(), m_store.cancellationRequested(),
                             m_store.hasOrganizationWorker());
    m_title->setText(QString::fromStdString(m_current.title));
    m_caption->setText(QString::fromStdString(m_current.caption));
    m_bar->setValue(m_store.organizationProgress());
    m_bar->setVisible(!m_current.spinner);
    m_spinner->setVisible(m_current.spinner);
    m_stop->setVisible(m_current.stopShown);
    m_stop->setEnabled(m_current.stopEnabled);
    // isHidden() tells whether this widget itself was hidden, whereas isVisible() would also be
    // false while just the parent is off screen. Later refreshes of a layer already up skip this
    // branch and so leave the focus alone.
    if (m_current.shown && isHidden()) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
        setFocus();
    } else if (!m_current.shown && !isHidden()) {
        hide();
    }
    m_card->adjustSize();
    // Centres the card after its size is settled: a card 340 wide in a layer 1000 wide starts at x
    // = 330.
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

bool OrganizationOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The parent already has its new size when this event arrives. The event is passed on, so the
    // parent still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void OrganizationOverlay::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // 0.12 of 255 is 30.6, rounded to 31. The card is a child and paints later, so it is not
    // dimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, 31)); // black at 0.12
}

} // namespace ulv::app
