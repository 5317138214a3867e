/*
 * Builds the People screen: a header, a stack with the overview of people and the page of one
 * person, a message line and a footer. Clicks and typing go to the model, and its two signals come
 * back: one refreshes the controls, the other reloads the grids and the known names. The card and
 * tile classes give the grids their counts, cell keys and painting, reading the model's current
 * list each time. Both, and the merge menu, share one cache of crops.
 */
#include "faces/views/PeopleScreen.h"

#include "design/Confirmation.h"
#include "design/DrawnSymbols.h"
#include "design/LinkButton.h"
#include "design/MenuPlacement.h"
#include "design/SectionedGrid.h"
#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraProgressBar.h"
#include "design/UlvaraSymbolButton.h"
#include "faces/views/FacePortrait.h"
#include "platform/IcuDates.h"
#include "platform/ResourcePaths.h"
#include "screens/ScreenRegistry.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulv::faces {

using design::GridItem;

namespace {

constexpr double kHeadlineSize = 15;
constexpr int kCardPortrait = 165;
constexpr int kTilePortrait = 125;
constexpr int kMergeFace = 32;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

design::SectionedGridMetrics gridMetrics(int minimum, int maximum, int columnSpacing, int rowSpacing)
{
    design::SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = minimum;
    metrics.maximumColumnWidth = maximum;
    metrics.columnSpacing = columnSpacing;
    metrics.rowSpacing = rowSpacing;
    metrics.margins = QMargins(20, 20, 20, 20);
    return metrics;
}

// Cuts the text with an ellipsis at the right when it is wider than the rectangle, so long names
// stay inside their cell. It leaves its font and pen on the painter; callers save and restore
// around it.
void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, alignment,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(rect.width())));
}

bool eraseWithAlert(QWidget* parent)
{
    design::Confirmation confirmation;
    confirmation.title = QStringLiteral("Borrar índice facial");
    confirmation.windowTitle = confirmation.title;
    confirmation.message =
        QStringLiteral("Se borrarán los grupos, comparaciones y recortes de rostros de esta biblioteca. "
                       "Tus fotografías y las etiquetas añadidas por otros medios se conservan.");
    confirmation.buttons = {QStringLiteral("Cancelar"), QStringLiteral("Borrar índice")};
    confirmation.buttonNames = {QStringLiteral("cancelarBorrado"), QStringLiteral("borrarIndice")};
    confirmation.cancelButton = 0;
    confirmation.defaultButton = -1;
    confirmation.destructiveButton = 1;
    confirmation.objectName = QStringLiteral("borrarIndiceFacial");
    // The result is the index of the pressed button, and 1 is "Borrar índice". Any other result
    // leaves the face index alone.
    return design::runConfirmation(parent, confirmation) == 1;
}

// Three dots in a ring: the icon set has the dots only.
QIcon ellipsisCircleIcon(const QColor& color)
{
    // 44 pixels at a ratio of 2 make 22 logical units, the icon size the menu button sets. The
    // ring runs from 1.5 to 20.5 and its 1.4 pen reaches 0.7 further, so it ends at 21.2, inside
    // the pixmap.
    QPixmap pixmap(44, 44);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.4));
    painter.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    design::paintNamedSymbol(painter, "ellipsis", QRectF(1, 1, 20, 20), 12, color);
    painter.end();
    return QIcon(pixmap);
}

std::shared_ptr<FaceEngine> programEngine()
{
    // Built on the first call and shared by each People screen made afterwards, so the networks
    // are set up once. Without a resource directory the folder is passed on as an empty string.
    static const std::shared_ptr<FaceEngine> engine = [] {
        const auto resources = resourceDirectory();
        const QString folder =
            resources ? QString::fromStdString((*resources / "models" / "faces").string()) : QString();
        return std::make_shared<FaceEngine>(neural::makeFaceNetworks(folder));
    }();
    return engine;
}

} // namespace

