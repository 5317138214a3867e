/*
 * Lays out the main window's top row and keeps it in step with the store, the window state and the
 * account. Control runs in a circle: a click or an edit calls the store or the window state, and
 * their change signals come back to refresh(), which collects inputs(), has toolbarState() derive
 * the titles and flags, and writes them to the widgets. The click handlers therefore leave the
 * row's widgets alone. The two menus stay outside that circle and are filled again each time they
 * are about to show.
 */
#include "app/Toolbar.h"

#include "account/UlvaraIdentity.h"
#include "app/RootViewState.h"
#include "design/MenuPlacement.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraGlass.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSymbol.h"
#include "design/UlvaraSymbolButton.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv::app {

using namespace ulv::design;

namespace {

// Makes a button with a symbol and no text, so `help` serves both as the tooltip and as the name
// screen readers announce. The button is made without a parent; the layout it is added to gives it
// one, and with it an owner.
UlvaraButton* iconButton(const char* objectName, const char* symbol, int side, const QString& help)
{
    auto* button = new UlvaraButton(QString(), {false, true});
    button->setObjectName(QString::fromUtf8(objectName));
    button->setSymbol(std::string(symbol), side);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

struct StoryKindItem
{
    StoryKind kind;
    const char* title;
    const char* symbol;
};

// The order here is the order of the items in the create menu. Each title follows "Nuevo " there,
// as in "Nuevo Momento".
constexpr StoryKindItem kStoryKindItems[] = {
    {StoryKind::moment, "Momento", "square.stack.3d.up"},
    {StoryKind::event, "Evento", "book.closed"},
    {StoryKind::album, "Álbum", "rectangle.stack"},
};

} // namespace

// ---- Menu buttons -------------------------------------------------------------------------------

MenuSymbolButton::MenuSymbolButton(std::string symbol, int side, QSize frame, QWidget* parent)
    : QToolButton(parent), m_symbol(std::move(symbol)), m_side(side)
{
    setFixedSize(frame);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
}

// Replaces QToolButton's own painting altogether: the base method is not called, so the style
// draws neither its frame nor its menu arrow.
void MenuSymbolButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed wins over hovered: a button held down under the mouse gets 0.95, one merely hovered
    // 0.6, and any other no fill at all.
    if (underMouse() || isDown()) {
        fillRoundedRect(painter, QRectF(rect()), 9,
                        UlvaraPalette::surface.resolve(this, isDown() ? 0.95 : 0.6));
    }
    drawSymbol(painter, m_symbol, QRectF(rect()), m_side, UlvaraPalette::ink.resolve(this));
}

// ---- Toolbar ------------------------------------------------------------------------------------

Toolbar::Toolbar(PhotoStore& store, RootViewState& state, UlvaraIdentity* identity, QWidget* parent)
    : QWidget(parent), m_store(store), m_state(state), m_identity(identity)
{
    setObjectName(QStringLiteral("toolbar"));
    // The order matters. The widget and menu pointers have no value until buildRow() sets them,
    // and connectSignals(), both menu builders and refresh() use them without a check.
    buildRow();
    connectSignals();
    rebuildAccountMenu();
    rebuildCreateMenu();
    refresh();
}

