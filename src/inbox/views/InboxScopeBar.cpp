/*
 * Builds the bar's two groups of controls, wires them to the model and its store, and places them
 * in one row or two. A user's action goes to the store or the model, whose signals bring the bar
 * back to refresh(), which derives visibility, enabling and texts from the current state. The
 * suggestions dot is computed apart, on fewer signals, because it looks at the whole inbox. There
 * is no layout for the groups themselves: placeGroups() sets their geometry, and the size methods
 * must agree with it on when one row is enough.
 */
#include "inbox/views/InboxScopeBar.h"

#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSegmentedControl.h"
#include "design/UlvaraSpinner.h"
#include "design/UlvaraSymbol.h"
#include "design/UlvaraSymbolButton.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/InboxTexts.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace ulv {

using namespace design;

namespace {

constexpr int kScopeSpacing = 10;
constexpr int kControlSpacing = 7;
constexpr int kRowSpacing = 12;
// Added between the groups along with two row spacings, so one row needs 12 + 8 + 12 = 32 beyond
// the groups' own widths.
constexpr int kMinimumGap = 8;
constexpr int kStackSpacing = 8;

// The search field: the magnifying glass and a plain text field on a rounded panel.
class SearchBox : public QWidget
{
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent), m_field(new QLineEdit(this))
    {
        setFixedSize(140, 32);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        row->addWidget(new UlvaraSymbol("magnifyingglass", 11, UlvaraPalette::inkMuted, QSize(13, 13), this));
        m_field->setObjectName("inbox-search");
        m_field->setPlaceholderText(QStringLiteral("Buscar fotos"));
        // The box paints the panel and the focus outline around both the symbol and the field, so
        // the field gives up its own frame and the native focus ring.
        m_field->setFrame(false);
        m_field->setFont(uiFont(11));
        m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Only the field's own background goes: a style sheet would also pin its ink, which then
        // missed the switch to the dark appearance.
        QPalette clear;
        clear.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(clear);
        row->addWidget(m_field, 1);
    }

    QLineEdit* field() const { return m_field; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRoundedRect(painter, QRectF(rect()), 10, UlvaraPalette::panel.resolve(this, 0.55));
        if (m_field->hasFocus()) {
            strokeRoundedRectInside(painter, QRectF(rect()), 10, UlvaraPalette::accent.resolve(this, 0.5), 1);
        }
    }

private:
    QLineEdit* m_field;
};