// The person cards of the overview: the first face, the name (or "Asignar nombre") and the counts.
class PersonCards : public design::SectionedGridModel, public design::SectionedGridDelegate
{
public:
    PersonCards(design::SectionedGrid& grid, PeopleModel& model) : m_grid(grid), m_model(model) {}

    // Maps a grid position to the person at the same index of the sorted list, or nullptr outside
    // it. The pointer is good until the model rebuilds its list, so it is fetched anew for each
    // use.
    const PersonEntry* entryAt(GridItem item) const
    {
        const auto& people = m_model.sortedPeople();
        return item.item >= 0 && item.item < static_cast<int>(people.size())
                   ? &people[static_cast<std::size_t>(item.item)]
                   : nullptr;
    }
    // Lent to the face tiles and the merge menu, so a crop still cached from a card is not read
    // again for them.
    FacePortraitCache& portraits() { return m_portraits; }

    int sectionCount() const override { return 1; }
    int itemCount(int) const override { return static_cast<int>(m_model.sortedPeople().size()); }
    // Adds up to 239: padding, portrait, gap, name, gap, caption, padding. paintCell places its
    // lines with the same numbers, so both have to change together.
    int cellHeight(int) const override { return 10 + kCardPortrait + 10 + 20 + 10 + 14 + 10; }

    // Collects what the painting of a card depends on: the texts, the first face, whether its crop
    // could be read, and the hover. Anything new that paintCell draws belongs here as well, or two
    // different pictures would share one key.
    QByteArray cellKey(GridItem item, const design::CellState& state) override
    {
        const PersonEntry* entry = entryAt(item);
        if (!entry) {
            return {};
        }
        design::CellKey key;
        key.add(PeopleModel::cardTitle(*entry->person)).add(PeopleModel::cardCaption(*entry));
        key.add(entry->samples.empty() ? std::string() : entry->samples.front()->id.toString());
        key.add(portrait(*entry) != nullptr ? 1 : 0).add(state.hovered ? 1 : 0);
        return key.take();
    }

    void paintCell(QPainter& painter, const QRect& rect, GridItem item,
                   const design::CellState& state) override
    {
        const PersonEntry* entry = entryAt(item);
        if (!entry) {
            return;
        }
        // A plain button: no frame of its own; the pointer only tints the name.
        const auto& titleColor = state.hovered ? design::UlvaraPalette::accent : design::UlvaraPalette::ink;
        painter.save();
        const QRectF inner = QRectF(rect).adjusted(10, 10, -10, -10);
        double y = inner.top();
        // A person without faces gets no frame, and the texts start at the top of the card. With a
        // face whose crop can't be read, the placeholder takes the frame and the texts keep their
        // place.
        if (!entry->samples.empty()) {
            const QRectF frame(inner.left(), y, inner.width(), kCardPortrait);
            // The cached picture is already scaled and rounded for this size, so it is only
            // copied; a new column width makes a new entry in the cache.
            if (const QImage* face = filled(*entry, frame.size().toSize())) {
                painter.drawImage(frame.topLeft(), *face);
            } else {
                paintFacePortrait(painter, frame, nullptr, 20, &m_grid);
            }
            y += kCardPortrait + 10;
        }
        drawLine(painter, QRectF(inner.left(), y, inner.width(), 20),
                 qs(PeopleModel::cardTitle(*entry->person)), design::uiFont(kHeadlineSize, QFont::DemiBold),
                 titleColor.resolve(&m_grid));
        drawLine(painter, QRectF(inner.left(), y + 30, inner.width(), 14),
                 qs(PeopleModel::cardCaption(*entry)), design::uiFont(design::kCaptionSize),
                 design::UlvaraPalette::inkMuted.resolve(&m_grid));
        painter.restore();
    }