void Toolbar::buildRow()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);

    // Room for the window's close, minimise and zoom buttons.
    row->addSpacing(62 - 12);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(2);
    m_sidebarToggle =
        iconButton("toolbar-sidebar", "sidebar.left", 19, QStringLiteral("Mostrar u ocultar navegación"));
    m_back = iconButton("toolbar-back", "chevron.left", 14, QStringLiteral("Volver"));
    navigation->addWidget(m_sidebarToggle);
    navigation->addWidget(m_back);
    row->addLayout(navigation);

    auto* titleBlock = new QWidget;
    // Keeps some room for the title when the window is narrow.
    titleBlock->setMinimumWidth(100);
    auto* titleColumn = new QVBoxLayout(titleBlock);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(3);
    m_title = new UlvaraLabel(QString(), uiFont(14, QFont::DemiBold));
    m_title->setObjectName(QStringLiteral("toolbar-title"));
    m_title->setElideMode(Qt::ElideRight);
    m_subtitle = new UlvaraLabel(QString(), uiFont(10), UlvaraPalette::inkMuted);
    m_subtitle->setObjectName(QStringLiteral("toolbar-subtitle"));
    m_subtitle->setElideMode(Qt::ElideRight);
    // Equal stretches above and below hold the two lines together in the middle of the row's
    // height.
    titleColumn->addStretch();
    titleColumn->addWidget(m_title);
    titleColumn->addWidget(m_subtitle);
    titleColumn->addStretch();
    titleBlock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(titleBlock);
    // The flexible space between the title and the search (the row's spacing gives it at least 10).
    row->addStretch(1);

    auto* search = new UlvaraGlass(13);
    search->setObjectName(QStringLiteral("toolbar-search-field"));
    search->setMinimumWidth(170);
    search->setMaximumWidth(280);
    search->setFixedHeight(36);
    search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(13, 0, 13, 0);
    searchRow->setSpacing(8);
    searchRow->addWidget(new UlvaraSymbol("magnifyingglass", 14, UlvaraPalette::inkMuted, QSize(16, 16)));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("toolbar-search"));
    m_search->setPlaceholderText(QStringLiteral("Buscar en mis fotos"));
    m_search->setFont(uiFont(12));
    m_search->setFrame(false);
    searchRow->addWidget(m_search, 1);
    auto* clear = new UlvaraSymbolButton("xmark.circle.fill", 14, UlvaraPalette::inkMuted, QSize(18, 18));
    clear->setObjectName(QStringLiteral("toolbar-search-clear"));
    clear->setAccessibleName(QStringLiteral("Borrar búsqueda"));
    m_clear = clear;
    searchRow->addWidget(clear);
    // The field and the flexible space before it both have stretch 1, so they share the spare
    // width until the field reaches its maximum of 280; what is left after that goes to the space.
    row->addWidget(search, 1);

    // This button and the share button are shown or hidden together by refresh(), according to
    // showSelectionActions.
    m_addToGroup = iconButton("toolbar-add-to-group", "plus.rectangle.on.folder", 16,
                              QStringLiteral("Añadir selección a un grupo"));
    row->addWidget(m_addToGroup);
    m_share =
        iconButton("toolbar-share", "square.and.arrow.up", 16, QStringLiteral("Compartir copias y WhatsApp"));
    row->addWidget(m_share);

    auto* studio = new UlvaraButton(QStringLiteral("Estudio"), {true, false});
    studio->setObjectName(QStringLiteral("toolbar-studio"));
    studio->setSymbol(std::string("sparkles"), 13);
    studio->setToolTip(QStringLiteral("Homologar color, filtros y resolución"));
    // The primary button keeps room for its shadow; take it off the spacing beside it.
    row->addSpacing(-studio->shadowMargins().left());
    row->addWidget(studio);
    row->addSpacing(-studio->shadowMargins().right());
    m_studio = studio;

    auto* accountButton = new MenuSymbolButton("person.crop.circle", 19, QSize(30, 32));
    accountButton->setObjectName(QStringLiteral("toolbar-account-menu"));
    accountButton->setToolTip(QStringLiteral("Ulvara ID y apariencia"));
    // setMenu() does not take ownership, so the button is made the menu's parent and deletes it.
    m_accountMenu = new QMenu(accountButton);
    // A menu is a window of its own; with this attribute it still takes its font and palette from
    // its parent.
    m_accountMenu->setAttribute(Qt::WA_WindowPropagation);
    // The two menus end the row at the window's right edge: they open inside the window.
    openMenuInsideWindow(accountButton, m_accountMenu);
    accountButton->setMenu(m_accountMenu);
    row->addWidget(accountButton);

    auto* createButton = new MenuSymbolButton("plus", 16, QSize(28, 32));
    createButton->setObjectName(QStringLiteral("toolbar-create-menu"));
    createButton->setToolTip(QStringLiteral("Crear y organizar"));
    m_createMenu = new QMenu(createButton);
    m_createMenu->setAttribute(Qt::WA_WindowPropagation);
    openMenuInsideWindow(createButton, m_createMenu);
    createButton->setMenu(m_createMenu);
    row->addWidget(createButton);
}

