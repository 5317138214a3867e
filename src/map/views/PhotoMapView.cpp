/*
 * Builds the map screen, with its header, a workspace where the map stands above a resizable photo
 * gallery, and a footer, and keeps them in line with one MapScreenModel. Input travels one way:
 * buttons, tiles, keys and clicks on the map call the model, whose signals start a zero-length
 * timer, and refresh() then copies the model's state into the widgets and passes the map's part
 * through the bridge. Widgets therefore seldom change each other directly. The workspace has no
 * layout of its own: layoutWorkspace() places its children and has to run again when its size or
 * the gallery's height changes. The model and the thumbnails have to outlive the child widgets,
 * which hold references to them.
 */
#include "map/views/PhotoMapView.h"

#include "design/DrawnSymbols.h"
#include "design/SheetFrame.h"
#include "design/SheetParts.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSegmentedControl.h"
#include "map/Logging.h"
#include "map/MapSources.h"
#include "map/OnlineTiles.h"
#include "map/views/MapGallery.h"
#include "map/views/MapWidget.h"
#include "photoviews/CellThumbnails.h"
#include "store/CountedNoun.h"
#include "store/PhotoStore.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

#include <cmath>

namespace ulv::map {

namespace UlvaraPalette = design::UlvaraPalette;
using design::UlvaraButton;
using design::UlvaraLabel;

// ---- Small parts of the screen -------------------------------------------------------------------

// The gallery panel: its background, and the keys it takes while it has the focus.
class GalleryPanel : public QWidget
{
public:
    // Strong focus lets both a click and the Tab key bring the focus here, and the key handling
    // below works only while the panel has it. The model is held by reference and must outlive the
    // panel.
    GalleryPanel(MapScreenModel& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setFocusPolicy(Qt::StrongFocus);
        setObjectName(QStringLiteral("map-gallery"));
        setAccessibleName(QStringLiteral("Galería del mapa"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, UlvaraPalette::surface.resolve(this));
        gradient.setColorAt(1, UlvaraPalette::panel.resolve(this, 0.65));
        painter.fillRect(rect(), gradient);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The arrows count as handled even when the selection cannot move further, so they never
        // reach a parent. Space and Escape count only when the model says it acted on them;
        // otherwise the base class passes them on, and a parent can still use Escape for something
        // else.
        bool handled = false;
        switch (event->key()) {
        case Qt::Key_Left:
            handled = true;
            m_model.moveKeyboardSelection(-1);
            break;
        case Qt::Key_Right:
            handled = true;
            m_model.moveKeyboardSelection(+1);
            break;
        case Qt::Key_Space:
            handled = m_model.openOnSpace();
            break;
        case Qt::Key_Escape:
            handled = m_model.clearOnEscape();
            break;
        default:
            break;
        }
        if (handled) {
            event->accept();
        } else {
            QWidget::keyPressEvent(event);
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // The model keeps its own record of the focus, so this pair of handlers has to report both
        // directions. Hiding or deleting the panel while it has the focus also ends in
        // focusOutEvent, which is why the model must still exist then.
        m_model.setGalleryFocused(true);
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        m_model.setGalleryFocused(false);
        QWidget::focusOutEvent(event);
    }

private:
    MapScreenModel& m_model;
};

// The band above the gallery that changes its height.
class GalleryResizeHandle : public QWidget
{
public:
    // The workspace's height comes as a function, not a number, because it changes with the
    // window: each drag step and key press asks for the current one.
    GalleryResizeHandle(MapScreenModel& model, std::function<double()> workspace, QWidget* parent)
        : QWidget(parent), m_model(model), m_workspace(std::move(workspace))
    {
        setObjectName(QStringLiteral("map-gallery-resize"));
        setAccessibleName(QStringLiteral("Altura de la galería del mapa"));
        setToolTip(
            QStringLiteral("Arrastra para cambiar la altura de la galería. Doble clic para restablecer."));
        setCursor(Qt::SizeVerCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(12);
    }
    void refreshValue()
    {
        // The height is given to assistive tools as a whole number with the fraction cut off, so
        // 259.8 reads as 259. It does not follow the model by itself: refresh() has to call this.
        setAccessibleDescription(QString::number(static_cast<long long>(m_model.galleryHeight())) +
                                 QStringLiteral(" puntos"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), UlvaraPalette::surface.resolve(this));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(UlvaraPalette::inkMuted.resolve(this, 0.3));
        // The grip is 38 by 3, centred by taking half of each from the middle: in a band 12 high
        // it runs from 4.5 to 7.5.
        painter.drawRoundedRect(QRectF(width() / 2.0 - 19, height() / 2.0 - 1.5, 38, 3), 1.5, 1.5);
        painter.fillRect(QRectF(0, 0, width(), 0.7), UlvaraPalette::ink.resolve(this, 0.1 * 0.6));
    }
    // Global coordinates, because the band itself moves as the gallery grows or shrinks. A
    // position local to the band would shift under the pointer and the drag would feed on its own
    // result.
    void mousePressEvent(QMouseEvent* event) override { m_pressY = event->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_pressY) {
            return;
        }
        // The distance is the whole way from the press, not the step since the last event, and is
        // negative upwards: a press at 500 followed by a move to 470 gives -30. Once the drag has
        // begun the threshold no longer applies, so the pointer can come back exactly to where it
        // started.
        const double translation = event->globalPosition().y() - *m_pressY;
        if (!m_moving && std::abs(translation) < 1) {
            return; // a drag starts after a point of movement
        }
        m_moving = true;
        m_model.dragHandle(translation, m_workspace());
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // Runs after a plain click too, so the model can be told that a drag ended when none
        // began.
        m_pressY.reset();
        m_moving = false;
        m_model.endHandleDrag();
    }
    // Qt sends this in place of the second press, so m_pressY stays empty and moving the pointer
    // before the second release does not start a drag from the height just restored.
    void mouseDoubleClickEvent(QMouseEvent*) override { m_model.resetGalleryHeight(); }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The keyboard's way to the accessibility increment and decrement.
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            m_model.stepGalleryHeight(event->key() == Qt::Key_Up ? 1 : -1, m_workspace());
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    MapScreenModel& m_model;
    std::function<double()> m_workspace;
    // Global y of the press; empty while no drag can be under way, which is what makes
    // mouseMoveEvent ignore stray moves.
    std::optional<double> m_pressY;
    bool m_moving = false;
};

namespace {

// A place chip: the pin while chosen, the name, the count.
class PlaceChipButton : public QAbstractButton
{
public:
    // The chip is a copy taken when the button is made. A later change in the model shows only
    // because refreshChips() replaces the buttons.
    PlaceChipButton(PlaceChip chip, QWidget* parent) : QAbstractButton(parent), m_chip(std::move(chip))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(QString::fromStdString(m_chip.name + ", " +
                                                 countedNoun(m_chip.count, "fotografía", "fotografías")));
        setCheckable(false);
        setToolTip(QString::fromStdString(m_chip.name));
    }
    QSize sizeHint() const override
    {
        // The same steps that paintEvent walks: 10 at each end, 14 for the pin while chosen, 5
        // between name and count. A name 60 wide with a count 12 wide needs 97, or 111 when
        // chosen. Changing a step in one place without the other cuts the count off or leaves a
        // gap.
        const QFontMetrics metrics(font());
        const int width = 10 + (m_chip.selected ? 14 : 0) +
                          metrics.horizontalAdvance(QString::fromStdString(m_chip.name)) + 5 +
                          metrics.horizontalAdvance(QString::number(m_chip.count)) + 10;
        return {width, metrics.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = UlvaraPalette::accent.resolve(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_chip.selected ? UlvaraPalette::accent.resolve(this, 0.12)
                                         : UlvaraPalette::inkMuted.resolve(this, 0.06));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QColor text = m_chip.selected ? accent : UlvaraPalette::ink.resolve(this, 0.8);
        // x is the left edge of the next piece. The text rectangles start there but keep the full
        // width of the button, so they reach past its right edge; it is the widget's own bounds
        // that limit the text.
        double x = 10;
        if (m_chip.selected) {
            design::drawSymbol(painter, "location", QRectF(x, (height() - 10) / 2.0, 10, 10), 10, accent);
            x += 14;
        }
        painter.setFont(font());
        painter.setPen(text);
        const QString name = QString::fromStdString(m_chip.name);
        painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += QFontMetricsF(font()).horizontalAdvance(name) + 5;
        QColor faded = text;
        // Multiplied, not set, so the count stays fainter than the name in both looks: an ink of
        // 0.8 becomes 0.52, and a full accent becomes 0.65.
        faded.setAlphaF(text.alphaF() * 0.65);
        painter.setPen(faded);
        painter.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::number(m_chip.count));
    }
    void changeEvent(QEvent* event) override { QAbstractButton::changeEvent(event); }

public:
    // sizeHint() and the painting both use font(), so this has to run before the row is measured.
    // The chosen chip is heavier and so a little wider for the same name.
    void polishFont() { setFont(design::uiFont(11, m_chip.selected ? QFont::DemiBold : QFont::Medium)); }

private:
    PlaceChip m_chip;
};

UlvaraButton* compactButton(const QString& text, const char* symbol, QWidget* parent)
{
    // A null symbol leaves the button with text alone; an empty text with a symbol gives a button
    // that shows only the symbol, which then needs an accessible name from the caller.
    auto* button = new UlvaraButton(text, {false, true}, parent);
    if (symbol) {
        button->setSymbol(std::string(symbol), 13);
    }
    return button;
}

// A switch of the header, drawn as a compact button that looks chosen while it is on.
UlvaraButton* toggleButton(const QString& text, QWidget* parent)
{
    auto* button = new UlvaraButton(text, {false, true}, parent);
    button->setCheckable(true);
    // Toggled fires for setChecked() as well as for clicks, so the look also follows the state
    // that refresh() writes.
    QObject::connect(button, &QAbstractButton::toggled, button, [button](bool on) {
        button->setButtonStyle({on, true});
    });
    return button;
}

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// ---- The screen ----------------------------------------------------------------------------------

PhotoMapView::PhotoMapView(PhotoStore& store, const screens::ScreenRegistry* screens, QWidget* parent,
                           std::optional<OnlineTileSettings> online)
    : QWidget(parent), m_model(std::make_unique<MapScreenModel>(store)), m_screens(screens),
      m_thumbnails(std::make_unique<CellThumbnails>(store)), m_map(new MapWidget), m_bridge(*m_map)
{
    // The map widget already exists here, made without a parent because the bridge needs it at
    // construction. The header and footer connect to it before buildWorkspace() gives it its
    // parent, and refresh() comes last since it touches widgets made by all three builders.
    setObjectName(QStringLiteral("map-screen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Settings given by the caller win; only without them are the saved ones read from the store's
    // folder.
    column->addWidget(
        buildHeader(online ? std::move(*online) : OnlineTileSettings::load(store.dataDirectory())));
    column->addWidget(buildWorkspace(), 1);
    column->addWidget(buildFooter());

    // With an interval of zero the refresh runs once the event loop is free again, so a click that
    // makes the model send several signals costs one refresh. It also means that no widget is
    // rebuilt while its own click is still being handled.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &PhotoMapView::refresh);
    connect(m_model.get(), &MapScreenModel::changed, this, &PhotoMapView::scheduleRefresh);
    connect(m_model.get(), &MapScreenModel::mapInputsChanged, this, &PhotoMapView::scheduleRefresh);
    connect(m_model.get(), &MapScreenModel::keyboardSelectionMoved, this,
            [this](const Uuid& id) { m_strip->scrollToPhoto(id); });
    // An empty answer from the bridge means that there is nothing to select, and the current
    // selection stays as it is instead of being cleared.
    connect(m_map, &MapWidget::pinClicked, this, [this](const Uuid& id) {
        if (std::unordered_set<Uuid> selection = m_bridge.selectionForPin(id); !selection.empty()) {
            m_model->setMapSelection(std::move(selection));
        }
    });
    connect(m_map, &MapWidget::clusterClicked, this, [this](const std::vector<Uuid>& members) {
        if (std::unordered_set<Uuid> selection = m_bridge.selectionForCluster(members); !selection.empty()) {
            m_model->setMapSelection(std::move(selection));
        }
    });
    refresh();
}

PhotoMapView::~PhotoMapView()
{
    // The child widgets use the model and the thumbnails, members that would go first: the gallery
    // losing the focus as it hides would tell a model already gone.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget& PhotoMapView::gallery()
{
    return *m_gallery;
}

void PhotoMapView::scheduleRefresh()
{
    // Starting a timer that is already running only restarts it, so repeated calls still end in a
    // single refresh.
    m_refresh.start();
}

void PhotoMapView::refreshNow()
{
    // Brings a waiting refresh forward for a caller that cannot wait for the event loop. With none
    // waiting the screen already matches the last signal, and nothing is done.
    if (m_refresh.isActive()) {
        m_refresh.stop();
        refresh();
    }
}

QWidget* PhotoMapView::buildHeader(OnlineTileSettings online)
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(new UlvaraLabel(QStringLiteral("Tu historia, en el mapa."),
                                      design::uiFont(26, QFont::DemiBold), UlvaraPalette::ink, header));
    m_count = new UlvaraLabel({}, design::uiFont(11), UlvaraPalette::inkMuted, header);
    titles->addWidget(m_count);
    row->addLayout(titles);
    row->addStretch(1);
    row->addSpacing(8);
    m_period = toggleButton(QStringLiteral("Periodo"), header);
    m_route = toggleButton(QStringLiteral("Recorrido"), header);
    m_satellite = toggleButton(QStringLiteral("Satélite"), header);
    // These listen to clicked, which only the user causes, and not to toggled: refresh() sets the
    // checked state from the model, and toggled would send that straight back to it.
    connect(m_period, &QAbstractButton::clicked, this, [this](bool on) { m_model->setPeriodOnly(on); });
    connect(m_route, &QAbstractButton::clicked, this, [this](bool on) { m_model->setShowRoute(on); });
    connect(m_satellite, &QAbstractButton::clicked, this, [this](bool on) { m_model->setSatellite(on); });
    // Online tiles: off unless the user turns them on, since every request tells the server where
    // the map looks.
    m_onlineTiles = new OnlineTiles(std::move(online), this);
    m_map->setOnlineTiles(m_onlineTiles);
    m_online = toggleButton(QStringLiteral("En línea"), header);
    m_online->setObjectName(QStringLiteral("map-online"));
    m_online->setToolTip(
        QStringLiteral("Mapa de OpenStreetMap en línea. El servidor de mapas sabrá qué zonas miras, "
                       "y con ellas dónde se tomaron tus fotos. Clic derecho: dirección del servidor."));
    // The one place besides a click that sets this switch. refresh() leaves it alone, because its
    // state belongs to OnlineTiles and not to the model.
    m_online->setChecked(m_onlineTiles->enabled());
    m_online->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_online, &QAbstractButton::clicked, this, [this](bool on) {
        // The new state is set before saving, since saveOnlineSettings() writes what OnlineTiles
        // holds at that moment. The map is repainted here because the model knows nothing of this
        // change and sends no signal for it.
        m_onlineTiles->setEnabled(on);
        saveOnlineSettings();
        scheduleRefresh();
        m_map->update();
    });
    connect(m_online, &QWidget::customContextMenuRequested, this, [this] {
        bool accepted = false;
        const QString address =
            QInputDialog::getText(this, QStringLiteral("Servidor de mapas"),
                                  QStringLiteral("Dirección de las teselas, con {z}, {x} e {y}:"),
                                  QLineEdit::Normal, m_onlineTiles->settings().urlTemplate, &accepted);
        // An address is taken only if it has all three placeholders. One with {z} and {x} but no
        // {y} is dropped without a message and the previous address stays in use, as it does when
        // the dialog is cancelled.
        if (accepted && address.contains(QStringLiteral("{z}")) && address.contains(QStringLiteral("{x}")) &&
            address.contains(QStringLiteral("{y}"))) {
            m_onlineTiles->setUrlTemplate(address.trimmed());
            saveOnlineSettings();
            m_map->update();
        }
    });
    auto* all = compactButton({}, "arrow.up.left.and.arrow.down.right", header);
    all->setToolTip(QStringLiteral("Mostrar todas las ubicaciones"));
    all->setAccessibleName(all->toolTip());
    connect(all, &QAbstractButton::clicked, this, [this] { m_model->showAllLocations(); });
    for (QWidget* control : std::initializer_list<QWidget*>{m_period, m_route, m_satellite, m_online, all}) {
        row->addWidget(control);
    }
    return header;
}

QWidget* PhotoMapView::buildWorkspace()
{
    // The children made here get no layout: layoutWorkspace() sets their geometry, and the event
    // filter calls it when the workspace is resized. A widget added here must be placed there too.
    m_workspace = new QWidget(this);
    m_workspace->setObjectName(QStringLiteral("map-workspace"));
    m_workspace->installEventFilter(this);
    m_map->setParent(m_workspace);

    m_empty = new QWidget(m_workspace);
    m_empty->setObjectName(QStringLiteral("map-empty"));
    m_empty->setAttribute(Qt::WA_StyledBackground);
    m_empty->setStyleSheet(QStringLiteral("#map-empty { background: %1; border-radius: 20px; }")
                               .arg(UlvaraPalette::surface.resolve(this, 0.92).name(QColor::HexArgb)));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(20, 20, 20, 20);
    empty->setSpacing(8);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(
        design::symbolPixmap("map", 34, UlvaraPalette::inkMuted.resolve(this), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    auto* emptyTitle = new UlvaraLabel(QStringLiteral("Todavía no hay ubicaciones"),
                                       design::uiFont(17, QFont::DemiBold), UlvaraPalette::ink, m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    m_emptyText = new UlvaraLabel({}, design::uiFont(12), UlvaraPalette::inkMuted, m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    empty->addWidget(m_emptyText);

    m_handle = new GalleryResizeHandle(
        *m_model, [this] { return double(m_workspace->height()); }, m_workspace);
    // buildGallery() returns the GalleryPanel it made as a plain QWidget, so the cast is exact.
    // m_gallery is set only now: the slots connected inside buildGallery() may use it, as they run
    // later, but the building code itself may not.
    m_gallery = static_cast<GalleryPanel*>(buildGallery());
    return m_workspace;
}

QWidget* PhotoMapView::buildGallery()
{
    auto* panel = new GalleryPanel(*m_model, m_workspace);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header row: title and count, dates; the action bar; the collapse button.
    auto* header = new QWidget(panel);
    header->setObjectName(QStringLiteral("map-gallery-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setSpacing(12);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new UlvaraLabel({}, design::uiFont(17, QFont::DemiBold), UlvaraPalette::ink, header);
    m_title->setElideMode(Qt::ElideRight);
    m_badge = new UlvaraLabel({}, design::uiFont(11, QFont::DemiBold), UlvaraPalette::accent, header);
    m_badge->setObjectName(QStringLiteral("map-gallery-count"));
    m_badge->setAttribute(Qt::WA_StyledBackground);
    m_badge->setContentsMargins(7, 3, 7, 3);
    m_badge->setStyleSheet(QStringLiteral("#map-gallery-count { background: %1; border-radius: 9px; }")
                               .arg(UlvaraPalette::accent.resolve(this, 0.1).name(QColor::HexArgb)));
    titleRow->addWidget(m_title, 0);
    titleRow->addWidget(m_badge, 0);
    titleRow->addStretch(1);
    titleBlock->addLayout(titleRow);
    m_dates = new UlvaraLabel({}, design::uiFont(10), UlvaraPalette::inkMuted, header);
    titleBlock->addWidget(m_dates);
    auto* titleHolder = new QWidget(header);
    titleHolder->setLayout(titleBlock);
    titleBlock->setContentsMargins(0, 0, 0, 0);
    // The same 150 that fitActionBar() reserves for the title; the two have to change together.
    titleHolder->setMinimumWidth(150);
    headerRow->addWidget(titleHolder, 1);

    m_actionBar = new QWidget(header);
    auto* actions = new QHBoxLayout(m_actionBar);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(7);
    struct Action
    {
        const char* text;
        const char* symbol;
        const char* help;
        void (MapScreenModel::*run)();
    };
    // The order is relied on elsewhere. refresh() enables the buttons by position, in the order
    // open, day, book, share, centre, and fitActionBar() treats the last one as the button that
    // never has a text. A new action has to go before the last row and needs its place in that
    // list as well.
    const Action table[] = {
        {"Abrir", "arrow.right", "Abrir la fotografía seleccionada", &MapScreenModel::openSelected},
        {"Tiempo", "calendar", "Ver el día de la fotografía seleccionada", &MapScreenModel::showSelectedDay},
        {"Fotolibro", "book.closed", "Crear un fotolibro con la selección", &MapScreenModel::openPhotoBooks},
        {"Compartir", "square.and.arrow.up", "Preparar copias de la selección para compartir",
         &MapScreenModel::startSharing},
        {"", "location", "Centrar el mapa en estas fotografías", &MapScreenModel::centreOnGallery},
    };
    for (const Action& action : table) {
        UlvaraButton* button = compactButton(QString::fromUtf8(action.text), action.symbol, m_actionBar);
        button->setToolTip(QString::fromUtf8(action.help));
        // The last row has an empty text, so its help sentence becomes its accessible name;
        // without that the button would have none.
        button->setAccessibleName(QString::fromUtf8(*action.text ? action.text : action.help));
        // Keeps the wording on the button itself, because fitActionBar() clears the visible text
        // in a narrow gallery and later puts it back from here.
        button->setProperty("label", QString::fromUtf8(action.text));
        const auto run = action.run;
        // Queued: the day and book actions leave this screen, which the router then replaces.
        connect(
            button, &QAbstractButton::clicked, this, [this, run] { (m_model.get()->*run)(); },
            Qt::QueuedConnection);
        actions->addWidget(button);
        m_actions.push_back(button);
    }
    headerRow->addWidget(m_actionBar, 0);

    m_collapse = compactButton({}, "chevron.right", header);
    m_collapse->setFixedWidth(34);
    connect(m_collapse, &QAbstractButton::clicked, this,
            [this] { m_model->setExpanded(!m_model->expanded()); });
    headerRow->addWidget(m_collapse, 0);
    column->addWidget(header);

    // Controls row: chips, the view mode, the tile size, the selection menu.
    m_controls = new QWidget(panel);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(18, 0, 18, 7);
    controls->setSpacing(12);
    m_chipScroll = new QScrollArea(m_controls);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row of chips keeps its own width instead of being squeezed into the view, so a long row
    // runs on past the edge. In return its size has to be set by hand, which refreshChips() does
    // after filling it.
    m_chipScroll->setWidgetResizable(false);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    m_chipScroll->setAutoFillBackground(false);
    m_chips = new QWidget;
    m_chips->setAutoFillBackground(false);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(7);
    m_chipScroll->setWidget(m_chips);
    m_chipScroll->setFixedHeight(28);
    controls->addWidget(m_chipScroll, 1);
    m_mode = new design::UlvaraSegmentedControl({QStringLiteral("Tira"), QStringLiteral("Cuadrícula")}, 150,
                                                m_controls);
    m_mode->setToolTip(QStringLiteral("Tira o cuadrícula"));
    m_mode->setAccessibleName(QStringLiteral("Vista de galería"));
    connect(m_mode, &design::UlvaraSegmentedControl::activated, this,
            [this](int index) { m_model->setGrid(index == 1); });
    controls->addWidget(m_mode);
    m_tileSize = new QSlider(Qt::Horizontal, m_controls);
    // The range comes before the connection below: raising the minimum moves the slider from 0 to
    // 120 and emits valueChanged, which would overwrite the model's tile size with 120.
    m_tileSize->setRange(120, 240);
    m_tileSize->setFixedWidth(72);
    m_tileSize->setAccessibleName(QStringLiteral("Tamaño de miniaturas del mapa"));
    connect(m_tileSize, &QSlider::valueChanged, this, [this](int value) { m_model->setTileSize(value); });
    controls->addWidget(m_tileSize);
    m_selectMenu = new QToolButton(m_controls);
    m_selectMenu->setAutoRaise(true);
    m_selectMenu->setToolTip(QStringLiteral("Seleccionar fotografías"));
    m_selectMenu->setAccessibleName(m_selectMenu->toolTip());
    m_selectMenu->setPopupMode(QToolButton::InstantPopup);
    // The picture is made in device pixels and then told its ratio, so the drawing below can use
    // plain points: at a ratio of 2 it has 40 by 40 pixels but is still drawn on as 20 by 20.
    QPixmap check(QSize(20, 20) * devicePixelRatioF());
    check.setDevicePixelRatio(devicePixelRatioF());
    check.fill(Qt::transparent);
    {
        // The inner block ends the painter before the icon takes the pixmap; a pixmap still being
        // painted on should not be copied.
        QPainter painter(&check);
        painter.setRenderHint(QPainter::Antialiasing);
        design::paintCheckCircleSymbol(painter, QRectF(2, 2, 16, 16), UlvaraPalette::ink.resolve(this, 0.75));
    }
    m_selectMenu->setIcon(QIcon(check));
    auto* menu = new QMenu(m_selectMenu);
    QAction* selectAll = menu->addAction(QString());
    QAction* clear = menu->addAction(QStringLiteral("Quitar selección"));
    // The text and the enabled state are worked out each time the menu opens, so refresh() does
    // not have to keep them current.
    connect(menu, &QMenu::aboutToShow, this, [this, selectAll, clear] {
        selectAll->setText(qtext(m_model->selectAllText()));
        clear->setEnabled(!m_model->selectedGallery().empty());
    });
    connect(selectAll, &QAction::triggered, this, [this] {
        m_model->selectAll();
        // The menu and its button are outside the panel's key handling, so the focus goes back to
        // the gallery and the arrows, Space and Escape act on the new selection.
        m_gallery->setFocus();
    });
    connect(clear, &QAction::triggered, this, [this] { m_model->clearSelection(); });
    m_selectMenu->setMenu(menu);
    controls->addWidget(m_selectMenu);
    column->addWidget(m_controls);

    // Body: the empty text, the strip or the grid.
    m_body = new QStackedWidget(panel);
    // Watched for its height, which the grid is told through eventFilter().
    m_body->installEventFilter(this);
    m_emptyGallery = new UlvaraLabel(QStringLiteral("Las fotos de la ubicación aparecerán aquí."),
                                     design::uiFont(12), UlvaraPalette::inkMuted, m_body);
    m_emptyGallery->setAlignment(Qt::AlignCenter);
    m_strip = new MapGalleryStrip(*m_model, *m_thumbnails, m_body);
    m_grid = new MapGalleryGrid(*m_model, *m_thumbnails, m_body);
    m_body->addWidget(m_emptyGallery);
    m_body->addWidget(m_strip);
    m_body->addWidget(m_grid);
    column->addWidget(m_body, 1);
    // Shared by the strip and the grid. The focus moves first, so the keyboard can go on from the
    // clicked tile at once; toggle is passed on for the model to interpret.
    auto click = [this](const Uuid& id, bool toggle) {
        m_gallery->setFocus();
        m_model->clickTile(id, toggle);
    };
    auto open = [this](const Uuid& id) { m_model->openPhoto(id); };
    connect(m_strip, &MapGalleryStrip::tileClicked, this, click);
    // Queued, because opening a photo can take this screen away, and the strip would still be
    // inside its own mouse event.
    connect(m_strip, &MapGalleryStrip::tileDoubleClicked, this, open, Qt::QueuedConnection);
    connect(m_strip, &MapGalleryStrip::tileMenuRequested, this, &PhotoMapView::showTileMenu);
    connect(m_grid, &design::SectionedGrid::itemClicked, this,
            [this, click](design::GridItem item, bool toggle) {
                // The grid reports a position where the strip reports an id, so the position is
                // looked up in the photos the grid shows. The item number alone is used, which
                // suits a grid whose photos form a single list.
                click(m_grid->photos().at(static_cast<std::size_t>(item.item))->id, toggle);
            });
    connect(
        m_grid, &design::SectionedGrid::itemDoubleClicked, this,
        [this, open](design::GridItem item) {
            open(m_grid->photos().at(static_cast<std::size_t>(item.item))->id);
        },
        Qt::QueuedConnection);
    connect(m_grid, &design::SectionedGrid::contextMenuRequested, this,
            [this](design::GridItem item, QPoint global) {
                showTileMenu(m_grid->photos().at(static_cast<std::size_t>(item.item))->id, global);
            });

    // Hint row.
    m_hints = new QWidget(panel);
    m_hints->setFixedHeight(24);
    auto* hints = new QHBoxLayout(m_hints);
    hints->setContentsMargins(18, 0, 18, 0);
    m_hintLeading = new UlvaraLabel({}, design::uiFont(10), UlvaraPalette::inkMuted, m_hints);
    m_hintTrailing = new UlvaraLabel({}, design::uiFont(10), UlvaraPalette::inkMuted, m_hints);
    hints->addWidget(m_hintLeading);
    hints->addStretch(1);
    hints->addWidget(m_hintTrailing);
    column->addWidget(m_hints);
    return panel;
}

QWidget* PhotoMapView::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setFixedHeight(26);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 0, 16, 0);
    auto* lock = new QLabel(footer);
    lock->setPixmap(
        design::symbolPixmap("lock.shield", 11, UlvaraPalette::inkMuted.resolve(this), devicePixelRatioF()));
    row->addWidget(lock);
    m_mapSource = new UlvaraLabel({}, design::uiFont(10), UlvaraPalette::inkMuted, footer);
    m_mapSource->setObjectName(QStringLiteral("map-source"));
    row->addWidget(m_mapSource);
    // The sentence names what the map drew last, which follows each frame.
    connect(
        m_map, &MapWidget::sourcesChanged, this,
        [this] { m_mapSource->setText(qtext(mapFooterText(m_map->sources()))); }, Qt::QueuedConnection);
    row->addStretch(1);
    m_routeNote = new UlvaraLabel(QStringLiteral("Recorrido según la fecha de captura"), design::uiFont(10),
                                  UlvaraPalette::inkMuted, footer);
    row->addWidget(m_routeNote);
    return footer;
}

// ---- Keeping the screen in line with the model ---------------------------------------------------

void PhotoMapView::refresh()
{
    // A direct call also answers any refresh still waiting, which would otherwise repeat the same
    // work.
    m_refresh.stop();
    MapScreenModel& model = *m_model;
    const std::size_t mappable = model.mappable().size();
    m_count->setText(qtext(model.countLine()));
    m_period->setEnabled(model.periodAvailable());
    m_period->setToolTip(qtext(model.periodHelp()));
    m_period->setChecked(model.periodOnly());
    m_route->setEnabled(model.routeAvailable());
    m_route->setChecked(model.showRoute());
    m_satellite->setChecked(model.satellite());
    m_routeNote->setVisible(model.showRoute());
    m_mapSource->setText(qtext(mapFooterText(m_map->sources())));
    m_empty->setVisible(mappable == 0);
    m_emptyText->setText(
        model.periodOnly()
            ? QStringLiteral("Este periodo no contiene fotos con coordenadas GPS.")
            : QStringLiteral(
                  "El mapa utiliza el GPS guardado en las fotografías. Revisa también tu búsqueda."));

    // The gallery.
    const std::vector<const PhotoAsset*> gallery = model.gallery();
    m_title->setText(qtext(model.title()));
    m_badge->setText(QString::number(gallery.size()));
    m_dates->setText(qtext(model.dateRange()));
    const bool expanded = model.expanded();
    m_dates->setVisible(expanded);
    m_actionBar->setVisible(expanded);
    m_controls->setVisible(expanded);
    m_body->setVisible(expanded);
    m_hints->setVisible(expanded);
    m_handle->setVisible(expanded);
    m_handle->refreshValue();
    m_collapse->setSymbol(std::string(expanded ? "chevron.right" : "chevron.left"), 13);
    m_collapse->setToolTip(expanded ? QStringLiteral("Contraer galería") : QStringLiteral("Abrir galería"));
    m_collapse->setAccessibleName(m_collapse->toolTip());
    const int headerTop = expanded ? 9 : 7;
    const int headerBottom = expanded ? 7 : 4;
    // The title's parent is the gallery's header widget, so this reaches the header row's layout.
    // The margins are tighter while the gallery is collapsed and the header is the part left
    // showing.
    m_title->parentWidget()->layout()->setContentsMargins(18, headerTop, 18, headerBottom);

    const GalleryActions actions = model.actions();
    // In the order of the action table in buildGallery(); the loop pairs them by index alone, so
    // both lists must have the same length.
    const bool enabled[] = {actions.open, actions.day, actions.book, actions.share, actions.centre};
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        m_actions[i]->setEnabled(enabled[i]);
    }
    fitActionBar();
    refreshChips();
    m_mode->setCurrentIndex(model.grid() ? 1 : 0);
    m_tileSize->setVisible(model.grid());
    // A changed value comes back to the model through valueChanged. The echo ends there: a slider
    // set to the value it already has emits nothing.
    m_tileSize->setValue(static_cast<int>(model.tileSize()));
    // An empty gallery shows its text whichever mode is chosen. The casts give the three branches
    // one common type, which the conditional operator needs.
    m_body->setCurrentWidget(gallery.empty() ? static_cast<QWidget*>(m_emptyGallery)
                             : model.grid()  ? static_cast<QWidget*>(m_grid)
                                             : static_cast<QWidget*>(m_strip));
    // Both are reloaded, including the one not shown, so a change of mode does not bring up old
    // tiles.
    m_strip->reload();
    m_grid->reload();
    m_hintLeading->setText(qtext(model.hintLeading()));
    m_hintTrailing->setText(qtext(model.hintTrailing()));
    layoutWorkspace();

    // The model stays in its sharing state for as long as the sheet is open, and refreshes go on
    // meanwhile; without m_sharingOpen each of them would open another sheet.
    if (model.sharing() && !m_sharingOpen) {
        openSharing();
    }
    // After layoutWorkspace(), so that when the bridge asks the map to frame some pins, the map
    // already has the size it will be shown at.
    updateMap();
}

void PhotoMapView::refreshChips()
{
    // The layout gives back only its item and does not own the button, so both are deleted.
    // Deleting at once is possible because a click on a chip only schedules the refresh: the
    // clicked button has finished its handler by the time this runs.
    while (QLayoutItem* item = m_chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (PlaceChip& chip : m_model->chips()) {
        // Taken out before the chip is moved into its button; the click handler keeps its own
        // copies and does not depend on the button's chip.
        const bool wholeMap = chip.wholeMap;
        std::unordered_set<Uuid> ids = chip.ids;
        auto* button = new PlaceChipButton(std::move(chip), m_chips);
        button->polishFont();
        connect(button, &QAbstractButton::clicked, this, [this, wholeMap, ids] {
            if (wholeMap) {
                m_model->showAllLocations();
            } else {
                m_model->showOnMap(ids);
            }
        });
        m_chipRow->addWidget(button);
        button->show(); // now, so that the row's size below counts it
    }
    // The scroll area does not resize its content, so the row has to take its new width here or it
    // would keep that of the previous chips.
    m_chips->adjustSize();
}

void PhotoMapView::fitActionBar()
{
    // The wide bar while it fits beside a title of 150 and the collapse button; else symbols only.
    auto setCompact = [this](bool compact) {
        // Stops before the last button, which has only a symbol in both forms.
        for (std::size_t i = 0; i + 1 < m_actions.size(); ++i) {
            m_actions[i]->setText(compact ? QString() : m_actions[i]->property("label").toString());
        }
        m_compactActions = compact;
    };
    // The width is measured with the texts in place. Measured while compact, the bar would seem to
    // fit and the choice would flip at every call.
    setCompact(false);
    const int wide = m_actionBar->sizeHint().width();
    // Besides the bar the header needs 150 for the title, 34 for the collapse button, two gaps of
    // 12 and the side margins of 18 each, 244 in all. A bar 500 wide keeps its texts in a gallery
    // of 744 and loses them at 743. A gallery that has no width yet keeps the texts until the
    // first resize decides.
    setCompact(m_gallery->width() > 0 && wide + 150 + 34 + 2 * 12 + 36 > m_gallery->width());
}

void PhotoMapView::updateMap()
{
    // The whole state is handed over on each refresh, changed or not, and the bridge decides what
    // the map has to do. The highlighted pins skip the bridge and go straight to the widget.
    MapInputs inputs;
    inputs.photos = m_model->mappable();
    inputs.satellite = m_model->satellite();
    inputs.route = m_model->showRoute();
    inputs.fitToken = m_model->fitToken();
    inputs.focusToken = m_model->focusToken();
    inputs.focusIDs = m_model->focusIDs();
    m_bridge.update(inputs);
    m_map->setHighlighted(m_model->mapSelection());
}

int PhotoMapView::workspaceHeight() const
{
    return m_workspace->height();
}

int PhotoMapView::shownGalleryHeight() const
{
    // The model's height is what the user asked for; this is what fits, given the workspace and
    // whether the gallery is expanded. It is rounded to whole pixels here so that the map, the
    // handle and the gallery meet without a gap.
    return static_cast<int>(std::lround(MapScreenModel::shownGalleryHeight(
        m_model->galleryHeight(), m_model->expanded(), m_workspace->height())));
}

void PhotoMapView::layoutWorkspace()
{
    const int width = m_workspace->width();
    const int height = m_workspace->height();
    const int gallery = shownGalleryHeight();
    const int handle = m_model->expanded() ? m_handle->height() : 0;
    // The map gets what the others leave. In a workspace of 800 with a gallery of 260 and the
    // handle of 12, the map is 528 high, the handle starts at 528 and the gallery at 540. The
    // lower limit keeps the height from going negative in a very small window.
    const int mapHeight = std::max(0, height - gallery - handle);
    m_map->setGeometry(0, 0, width, mapHeight);
    if (m_model->expanded()) {
        m_handle->setGeometry(0, mapHeight, width, handle);
    }
    m_gallery->setGeometry(0, mapHeight + handle, width, gallery);
    // The card stays 50 short of the map in both directions, which leaves 25 on each side when it
    // is at that limit. It is at least 360 wide where there is room, but the room wins: a
    // workspace of 400 gives 350.
    const QSize empty =
        m_empty->sizeHint().boundedTo(QSize(std::max(0, width - 50), std::max(0, mapHeight - 50)));
    const int emptyWidth = std::min(std::max(empty.width(), 360), std::max(0, width - 50));
    m_empty->setGeometry((width - emptyWidth) / 2, (mapHeight - empty.height()) / 2, emptyWidth,
                         empty.height());
    // The card and the map are siblings, so the card has to be on top to be seen over it.
    m_empty->raise();
}

bool PhotoMapView::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the result comes from the base class, so the widgets still handle their own
    // resize. The action bar is fitted after the layout because it reads the gallery's new width.
    if (watched == m_workspace && event->type() == QEvent::Resize) {
        layoutWorkspace();
        fitActionBar();
    } else if (watched == m_body && event->type() == QEvent::Resize) {
        m_grid->setOfferedHeight(m_body->height());
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoMapView::showTileMenu(const Uuid& id, QPoint globalPosition)
{
    QMenu menu(this);
    std::vector<QAction*> items;
    for (const TileMenuItem& item : m_model->tileMenu(id)) {
        items.push_back(menu.addAction(qtext(item.text)));
        items.back()->setEnabled(item.enabled);
    }
    // The model's menu has to begin with these three entries in this order, since a choice is
    // recognised by its position. With fewer entries at() throws.
    QAction* open = items.at(0);
    QAction* day = items.at(1);
    QAction* reveal = items.at(2);
    // Runs its own event loop until the menu closes, and gives null when it is dismissed, which
    // matches none of the branches below.
    QAction* chosen = menu.exec(globalPosition);
    // Opening a photo or its day leaves this screen, which the window then replaces: after this call.
    if (chosen == open) {
        // The model is the context object, so the call is dropped if the model is gone before it
        // runs. The id is copied into the lambda because the reference may no longer be valid by
        // then.
        QMetaObject::invokeMethod(
            m_model.get(), [model = m_model.get(), id] { model->openPhoto(id); }, Qt::QueuedConnection);
    } else if (chosen == day) {
        QMetaObject::invokeMethod(
            m_model.get(), [model = m_model.get(), id] { model->showPhotoDay(id); }, Qt::QueuedConnection);
    } else if (chosen == reveal) {
        // Looked up after the menu has closed, because the gallery may have changed while it was
        // open. If the photo is no longer there, nothing happens.
        for (const PhotoAsset* photo : m_model->gallery()) {
            if (photo->id == id) {
                m_model->store().revealInFinder(*photo);
                break;
            }
        }
    }
}

void PhotoMapView::saveOnlineSettings()
{
    const std::filesystem::path& folder = m_model->store().dataDirectory();
    // A store without a folder has nowhere to keep the settings; they still apply while this
    // screen lives.
    if (folder.empty()) {
        return;
    }
    try {
        m_onlineTiles->settings().save(folder);
    } catch (const std::exception& error) {
        // A failed save is only logged: the choice just made stays in force for now and is merely
        // not remembered.
        qCWarning(mapLog) << "the map's tile settings were not kept:" << error.what();
    }
}

void PhotoMapView::openSharing()
{
    // Set before the sheet is built, so a refresh that runs in the meantime does not open a second
    // one.
    m_sharingOpen = true;
    // Null when the screen was made without a registry. The entry itself can also be empty, so
    // both are tested below, and in either case the sheet opens with just its header.
    const screens::SheetFiller* filler = m_screens ? &m_screens->sheet(screens::SheetKind::sharing) : nullptr;
    auto* sheet = new design::SheetFrame(this, screens::sheetWidth(screens::SheetKind::sharing));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (filler && *filler) {
        const screens::SheetContext context{
            m_model->store(), nullptr,     nullptr, std::nullopt, m_model->store().selected(),
            nullptr,          std::nullopt};
        (*filler)(context, *sheet);
    } else {
        design::addSheetHeader(*sheet, QStringLiteral("Compartir copias"), 20);
    }
    // Closing deletes the sheet, so its destruction serves as the signal that sharing is over,
    // however it was closed. Both flags are cleared together; if the model's stayed set, the next
    // refresh would open the sheet again.
    connect(sheet, &QObject::destroyed, this, [this] {
        m_sharingOpen = false;
        m_model->setSharing(false);
    });
    sheet->open();
}

void registerMapScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::map,
                [](const screens::ScreenContext& context, QWidget* parent) -> QWidget* {
                    // No tile settings are passed, so the screen loads the saved ones from the
                    // store's folder. The new widget belongs to the parent it is given.
                    return new PhotoMapView(context.store, context.screens, parent);
                });
}

} // namespace ulv::map

#include "moc_PhotoMapView.cpp"