    QString toolTip(GridItem item, QPoint) const override
    {
        const PersonEntry* entry = entryAt(item);
        return entry ? qs(PeopleModel::cardTitle(*entry->person) + " · " + PeopleModel::cardCaption(*entry))
                     : QString();
    }

private:
    // Needs at least one sample, which paintCell checks before calling.
    const QImage* filled(const PersonEntry& entry, QSize size)
    {
        return m_portraits.filled(m_model.cropFile(entry.samples.front()->id), size, 20);
    }
    const QImage* portrait(const PersonEntry& entry)
    {
        return entry.samples.empty() ? nullptr
                                     : m_portraits.image(m_model.cropFile(entry.samples.front()->id));
    }

    design::SectionedGrid& m_grid;
    PeopleModel& m_model;
    FacePortraitCache m_portraits;
};

// The faces of the shown person: the crop, the photo's name, "Abrir foto" with the check mark of a
// confirmed face, and "No es esta persona".
class FaceTiles : public design::SectionedGridModel, public design::SectionedGridDelegate
{
public:
    FaceTiles(design::SectionedGrid& grid, PeopleModel& model, FacePortraitCache& portraits)
        : m_grid(grid), m_model(model), m_portraits(portraits)
    {}

    // Reads the shown person afresh on each call, so the result follows a change of selection or
    // index. It is nullptr when no person is shown or the position lies past the last face.
    const FaceSample* sampleAt(GridItem item) const
    {
        const PersonEntry* shown = m_model.shownPerson();
        return shown && item.item >= 0 && item.item < static_cast<int>(shown->samples.size())
                   ? shown->samples[static_cast<std::size_t>(item.item)]
                   : nullptr;
    }

    // Where the two actions of a tile `width` wide lie, relative to the tile.
    static QRect openRect(int width) { return QRect(7, 7 + kTilePortrait + 7 + 14 + 7, width / 2, 16); }
    // openRect starts at 7 + 125 + 7 + 14 + 7 = 160 and is 16 high. QRect::bottom() is the last
    // row inside, 175, so adding 8 starts this one at 183 and leaves 7 free rows, the same gap as
    // elsewhere in the tile.
    static QRect rejectRect(int width) { return QRect(7, openRect(width).bottom() + 8, width - 14, 16); }

    int sectionCount() const override { return m_model.shownPerson() ? 1 : 0; }
    int itemCount(int) const override
    {
        const PersonEntry* shown = m_model.shownPerson();
        return shown ? static_cast<int>(shown->samples.size()) : 0;
    }
    // Adds up to 206. The reject line ends at 183 + 16 = 199, which leaves the bottom padding of
    // 7.
    int cellHeight(int) const override { return 7 + kTilePortrait + 7 + 14 + 7 + 16 + 7 + 16 + 7; }

    QByteArray cellKey(GridItem item, const design::CellState&) override
    {
        const FaceSample* sample = sampleAt(item);
        if (!sample) {
            return {};
        }
        design::CellKey key;
        key.add(sample->id.toString()).add(m_model.sampleTitle(*sample)).add(sample->confirmed ? 1 : 0);
        // The lock is part of the key because it dims the reject text; the hover is left out
        // because a tile looks the same with it.
        key.add(m_model.correctionsLocked() ? 1 : 0).add(portrait(*sample) != nullptr ? 1 : 0);
        return key.take();
    }