// "Automático": the wand and the label in white on the brand gradient; its menu opens on a click.
// Drawn at 0.4 while disabled.
class AutomaticButton : public QPushButton
{
public:
    explicit AutomaticButton(QWidget* parent) : QPushButton(QStringLiteral("Automático"), parent)
    {
        setObjectName("organize-inbox-automatically");
        setAccessibleName(QStringLiteral("Acomodar automáticamente"));
        setToolTip(QStringLiteral(
            "Acomodar automáticamente: elige el alcance y revisa la vista previa antes de mover."));
        setCursor(Qt::PointingHandCursor);
        setFont(uiFont(11, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Left padding 11, symbol 13, gap 5, text, right padding 11: a text 60 wide gives 100.
    // paintEvent() repeats these numbers, its 29 being 11 + 13 + 5, so a change here must be made
    // there too.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return {static_cast<int>(std::ceil(11 + 13 + 5 + metrics.horizontalAdvance(text()) + 11)),
                static_cast<int>(std::ceil(std::max(13.0, metrics.height()) + 18))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Does not call the base class, so the style's own button frame and menu arrow are not drawn.
    // That is also why the pressed and disabled states have to be shown here, through the opacity.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.4);
        const QRectF body(rect());
        fillRoundedRect(painter, body, 10, UlvaraPalette::brandGradient(body));
        drawSymbol(painter, "wand.and.stars", QRectF(11, 0, 13, height()), 13, Qt::white);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(QRectF(11 + 13 + 5, 0, width() - 29, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }
};

// The learned suggestions button: a dot on its top trailing corner while there are suggestions.
class SuggestionsButton : public UlvaraButton
{
public:
    explicit SuggestionsButton(QWidget* parent) : UlvaraButton(QString(), {false, true}, parent) {}

    void setDot(bool dot)
    {
        // The dot lies inside the button and does not affect its size, so a repaint is enough.
        if (dot != m_dot) {
            m_dot = dot;
            update();
        }
    }
    bool dot() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class paints first, so that the dot ends up on top of the button.
        UlvaraButton::paintEvent(event);
        if (!m_dot) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(UlvaraPalette::accent.resolve(this));
        const QRectF body = buttonRect();
        // Keeps the dot one unit away from the top and right edges: with the right edge at 30 it
        // spans 24 to 29.
        painter.drawEllipse(QRectF(body.right() - 5 - 1, body.top() + 1, 5, 5));
    }

private:
    bool m_dot = false;
};

// These buttons have no text, so the help string serves both as the tooltip and as the name that
// assistive technology reads.
UlvaraButton* iconButton(const char* symbol, const QString& help, const char* name, QWidget* parent)
{
    auto* button = new UlvaraButton(QString(), {false, true}, parent);
    button->setSymbol(symbol, 14);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setObjectName(name);
    return button;
}

} // namespace

// The order matters: connectSignals() and refresh() use the controls without checking them, so
// both groups must be built first. The two refreshes at the end give the controls their first
// state, as no signal has arrived yet. The model is kept by reference and must outlive the bar;
// `features` may be null.
InboxScopeBar::InboxScopeBar(InboxBrowserModel& model, FeatureLibrary* features, QWidget* parent)
    : QWidget(parent), m_model(model), m_features(features), m_scopeGroup(new QWidget(this)),
      m_controlGroup(new QWidget(this))
{
    setObjectName("inbox-scope-bar");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells a parent layout to ask heightForWidth(), since the bar grows taller when its groups
    // are stacked.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    buildScopeGroup();
    buildControlGroup();
    connectSignals();
    refresh();
    refreshSuggestions();
}

void InboxScopeBar::buildScopeGroup()
{
    auto* scopeRow = new QHBoxLayout(m_scopeGroup);
    scopeRow->setContentsMargins(0, 0, 0, 0);
    scopeRow->setSpacing(kScopeSpacing);
    // The order of the segments is a rule: index 0 is the inbox and index 1 the period, both in
    // the handler in connectSignals() and in refresh().
    m_scope = new UlvaraSegmentedControl({QStringLiteral("Buzón"), QStringLiteral("Del periodo")}, 180,
                                         m_scopeGroup);
    m_scope->setObjectName("inbox-scope");
    m_scope->setAccessibleName(QStringLiteral("Explorar"));
    scopeRow->addWidget(m_scope, 0, Qt::AlignVCenter);
    auto* searchBox = new SearchBox(m_scopeGroup);
    m_search = searchBox->field();
    scopeRow->addWidget(searchBox, 0, Qt::AlignVCenter);
}

void InboxScopeBar::buildControlGroup()
{
    auto* controls = new QHBoxLayout(m_controlGroup);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(kControlSpacing);
    m_spinner = new UlvaraSpinner(16, m_controlGroup);
    m_spinner->setObjectName("inbox-progress");
    controls->addWidget(m_spinner, 0, Qt::AlignVCenter);

    auto* learned = new SuggestionsButton(m_controlGroup);
    learned->setSymbol("tray.and.arrow.down", 14);
    learned->setToolTip(QStringLiteral("Sugerencias aprendidas del buzón"));
    learned->setAccessibleName(learned->toolTip());
    learned->setObjectName("inbox-learned");
    // Held as the base type, but refreshSuggestions() and suggestionsDot() cast it back with
    // static_cast, so this must stay a SuggestionsButton.
    m_learned = learned;
    controls->addWidget(m_learned, 0, Qt::AlignVCenter);

    auto* automatic = new AutomaticButton(m_controlGroup);
    m_menu = new QMenu(automatic);
    m_menu->setObjectName("inbox-automatic-menu");
    // Both titles contain counts, so they start empty and refreshMenu() writes them.
    m_onlySelected = m_menu->addAction(QString());
    m_wholeInbox = m_menu->addAction(QString());
    m_menu->addSeparator();
    m_selectVisible = m_menu->addAction(QStringLiteral("Seleccionar todas las visibles"));
    automatic->setMenu(m_menu);
    m_automatic = automatic;
    controls->addWidget(m_automatic, 0, Qt::AlignVCenter);

    m_stop = iconButton("stop.circle", QStringLiteral("Detener lectura"), "inbox-stop", m_controlGroup);
    controls->addWidget(m_stop, 0, Qt::AlignVCenter);
    m_reload =
        iconButton("arrow.clockwise", QStringLiteral("Actualizar buzón"), "inbox-reload", m_controlGroup);
    controls->addWidget(m_reload, 0, Qt::AlignVCenter);

    // Starts in the style for having no folder; refresh() sets the style again from the store's
    // staging root.
    m_folder = new UlvaraButton(QStringLiteral("Carpeta…"), {true, false}, m_controlGroup);
    m_folder->setSymbol("folder.badge.plus", 14);
    m_folder->setObjectName("inbox-folder");
    controls->addWidget(m_folder, 0, Qt::AlignVCenter);

    m_help = new UlvaraSymbolButton("questionmark.circle", 15, UlvaraPalette::inkMuted, QSize(24, 24),
                                    m_controlGroup);
    m_help->setObjectName("inbox-help");
    m_help->setToolTip(QStringLiteral("Cómo funciona el buzón"));
    m_help->setAccessibleName(m_help->toolTip());
    controls->addWidget(m_help, 0, Qt::AlignVCenter);
}

// The handlers change the store or the model and do not touch the controls' enabling or
// visibility; the signals connected further down do that through refresh().
void InboxScopeBar::connectSignals()
{
    PhotoStore& store = m_model.store();
    connect(m_scope, &UlvaraSegmentedControl::activated, this,
            [this](int index) { m_model.store().setInboxMode(index == 0); });
    // textEdited is emitted for the user's edits and not for setText(), so the handler below can
    // write to the field without sending the query back to the model.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& typed) { m_model.setSourceQuery(typed.toStdString()); });
    connect(&m_model, &InboxBrowserModel::sourceQueryChanged, this, [this] {
        const QString query = qtext(m_model.sourceQuery());
        // While the user types, the model's query already equals the text. Setting it again would
        // move the cursor to the end in the middle of an edit.
        if (m_search->text() != query) {
            m_search->setText(query);
        }
    });
    connect(m_learned, &QAbstractButton::clicked, this, &InboxScopeBar::learningRequested);
    // Passes the selection as it is at the moment of the click, while the whole-inbox action
    // passes no selection at all.
    connect(m_onlySelected, &QAction::triggered, this,
            [this] { m_model.store().previewAutomaticArrangement(m_model.store().inboxSelection()); });
    connect(m_wholeInbox, &QAction::triggered, this,
            [this] { m_model.store().previewAutomaticArrangement(std::nullopt); });
    connect(m_selectVisible, &QAction::triggered, this, [this] { m_model.selectAllVisible(); });
    // The counts are read again just before the menu opens, so its titles are current even if
    // something changed without one of the signals below.
    connect(m_menu, &QMenu::aboutToShow, this, &InboxScopeBar::refreshMenu);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_model.store().cancelStagingScan(); });
    connect(m_reload, &QAbstractButton::clicked, this, [this] {
        // The folder is the copy that refresh() stored last; with none, the click does nothing.
        if (m_reloadFolder) {
            m_model.store().startStagingScan(*m_reloadFolder);
        }
    });
    connect(m_folder, &QAbstractButton::clicked, this, [this] {
        PhotoStore& current = m_model.store();
        current.chooseInboxFolder();
        // Whatever the panel gave, the browser shows the inbox afterwards.
        current.setInboxMode(true);
    });
    connect(m_help, &QAbstractButton::clicked, this, [this] {
        PhotoStore& current = m_model.store();
        // A toggle: the help button brings back a dismissed guide and dismisses one that is
        // showing.
        current.setInboxGuideDismissed(!current.inboxGuideDismissed());
    });
    // The list compiles because these signals share one member pointer type. A signal with other
    // parameters needs its own connect().
    for (const auto signal : {&PhotoStore::inboxModeChanged, &PhotoStore::stagingRootChanged,
                              &PhotoStore::stagingScanStateChanged, &PhotoStore::loadingStagingChanged,
                              &PhotoStore::organizingChanged, &PhotoStore::inboxSelectionChanged}) {
        connect(&store, signal, this, &InboxScopeBar::refresh);
    }
    // A change of the list updates the controls as well as the dot. A change of the selection
    // updates just the controls, which spares the costly suggestions on each click on a photo.
    connect(&m_model, &InboxBrowserModel::listChanged, this, &InboxScopeBar::refresh);
    // The suggestions are worked out over the whole inbox: only when what they depend on changed.
    connect(&m_model, &InboxBrowserModel::listChanged, this, &InboxScopeBar::refreshSuggestions);
    connect(&store, &PhotoStore::changeHistoryChanged, this, &InboxScopeBar::refreshSuggestions);
    if (m_features != nullptr) {
        connect(m_features, &FeatureLibrary::learningChanged, this, &InboxScopeBar::refreshSuggestions);
    }
}