void Toolbar::connectSignals()
{
    connect(m_sidebarToggle, &QAbstractButton::clicked, this,
            [this] { m_state.setSidebar(!m_state.sidebar()); });
    connect(m_back, &QAbstractButton::clicked, this, &Toolbar::goBack);
    // textEdited, not textChanged: it fires only for the user's own edits, so the setText() in
    // refresh() does not come back here as a new query.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_store.setQuery(text.toStdString()); });
    // Only the store's query is emptied here. The field follows when queryChanged brings
    // refresh().
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_store.setQuery(std::string()); });
    connect(m_addToGroup, &QAbstractButton::clicked, this, [this] { m_state.setAssociation(true); });
    connect(m_share, &QAbstractButton::clicked, this, [this] { m_state.setSharing(true); });
    connect(m_studio, &QAbstractButton::clicked, this, [this] { m_state.setStudio(true); });
    // refresh() does not touch the menus, so this is what brings their items up to date.
    connect(m_accountMenu, &QMenu::aboutToShow, this, &Toolbar::rebuildAccountMenu);
    connect(m_createMenu, &QMenu::aboutToShow, this, &Toolbar::rebuildCreateMenu);
    // What the row shows is read afresh on each of these signals. A new value in inputs() needs
    // its signal here too, or the row stays stale until another one fires. The braced list also
    // requires every signal to have the same signature.
    for (const auto signal :
         {&PhotoStore::selectedChanged, &PhotoStore::focusedIDChanged, &PhotoStore::storyIDChanged,
          &PhotoStore::destinationChanged, &PhotoStore::demoChanged, &PhotoStore::catalogChanged,
          &PhotoStore::queryChanged, &PhotoStore::openingLibraryChanged}) {
        connect(&m_store, signal, this, &Toolbar::refresh);
    }
    // Needed for more than the derived state: refresh() also resolves the search field's colours
    // again for the new appearance.
    connect(&m_state, &RootViewState::darkModeChanged, this, &Toolbar::refresh);
    if (m_identity != nullptr) {
        connect(m_identity, &UlvaraIdentity::accountChanged, this, &Toolbar::refresh);
    }
}

// Takes a snapshot of the store, the account and the window state, so that toolbarState() works
// from plain values. Without an identity, or with nobody signed in, the account fields keep their
// initial values.
ToolbarInputs Toolbar::inputs() const
{
    ToolbarInputs inputs;
    inputs.hasSelection = !m_store.selected().empty();
    inputs.hasFocusedID = m_store.focusedID().has_value();
    inputs.hasStoryID = m_store.storyID().has_value();
    inputs.focusedPhoto = m_store.focusedPhoto();
    inputs.currentStory = m_store.currentStory();
    inputs.destination = m_store.destination();
    inputs.demo = m_store.demo();
    inputs.libraryName = m_store.libraryName();
    if (m_identity != nullptr) {
        if (const auto& account = m_identity->account()) {
            inputs.hasAccount = true;
            inputs.accountName = account->name;
            inputs.accountUlvID = account->ulvID;
        }
    }
    inputs.darkMode = m_state.darkMode();
    return inputs;
}