    void paintCell(QPainter& painter, const QRect& rect, GridItem item, const design::CellState&) override
    {
        const FaceSample* sample = sampleAt(item);
        if (!sample) {
            return;
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(rect).adjusted(7, 7, -7, -7);
        paintFacePortrait(painter, QRectF(inner.left(), inner.top(), inner.width(), kTilePortrait),
                          portrait(*sample), 14, &m_grid);
        const QFont caption = design::uiFont(design::kCaptionSize);
        const QColor accent = design::UlvaraPalette::accent.resolve(&m_grid);
        drawLine(painter, QRectF(inner.left(), inner.top() + kTilePortrait + 7, inner.width(), 14),
                 qs(m_model.sampleTitle(*sample)), caption, design::UlvaraPalette::ink.resolve(&m_grid));
        // The rectangles come from the functions that the click handler tests, moved to the tile's
        // place, so what is drawn is what can be clicked.
        const QRectF open = QRectF(openRect(rect.width())).translated(rect.topLeft());
        drawLine(painter, open, QStringLiteral("Abrir foto"), caption, accent);
        // The check mark shares the row of the open line, which takes only half of the tile's
        // width. At a width of 150 that line ends at 82 and the mark begins at 127.
        if (sample->confirmed) {
            design::paintNamedSymbol(painter, "checkmark.circle.fill",
                                     QRectF(inner.right() - 16, open.top(), 16, 16), 14, accent);
        }
        QColor muted = design::UlvaraPalette::inkMuted.resolve(&m_grid);
        // Dimming is only the look. A click still reaches the model, which refuses it while
        // corrections are locked.
        if (m_model.correctionsLocked()) {
            muted.setAlphaF(0.38f);
        }
        drawLine(painter, QRectF(rejectRect(rect.width())).translated(rect.topLeft()),
                 QStringLiteral("No es esta persona"), caption, muted);
        painter.restore();
    }

    QString toolTip(GridItem item, QPoint position) const override
    {
        const FaceSample* sample = sampleAt(item);
        if (!sample) {
            return {};
        }
        // The position is relative to the tile, like the rectangle. A null position, which is also
        // the point (0, 0), counts as no pointer and gets the text of the whole tile.
        if (!position.isNull() && rejectRect(m_grid.itemRect(item).width()).contains(position)) {
            return QStringLiteral("No es esta persona");
        }
        return qs(m_model.sampleTitle(*sample)) +
               (sample->confirmed ? QStringLiteral(" · confirmado") : QString());
    }

private:
    const QImage* portrait(const FaceSample& sample)
    {
        return m_portraits.image(m_model.cropFile(sample.id));
    }

    design::SectionedGrid& m_grid;
    PeopleModel& m_model;
    FacePortraitCache& m_portraits;
};

// Order matters here: the cards are made before the detail page, whose tiles borrow their cache,
// and the model's signals are connected once the widgets they update exist. The two calls at the
// end show the first state, since no signal has come yet.
PeopleScreen::PeopleScreen(PhotoStore& store, FeatureLibrary& features, std::shared_ptr<FaceEngine> engine,
                           QWidget* parent)
    : QWidget(parent), m_model(std::make_unique<PeopleModel>(store, features, std::move(engine))),
      m_confirmErase(eraseWithAlert)
{
    setObjectName(QStringLiteral("personas"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    m_main = new QStackedWidget;
    m_peopleGrid = new design::SectionedGrid;
    m_peopleGrid->setObjectName(QStringLiteral("gruposDePersonas"));
    m_peopleGrid->setMetrics(gridMetrics(175, 250, 20, 24));
    m_cards = std::make_unique<PersonCards>(*m_peopleGrid, *m_model);
    m_peopleGrid->setSource(m_cards.get(), m_cards.get());
    m_peopleGrid->setBottomWidget(makeOverviewFooter());
    connect(m_peopleGrid, &design::SectionedGrid::itemClicked, this, [this](GridItem item, bool, QPoint) {
        if (const PersonEntry* entry = m_cards->entryAt(item)) {
            m_model->selectPerson(entry->person->id);
        }
    });
    connect(m_peopleGrid, &design::SectionedGrid::itemActivated, this, [this](GridItem item) {
        if (const PersonEntry* entry = m_cards->entryAt(item)) {
            m_model->selectPerson(entry->person->id);
        }
    });
    // The order fixes the page numbers: 0 is the overview and 1 the person's page, as refresh sets
    // them.
    m_main->addWidget(m_peopleGrid);
    m_main->addWidget(makeDetail());
    column->addWidget(m_main, 1);

    m_message = new design::UlvaraLabel(QString(), design::uiFont(design::kCalloutSize),
                                        design::UlvaraPalette::inkMuted);
    m_message->setObjectName(QStringLiteral("mensajePersonas"));
    m_message->setWordWrap(true);
    m_message->setContentsMargins(12, 12, 12, 12);
    column->addWidget(m_message);
    auto* footer =
        new design::UlvaraLabel(QStringLiteral("Modelo face-api · análisis local · puedes separar "
                                               "coincidencias incorrectas y borrar el índice facial."),
                                design::uiFont(design::kCaptionSize), design::UlvaraPalette::inkMuted);
    footer->setObjectName(QStringLiteral("piePersonas"));
    footer->setContentsMargins(12, 12, 12, 12);
    column->addWidget(footer);

    connect(m_model.get(), &PeopleModel::changed, this, &PeopleScreen::refresh);
    connect(m_model.get(), &PeopleModel::peopleChanged, this, &PeopleScreen::reloadPeople);
    reloadPeople();
    refresh();
}

// Member objects are destroyed before the base class deletes its child widgets, so without an
// early delete the grids would outlive the cards and tiles they read from.
PeopleScreen::~PeopleScreen()
{
    // The grids paint from the cards and tiles until they go.
    delete m_main;
}

// Both the progress group and the idle controls are built once and put into the row; refresh shows
// exactly one of them.
QWidget* PeopleScreen::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(15);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new design::UlvaraLabel(QStringLiteral("Las personas de tu historia."),
                                              design::uiFont(27, QFont::DemiBold)));
    titles->addWidget(
        new design::UlvaraLabel(QStringLiteral("Agrupación facial local · tú confirmas los nombres"),
                                design::uiFont(design::kCaptionSize), design::UlvaraPalette::inkMuted));
    row->addLayout(titles);
    row->addStretch(1);

    m_running = new QWidget;
    auto* running = new QHBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(15);
    m_progress = new design::UlvaraProgressBar(120);
    running->addWidget(m_progress);
    m_progressText = new design::UlvaraLabel(QString(), design::uiFont(design::kCaptionSize));
    m_progressText->setObjectName(QStringLiteral("progresoAnalisis"));
    running->addWidget(m_progressText);
    auto* stop = new design::UlvaraButton(QStringLiteral("Detener"));
    stop->setObjectName(QStringLiteral("detenerAnalisis"));
    connect(stop, &QPushButton::clicked, m_model.get(), &PeopleModel::stopAnalysis);
    running->addWidget(stop);
    row->addWidget(m_running);

    m_idle = new QWidget;
    auto* idle = new QHBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(15);
    m_scope = new QComboBox;
    m_scope->setObjectName(QStringLiteral("alcanceAnalisis"));
    m_scope->setAccessibleName(QStringLiteral("Analizar"));
    // The position in this list is cast to AnalysisScope, and back in refresh, so the entries must
    // keep the order of the enumeration.
    m_scope->addItems(
        {QStringLiteral("Biblioteca"), QStringLiteral("Periodo"), QStringLiteral("Seleccionadas")});
    m_scope->setFixedWidth(145);
    // activated comes only from a choice of the user, so setCurrentIndex in refresh does not send
    // the scope back to the model.
    connect(m_scope, &QComboBox::activated, this,
            [this](int index) { m_model->setScope(static_cast<AnalysisScope>(index)); });
    idle->addWidget(m_scope);
    m_analyse = new design::UlvaraButton(QStringLiteral("Analizar fotos"), {true, false});
    m_analyse->setObjectName(QStringLiteral("analizarFotos"));
    m_analyse->setSymbol("person.crop.circle");
    connect(m_analyse, &QPushButton::clicked, m_model.get(), &PeopleModel::startFaceAnalysis);
    idle->addWidget(m_analyse);
    m_menu = new QToolButton;
    m_menu->setObjectName(QStringLiteral("menuPersonas"));
    m_menu->setAccessibleName(QStringLiteral("Más"));
    m_menu->setAutoRaise(true);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menu->setIcon(ellipsisCircleIcon(design::UlvaraPalette::ink.resolve(this)));
    m_menu->setIconSize(QSize(22, 22));
    auto* menu = new QMenu(m_menu);
    QAction* erase = menu->addAction(QStringLiteral("Borrar índice facial…"));
    erase->setObjectName(QStringLiteral("borrarIndiceFacial"));
    connect(erase, &QAction::triggered, this, &PeopleScreen::requestErase);
    m_menu->setMenu(menu);
    design::openMenuInsideWindow(m_menu, menu);
    idle->addWidget(m_menu);
    row->addWidget(m_idle);
    return header;
}

QWidget* PeopleScreen::makeOverviewFooter()
{
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    // Level with the cards' text, which sits inside their padding.
    column->setContentsMargins(10, 0, 10, 20);
    column->setSpacing(24);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("empiezaPorTusPersonas"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setPixmap(design::symbolPixmap("person.2", 44, design::UlvaraPalette::inkMuted.resolve(this)));
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    empty->addWidget(new design::UlvaraLabel(QStringLiteral("Empieza por tus personas"),
                                             design::uiFont(17, QFont::DemiBold)),
                     0, Qt::AlignHCenter);
    auto* description = new design::UlvaraLabel(
        QStringLiteral(
            "Analiza la biblioteca o un periodo. Los rostros y sus comparaciones se guardan en esta "
            "cuenta de este equipo. Las coincidencias son propuestas que puedes corregir."),
        design::uiFont(design::kBodySize), design::UlvaraPalette::inkMuted);
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    // Full width, so the grid asks the wrapped text its height; the margins keep the lines short.
    empty->setContentsMargins(120, 0, 120, 0);
    empty->addWidget(description);
    column->addWidget(m_empty);

    m_known = new QWidget;
    m_known->setObjectName(QStringLiteral("nombresConocidos"));
    auto* known = new QVBoxLayout(m_known);
    known->setContentsMargins(0, 0, 0, 0);
    known->setSpacing(12);
    // Hidden from the start because rebuildKnownNames returns early while the names equal the last
    // ones, and both are empty at first, so it would not hide the group itself.
    m_known->setVisible(false);
    column->addWidget(m_known);
    return footer;
}

QWidget* PeopleScreen::makeDetail()
{
    auto* detail = new QWidget;
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(15);
    auto* row = new QHBoxLayout;
    auto* back = new design::UlvaraButton;
    back->setObjectName(QStringLiteral("volverAPersonas"));
    back->setAccessibleName(QStringLiteral("Volver"));
    back->setSymbol("chevron.left");
    connect(back, &QPushButton::clicked, m_model.get(), &PeopleModel::closePerson);
    row->addWidget(back);
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("nombrePersona"));
    m_nameField->setPlaceholderText(QStringLiteral("Nombre de esta persona"));
    m_nameField->setMaximumWidth(300);
    m_nameField->setMinimumWidth(220);
    // textEdited reports typing only, not setText, so filling the field from the model does not
    // come back as an edit. Each edit reaches the model, whose change signal lets refresh update
    // the confirm button.
    connect(m_nameField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->setName(text.toStdString()); });
    row->addWidget(m_nameField);
    m_confirm = new design::UlvaraButton(QStringLiteral("Confirmar nombre y grupo"), {true, false});
    m_confirm->setObjectName(QStringLiteral("confirmarNombre"));
    connect(m_confirm, &QPushButton::clicked, m_model.get(), &PeopleModel::confirmPersonName);
    row->addWidget(m_confirm);
    row->addStretch(1);
    m_merge = new design::UlvaraButton(QStringLiteral("Unir con…"));
    m_merge->setObjectName(QStringLiteral("unirCon"));
    auto* mergeMenu = new QMenu(m_merge);
    // Filled each time it opens, so names, counts and faces are those of the moment and refresh
    // need not keep it up to date. clear() deletes the actions of the last opening.
    connect(mergeMenu, &QMenu::aboutToShow, this, [this, mergeMenu] {
        mergeMenu->clear();
        for (const PeopleModel::MergeChoice& choice : m_model->mergeChoices()) {
            QAction* action = mergeMenu->addAction(qs(choice.title));
            // Unnamed people read alike: their faces tell them apart.
            action->setIcon(mergeChoiceIcon(choice));
            // The id is copied into the handler, because the list of choices is gone by the time
            // an action is chosen.
            connect(action, &QAction::triggered, this,
                    [this, target = choice.person] { m_model->mergePerson(target); });
        }
    });
    // Matches the side of the pixmaps from mergeChoiceIcon, so the faces are not shrunk to the
    // style's own menu icon size.
    mergeMenu->setStyleSheet(QStringLiteral("QMenu { icon-size: %1px; }").arg(kMergeFace));
    m_merge->setMenu(mergeMenu);
    design::openMenuInsideWindow(m_merge, mergeMenu);
    row->addWidget(m_merge);
    column->addLayout(row);
    column->addWidget(new design::UlvaraLabel(
        QStringLiteral(
            "Revisa los rostros antes de confirmar. Usa «No es esta persona» para separar una coincidencia."),
        design::uiFont(design::kCaptionSize), design::UlvaraPalette::inkMuted));

