/*
 * Builds the signed-in window's widget tree and wires it to one RootViewState, which the toolbar
 * and the sheets receive as well. The toolbar, job bar, sidebar with detail area, and footer share
 * a layout; the backdrop and the overlay lie outside it, below and above. After construction the
 * view itself reacts only to sidebar, focus, dark mode and size changes.
 */
#include "app/RootView.h"

#include "app/DetailRouter.h"
#include "app/OrganizationOverlay.h"
#include "app/RootSheets.h"
#include "app/RootViewState.h"
#include "app/ShellModels.h"
#include "app/Sidebar.h"
#include "app/StatusBars.h"
#include "app/Toolbar.h"
#include "design/UlvaraBackdrop.h"
#include "design/UlvaraGlass.h"
#include "design/UlvaraPalette.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ulv::app {

using namespace ulv::design;

RootView::RootView(PhotoStore& store, FeatureLibrary& features, UlvaraIdentity* identity,
                   const ScreenRegistry& screens, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), m_store(store), m_state(new RootViewState(this)), m_backdrop(new UlvaraBackdrop(this))
{
    setObjectName(QStringLiteral("root"));
    setMinimumSize(1000, 720);
    applyAppearance(this, Appearance::light);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new Toolbar(store, *m_state, identity);
    m_toolbar->setFixedHeight(54);
    column->addWidget(m_toolbar);

    m_imageJobBar = new ImageJobBar(store);
    column->addWidget(m_imageJobBar);

    auto* split = new QHBoxLayout;
    split->setContentsMargins(12, 0, 12, 6);
    split->setSpacing(12);
    m_sidebarColumn = new UlvaraGlass(23);
    m_sidebarColumn->setObjectName(QStringLiteral("sidebar-column"));
    m_sidebarColumn->setFixedWidth(208);
    auto* sidebarBox = new QVBoxLayout(m_sidebarColumn);
    sidebarBox->setContentsMargins(5, 0, 5, 0);
    m_sidebar = new Sidebar(store);
    sidebarBox->addWidget(m_sidebar);
    split->addWidget(m_sidebarColumn);
    m_router = new DetailRouter(store, features, identity, screens);
    split->addWidget(m_router, 1);
    // The stretch gives this row all the height the bars and the footer leave.
    column->addLayout(split, 1);

    m_footer = new Footer(store);
    column->addWidget(m_footer);

    connect(m_state, &RootViewState::sidebarChanged, this, &RootView::refreshSidebarColumn);
    connect(&store, &PhotoStore::focusedIDChanged, this, &RootView::refreshSidebarColumn);
    connect(m_state, &RootViewState::darkModeChanged, this, [this] {
        // The whole window follows, its menus and alerts included.
        const Appearance appearance = m_state->darkMode() ? Appearance::dark : Appearance::light;
        applyAppearance(this, appearance);
        // The top-level window is looked up at each change, since this view may be placed in one
        // after construction. Without a parent the view is its own window and is already done.
        if (window() != this) {
            applyAppearance(window(), appearance);
        }
        m_toolbar->refresh();
    });
    refreshSidebarColumn();
    // The backdrop is a sibling of the other widgets, so it must lie at the bottom or it would
    // cover them.
    m_backdrop->lower();

    // Built last: the overlay is stacked over its earlier siblings, and the sheets need the state
    // object.
    m_overlay = new OrganizationOverlay(store, this);
    m_sheets = new RootSheets(store, features, identity, *m_state, screens, alerts, this);
}

QWidget* RootView::sidebarColumn() const
{
    return m_sidebarColumn;
}

void RootView::refreshSidebarColumn()
{
    // Depends on two values, the sidebar switch and whether a photo is focused, so both signals
    // lead here.
    m_sidebarColumn->setVisible(sidebarShown(m_state->sidebar(), m_store.focusedID().has_value()));
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the backdrop, so it is resized by hand.
    m_backdrop->setGeometry(rect());
}

} // namespace ulv::app