// Derives the state anew and writes all of it to the row, whichever signal called. Several signals
// from one action only repeat the same result.
void Toolbar::refresh()
{
    m_current = toolbarState(inputs());
    m_back->setEnabled(m_current.canGoBack);
    m_title->setText(qtext(m_current.title));
    m_subtitle->setText(qtext(m_current.subtitle));
    m_addToGroup->setVisible(m_current.showSelectionActions);
    m_share->setVisible(m_current.showSelectionActions);
    const QString query = qtext(m_store.query());
    // setText() moves the cursor to the end and drops the undo history, so it is called only when
    // the texts differ. Someone who types "a" inside "mr" has "mar" in the field and in the query,
    // and the cursor stays after the "a".
    if (m_search->text() != query) {
        m_search->setText(query);
    }
    m_clear->setVisible(!query.isEmpty());
    // The field draws on the glass: no fill of its own, text in the window's ink.
    QPalette field = m_search->palette();
    // Only these three roles change; the others stay as the field's current palette has them.
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, UlvaraPalette::ink.resolve(this));
    field.setColor(QPalette::PlaceholderText, UlvaraPalette::inkMuted.resolve(this));
    m_search->setPalette(field);
}

// One click clears the focused photo or the story, never both; backStep() decides which when both
// are set. The store is asked at the time of the click, not m_current.
void Toolbar::goBack()
{
    switch (backStep(m_store.focusedID().has_value(), m_store.storyID().has_value())) {
    case BackStep::closePhoto:
        m_store.setFocusedID(std::nullopt);
        break;
    case BackStep::closeStory:
        m_store.setStoryID(std::nullopt);
        break;
    case BackStep::none:
        break;
    }
}

// Derives the state again, so the texts fit the moment the menu opens. clear() deletes the actions
// the menu owns, so repeated openings do not pile up items or connections.
void Toolbar::rebuildAccountMenu()
{
    m_current = toolbarState(inputs());
    m_accountMenu->clear();
    m_accountMenu->addAction(qtext(m_current.appearanceItem), this,
                             [this] { m_state.setDarkMode(!m_state.darkMode()); });
    m_accountMenu->addAction(QStringLiteral("Fecha de nacimiento…"), this,
                             [this] { m_state.setChangingBirthday(true); });
    m_accountMenu->addSeparator();
    // The account's name as it is: an "&" is not a shortcut marker.
    QAction* label = m_accountMenu->addAction(
        qtext(m_current.accountLabel).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // A caption that shows whose account this is, not something to choose.
    label->setEnabled(false);
    m_accountMenu->addAction(QStringLiteral("Cerrar sesión"), this, [this] {
        // The item is listed even without an identity; choosing it then does nothing.
        if (m_identity != nullptr) {
            m_identity->signOut();
        }
    });
}

void Toolbar::rebuildCreateMenu()
{
    // The icons are drawn in this fixed colour, so they follow a change of appearance only because
    // the menu is built again.
    const QColor ink = UlvaraPalette::ink.resolve(this);
    m_createMenu->clear();
    for (const StoryKindItem& item : kStoryKindItems) {
        // The action runs long after the loop has ended, so it keeps its own copy of the kind.
        const StoryKind kind = item.kind;
        m_createMenu->addAction(symbolIcon(item.symbol, ink),
                                QStringLiteral("Nuevo ") + QString::fromUtf8(item.title), this,
                                [this, kind] { m_state.setNewKind(kind); });
    }
    m_createMenu->addSeparator();
    m_createMenu->addAction(symbolIcon("folder.badge.plus", ink),
                            QStringLiteral("Elegir carpeta de originales…"), this,
                            [this] { m_store.chooseLibraryFolder(); });
    QAction* refresh =
        m_createMenu->addAction(symbolIcon("arrow.clockwise", ink), QStringLiteral("Actualizar carpeta"),
                                this, [this] { m_store.refreshLibrary(false); });
    // Follows the demo state as of this opening, since the menu is rebuilt before it shows.
    refresh->setEnabled(!m_store.demo());
    m_createMenu->addSeparator();
    m_createMenu->addAction(QStringLiteral("Exportar organización…"), this,
                            [this] { m_store.exportOrganization(); });
    m_createMenu->addAction(QStringLiteral("Abrir demostración"), this, [this] { m_store.openDemo(); });
}

} // namespace ulv::app