    m_faceGrid = new design::SectionedGrid;
    m_faceGrid->setObjectName(QStringLiteral("rostrosDePersona"));
    design::SectionedGridMetrics metrics = gridMetrics(130, 180, 14, 18);
    metrics.margins = QMargins(0, 0, 0, 0);
    m_faceGrid->setMetrics(metrics);
    m_tiles = std::make_unique<FaceTiles>(*m_faceGrid, *m_model, m_cards->portraits());
    m_faceGrid->setSource(m_tiles.get(), m_tiles.get());
    connect(m_faceGrid, &design::SectionedGrid::itemClicked, this,
            [this](GridItem item, bool, QPoint position) {
                const FaceSample* sample = m_tiles->sampleAt(item);
                if (!sample) {
                    return;
                }
                const int width = m_faceGrid->itemRect(item).width();
                // Copied because rejecting replaces the index that the sample pointer leads into.
                const Uuid id = sample->id;
                // Click position and rectangles are both relative to the tile. A click elsewhere,
                // as on the portrait, does nothing.
                if (FaceTiles::openRect(width).contains(position)) {
                    m_model->openSamplePhoto(id);
                } else if (FaceTiles::rejectRect(width).contains(position)) {
                    m_model->rejectFaceSample(id);
                }
            });
    column->addWidget(m_faceGrid, 1);
    return detail;
}