// Without a library the dot keeps its initial state, off. The cheap tests come first: with
// learning disabled or no placements learned, the suggestions are not computed at all.
void InboxScopeBar::refreshSuggestions()
{
    if (m_features == nullptr) {
        return;
    }
    const InboxLearning& learning = m_features->learning();
    const bool any = learning.enabled && !learning.placements.empty() &&
                     !m_features->placementSuggestions(m_model.store()).empty();
    static_cast<SuggestionsButton*>(m_learned)->setDot(any);
}

bool InboxScopeBar::suggestionsDot() const
{
    return static_cast<const SuggestionsButton*>(m_learned)->dot();
}

// Safe to repeat, as it derives everything from the store and the model and adds nothing to what
// was there. Visibility comes first and placement last, because hidden controls drop out of their
// group's size hint.
void InboxScopeBar::refresh()
{
    PhotoStore& store = m_model.store();
    const bool inbox = store.inboxMode();
    const bool reading = store.stagingScanState().kind() == FolderPreviewState::Kind::loading;
    // The values go in by position: inbox empty, reading, organizing, loading. Three of them come
    // from yes-or-no questions and would swap without a compiler error.
    const InboxControlState state{store.inboxPhotos().empty(), reading, store.organizing(),
                                  store.loadingStaging()};

    m_scope->setCurrentIndex(inbox ? 0 : 1);
    // Loading the staging area shows the spinner in both scopes, but reading the folder shows it
    // in the inbox scope alone. In the period scope, a reading with no loading leaves it hidden.
    m_spinner->setVisible(store.loadingStaging() || (inbox && reading));
    m_learned->setVisible(inbox && m_features != nullptr);
    m_automatic->setVisible(inbox);
    m_automatic->setEnabled(automaticArrangementEnabled(state));
    // A single value decides between stopping and reloading, so the two buttons are not shown
    // together. Outside the inbox scope both are hidden.
    const ReadingControl control = readingControl(reading, store.stagingRoot().has_value());
    m_stop->setVisible(inbox && control == ReadingControl::stop);
    m_reload->setVisible(inbox && control == ReadingControl::reload);
    m_reload->setEnabled(fileWorkEnabled(state));
    // Copied here so that a later click on reload uses the same root that decided whether the
    // button is shown.
    m_reloadFolder = store.stagingRoot();
    m_folder->setButtonStyle({!store.stagingRoot().has_value(), false});
    m_folder->setEnabled(fileWorkEnabled(state));
    refreshMenu();
    placeGroups();
    // Showing or hiding controls can change the size hints without changing the one-row state, a
    // case in which placeGroups() does not notify the parent layout.
    updateGeometry();
}