QIcon PeopleScreen::mergeChoiceIcon(const PeopleModel::MergeChoice& choice)
{
    // The finished picture is kept in the shared cache under this small size, apart from the
    // card's one. A choice without a face, or with an unreadable crop, gets the same person symbol
    // as a card, drawn on a transparent pixmap.
    const QImage* face = choice.face ? m_cards->portraits().filled(m_model->cropFile(*choice.face),
                                                                   QSize(kMergeFace, kMergeFace), 6)
                                     : nullptr;
    if (face) {
        return QIcon(QPixmap::fromImage(*face));
    }
    QPixmap placeholder(kMergeFace, kMergeFace);
    placeholder.fill(Qt::transparent);
    QPainter painter(&placeholder);
    paintFacePortrait(painter, QRectF(placeholder.rect()), nullptr, 6, this);
    painter.end();
    return QIcon(placeholder);
}

// Runs for changes of the index and of the catalog alike, since tile titles and known names come
// from the photos. The invitation shows only while there are no people, whether or not known names
// are listed below it.
void PeopleScreen::reloadPeople()
{
    m_peopleGrid->reload();
    m_faceGrid->reload();
    m_empty->setVisible(m_model->sortedPeople().empty());
    rebuildKnownNames();
}

void PeopleScreen::rebuildKnownNames()
{
    std::vector<std::string> names = m_model->knownNames();
    // Both lists are sorted, so a plain comparison tells whether anything differs. Leaving here
    // keeps the existing links, and with them the keyboard focus, through catalog changes that
    // touch no name.
    if (names == m_knownNames) {
        return;
    }
    m_knownNames = std::move(names);
    QLayout* layout = m_known->layout();
    // takeAt hands over the layout item but not its widget, so both are deleted, the widget first
    // because it is reached through the item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_known->setVisible(!m_knownNames.empty());
    if (m_knownNames.empty()) {
        return;
    }
    layout->addWidget(new design::UlvaraLabel(QStringLiteral("Nombres que ya habías añadido"),
                                              design::uiFont(kHeadlineSize, QFont::DemiBold)));
    for (const std::string& name : m_knownNames) {
        auto* link = new design::LinkButton(qs(name), design::uiFont(design::kBodySize));
        link->setObjectName(QStringLiteral("nombreConocido"));
        // The name is captured by copy, because m_knownNames is replaced at the next change.
        connect(link, &QAbstractButton::clicked, this, [this, name] { m_model->searchName(name); });
        layout->addWidget(link);
    }
    m_peopleGrid->reload();
}