// Selecting the visible photos depends on the filtered list and not on the inbox's total, so a
// search with no results disables it even when the inbox has photos.
void InboxScopeBar::refreshMenu()
{
    PhotoStore& store = m_model.store();
    const std::size_t selected = store.inboxSelection().size();
    m_onlySelected->setText(qtext(onlySelectedTitle(selected)));
    m_onlySelected->setEnabled(selected > 0);
    m_wholeInbox->setText(qtext(wholeInboxTitle(store.inboxPhotos().size())));
    m_selectVisible->setEnabled(!m_model.filteredPhotos().empty());
}

// The narrowest width that holds both groups in one row: groups of 330 and 300 need 330 + 32 + 300
// = 662.
int InboxScopeBar::wideWidth() const
{
    return m_scopeGroup->sizeHint().width() + kRowSpacing + kMinimumGap + kRowSpacing +
           m_controlGroup->sizeHint().width();
}

// With groups 32 and 28 high, one row is 32 high and the stack 32 + 8 + 28 = 68. The comparison
// must stay the same as in placeGroups(), or the height reserved would not fit the arrangement.
int InboxScopeBar::heightForWidth(int width) const
{
    const int scope = m_scopeGroup->sizeHint().height();
    const int controls = m_controlGroup->sizeHint().height();
    return width >= wideWidth() ? std::max(scope, controls) : scope + kStackSpacing + controls;
}