// Brings the controls in line with the model after a change and writes nothing back, so it can run
// any number of times with the same result.
void PeopleScreen::refresh()
{
    const PeopleModel& model = *m_model;
    m_running->setVisible(model.running());
    m_idle->setVisible(!model.running());
    // The total is 0 before the first run, and max keeps that from dividing by zero: 0 of 0 gives
    // 0, 30 of 120 gives 0.25.
    m_progress->setValue(static_cast<double>(model.processed()) / std::max(model.total(), 1));
    m_progressText->setText(QStringLiteral("%1/%2").arg(model.processed()).arg(model.total()));
    m_scope->setCurrentIndex(static_cast<int>(model.scope()));
    m_analyse->setEnabled(model.canAnalyse());
    m_menu->setEnabled(model.menuEnabled());

    const PersonEntry* shown = model.shownPerson();
    const std::optional<Uuid> shownID = shown ? std::optional(shown->person->id) : std::nullopt;
    // Another person, or none, reloads the faces and overwrites the name field even if it has the
    // focus, because its text belonged to the person before. This covers a merge, which moves the
    // page to the kept person, and a person who left the index.
    if (shownID != m_shown) {
        m_shown = shownID;
        m_faceGrid->reload();
        m_nameField->setText(qs(model.name()));
    } else if (!m_nameField->hasFocus() && m_nameField->text().toStdString() != model.name()) {
        // For the same person the text is only replaced when it differs and the field has no
        // focus, so typing and the cursor are not disturbed.
        m_nameField->setText(qs(model.name()));
    }
    m_main->setCurrentIndex(shown ? 1 : 0);
    m_confirm->setEnabled(model.canConfirmName());
    m_merge->setEnabled(model.canMerge());
    // The tiles draw "No es esta persona" dimmed while corrections wait.
    m_faceGrid->viewport()->update();

    m_message->setVisible(model.message().has_value());
    m_message->setText(qs(model.message().value_or("")));
}

void PeopleScreen::requestErase()
{
    if (!m_model->menuEnabled()) {
        return;
    }
    // The model is marked as erasing only while the question is open, and an empty callable counts
    // as a refusal. eraseFaceIndex checks for a running image job once more, since one may start
    // before the answer comes.
    m_model->setErasing(true);
    const bool confirmed = m_confirmErase && m_confirmErase(this);
    m_model->setErasing(false);
    if (confirmed) {
        m_model->eraseFaceIndex();
    }
}

// Registers a factory, not a screen: each call makes a new screen with a model of its own, owned
// by the given parent, while the engine is the one shared by the program.
void registerFacesScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::people,
                [](const screens::ScreenContext& context, QWidget* parent) -> QWidget* {
                    return new PeopleScreen(context.store, context.features, programEngine(), parent);
                });
}

} // namespace ulv::faces

#include "moc_PeopleScreen.cpp"