// Asks for the width of one row, so the bar is stacked just when its parent gives it less.
QSize InboxScopeBar::sizeHint() const
{
    return {wideWidth(), heightForWidth(wideWidth())};
}

// The wider group sets the least width. That is below wideWidth(), so the height that goes with it
// is the stacked one.
QSize InboxScopeBar::minimumSizeHint() const
{
    const int width = std::max(m_scopeGroup->sizeHint().width(), m_controlGroup->sizeHint().width());
    return {width, heightForWidth(width)};
}

void InboxScopeBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeGroups();
}

// Runs after each resize and each refresh(), since either the bar's width or the groups' hints may
// have changed.
void InboxScopeBar::placeGroups()
{
    const QSize scope = m_scopeGroup->sizeHint();
    const QSize controls = m_controlGroup->sizeHint();
    const bool wide = width() >= wideWidth();
    // The parent layout is notified just when the arrangement flips, because that changes the
    // height; an ordinary resize does not ask for another layout pass.
    if (wide != m_wide) {
        m_wide = wide;
        updateGeometry();
    }
    if (m_wide) {
        const int rowHeight = std::max(scope.height(), controls.height());
        // Centres each group on the taller one's height: a group 28 high in a row of 32 starts at
        // 2. The controls are placed from the right edge, so extra width opens up between the
        // groups.
        m_scopeGroup->setGeometry(0, (rowHeight - scope.height()) / 2, scope.width(), scope.height());
        m_controlGroup->setGeometry(width() - controls.width(), (rowHeight - controls.height()) / 2,
                                    controls.width(), controls.height());
    } else {
        m_scopeGroup->setGeometry(0, 0, scope.width(), scope.height());
        // In two rows both groups start at the left edge; below a scope group 32 high, the
        // controls begin at 40.
        m_controlGroup->setGeometry(0, scope.height() + kStackSpacing, controls.width(), controls.height());
    }
}

} // namespace ulv

#include "moc_InboxScopeBar.cpp"
