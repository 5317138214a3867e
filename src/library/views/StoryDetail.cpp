/*
 * Builds the page of one story and keeps it up to date: rows of texts and buttons above a photo
 * grid, whose sections depend on the story's kind. The constructor creates the widgets, connects
 * them and then calls `refresh`, which fills them from the store. Later store signals lead back to
 * `refresh`, at once for the catalog and on the next turn for search and filter. `m_story` is the
 * page's own copy, looked up again by its id at each refresh, while `m_visible` holds pointers to
 * the photos. User actions open a sheet or go to the store rather than changing the page's texts
 * directly.
 */
#include "library/views/StoryDetail.h"

#include "design/Confirmation.h"
#include "design/LinkButton.h"
#include "design/MenuPlacement.h"
#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSymbolButton.h"
#include "library/CatalogEdits.h"
#include "library/LibraryTexts.h"
#include "library/StoryLists.h"
#include "library/StoryPage.h"
#include "library/views/AddPhotosSheet.h"
#include "library/views/LibraryPainting.h"
#include "library/views/MomentTools.h"
#include "library/views/PhotoGrid.h"
#include "library/views/StoryForm.h"
#include "library/views/StoryListSheets.h"
#include "photoviews/PhotoThumbnail.h"
#include "store/PhotoStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ulv {

using namespace design;

namespace {

constexpr int kRailWidth = 65;
constexpr int kRailGap = 22;
constexpr int kRailLineMinimum = 125;
constexpr int kRailLabelHeight = 14;
constexpr int kRailSpacing = 9;
constexpr int kDot = 6;

// The time rail of a Moment row: its start, a dot, and a line down the row.
void paintRail(QPainter& painter, const QRect& section, const QString& label, const QWidget* widget)
{
    const QRect rail(section.left(), section.top(), kRailWidth, section.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(uiFont(kCaptionSize));
    painter.setPen(UlvaraPalette::violetLabel.resolve(widget));
    painter.drawText(QRect(rail.left(), rail.top(), rail.width(), kRailLabelHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, label);
    const double centre = rail.left() + rail.width() / 2.0;
    // The label, dot and line are stacked with the same constants that give a Moment row its
    // minimum height in `rebuildSections`; change both together.
    const double dotTop = rail.top() + kRailLabelHeight + kRailSpacing;
    painter.setPen(Qt::NoPen);
    painter.setBrush(UlvaraPalette::accent.resolve(widget));
    painter.drawEllipse(QRectF(centre - kDot / 2.0, dotTop, kDot, kDot));
    const double lineTop = dotTop + kDot + kRailSpacing;
    // In a row 163 high that starts at 0, the dot is at 23 and the line starts at 38.
    // QRect::bottom() is 162, so 124 remain and the minimum of 125 is used; a taller row gets a
    // line down to its bottom.
    painter.fillRect(
        QRectF(centre - 0.5, lineTop, 1, std::max<double>(kRailLineMinimum, rail.bottom() - lineTop)),
        UlvaraPalette::hairline(widget));
}

UlvaraButton* borderedButton(const QString& text, const char* symbol, QWidget* parent)
{
    auto* button = new UlvaraButton(text, UlvaraButtonStyle{false, true}, parent);
    // A std::string must not be built from a null pointer, so a button without a symbol skips
    // this.
    if (symbol != nullptr) {
        button->setSymbol(std::string(symbol));
    }
    return button;
}

} // namespace

StoryDetail::StoryDetail(PhotoStore& store, Story story, QWidget* parent)
    : QWidget(parent), m_store(store), m_story(std::move(story)), m_grid(new PhotoGrid(store, this)),
      m_menu(new QMenu(this))
{
    setObjectName("storyDetail");
    // The order matters: the signals are connected to widgets that `buildGrid` creates, and
    // `refresh` writes into those same widgets.
    buildGrid();
    connectSignals();
    refresh();
}

void StoryDetail::buildGrid()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    SectionedGridMetrics metrics;
    metrics.minimumColumnWidth = 180;
    metrics.margins = QMargins(28, 28, 28, 28);
    metrics.sectionSpacing = 22;
    m_grid->setMetrics(metrics);
    m_grid->setTopWidget(buildRowsAbove());

    // The hint is chosen once, when the page is built, as are the Moments button and the chapter
    // heading. `refresh` does not revisit them, so the page counts on its story keeping its kind.
    const bool event = m_story.kind == StoryKind::event;
    const bool moment = m_story.kind == StoryKind::moment;
    if (event || moment) {
        auto* hint = new UlvaraLabel(
            event ? QStringLiteral("Arrastra fotografías o Momentos para ampliar este capítulo.")
                  : QStringLiteral("El intervalo pertenece al Momento; cada archivo conserva "
                                   "su fecha de captura."),
            uiFont(kCaptionSize), UlvaraPalette::inkMuted);
        hint->setObjectName("storyHint");
        hint->setWordWrap(true);
        m_grid->setBottomWidget(hint);
    }
}

// Creates the rows in their order from top to bottom, with the texts that depend on the story left
// empty for `refresh`. The layout of the returned widget must stay a QVBoxLayout, because
// `refresh` casts it to that type to insert the cover.
QWidget* StoryDetail::buildRowsAbove()
{
    const bool event = m_story.kind == StoryKind::event;
    auto* top = new QWidget;
    auto* rows = new QVBoxLayout(top);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    m_kind = new UlvaraLabel(qtext(storyKindHeading(m_story.kind)), uiFont(9, QFont::Medium, 3),
                             UlvaraPalette::accent);
    m_title = new UlvaraLabel(QString(), uiFont(36));
    m_title->setObjectName("storyTitle");
    m_title->setWordWrap(true);
    m_period = new UlvaraLabel(QString(), uiFont(12), UlvaraPalette::inkMuted);
    m_period->setObjectName("storyPeriod");
    titles->addWidget(m_kind);
    titles->addWidget(m_title);
    titles->addWidget(m_period);
    header->addLayout(titles, 1);
    m_addPhotos = borderedButton(QStringLiteral("Añadir fotografías"), "plus", top);
    m_addPhotos->setObjectName("storyAddPhotos");
    header->addWidget(m_addPhotos, 0, Qt::AlignTop);
    m_momentsButton = borderedButton(QStringLiteral("Momentos"), "square.stack.3d.up", top);
    m_momentsButton->setObjectName("storyMoments");
    m_momentsButton->setVisible(event);
    header->addWidget(m_momentsButton, 0, Qt::AlignTop);
    m_actions = new UlvaraSymbolButton("ellipsis", 18, UlvaraPalette::inkMuted, QSize(28, 30), top,
                                       SymbolButtonFeedback::accentWhileHovered);
    m_actions->setObjectName("storyActions");
    m_actions->setToolTip(QStringLiteral("Más acciones"));
    header->addWidget(m_actions, 0, Qt::AlignTop);
    rows->addLayout(header);

    m_proposalRow = new QWidget(top);
    auto* proposal = new QHBoxLayout(m_proposalRow);
    proposal->setContentsMargins(0, 0, 0, 0);
    proposal->setSpacing(14);
    proposal->addWidget(
        new UlvaraLabel(QStringLiteral("Propuesta a partir de fechas y proximidad. Tú decides."),
                        uiFont(kCaptionSize), UlvaraPalette::inkMuted));
    m_acceptProposal =
        new UlvaraButton(QStringLiteral("Aceptar Momento"), UlvaraButtonStyle{true, true}, m_proposalRow);
    m_acceptProposal->setObjectName("storyAcceptProposal");
    proposal->addWidget(m_acceptProposal);
    proposal->addStretch();
    rows->addWidget(m_proposalRow);

    m_notes = new UlvaraLabel(QString(), uiFont(17));
    m_notes->setObjectName("storyNotes");
    m_notes->setColor(UlvaraPalette::ink, 0.8);
    m_notes->setWordWrap(true);
    rows->addWidget(m_notes);

    auto* photoRow = new QHBoxLayout;
    m_photoCount = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted);
    m_photoCount->setObjectName("storyPhotoCount");
    photoRow->addWidget(m_photoCount);
    photoRow->addStretch();
    m_timelineLink = new LinkButton(QStringLiteral("Ver en Tiempo →"), uiFont(kBodySize), top);
    m_timelineLink->setObjectName("storyShowOnTimeline");
    photoRow->addWidget(m_timelineLink);
    rows->addLayout(photoRow);

    // The cover comes here, before m_noPhotos (made with the first photo it shows).
    auto* noPhotos = new UlvaraLabel(QStringLiteral("Añade fotografías o arrástralas desde Fotos."),
                                     uiFont(kBodySize), UlvaraPalette::inkMuted);
    noPhotos->setAlignment(Qt::AlignCenter);
    noPhotos->setMinimumHeight(180);
    noPhotos->setObjectName("storyNoPhotos");
    m_noPhotos = noPhotos;
    m_noPhotos->setVisible(false);
    rows->addWidget(m_noPhotos);

    m_chronicleHeading = new UlvaraLabel(QStringLiteral("Momentos del capítulo"), uiFont(24));
    m_chronicleHeading->setVisible(event);
    rows->addWidget(m_chronicleHeading);
    m_addMoments = borderedButton(QStringLiteral("Añadir Momentos…"), nullptr, top);
    m_addMoments->setObjectName("storyAddMoments");
    // Stays hidden except for an event without Moments, which `rebuildSections` finds out.
    m_addMoments->setVisible(false);
    rows->addWidget(m_addMoments, 0, Qt::AlignLeft);
    return top;
}

void StoryDetail::connectSignals()
{
    connect(m_addPhotos, &QAbstractButton::clicked, this, &StoryDetail::showAddPhotos);
    connect(m_momentsButton, &QAbstractButton::clicked, this, &StoryDetail::showMomentsPicker);
    connect(m_actions, &QAbstractButton::clicked, this, [this] {
        // The menu is filled again on each click, so its entries match the story and the photo
        // count of this moment.
        QMenu* menu = actionsMenu();
        menu->popup(menuPlaceFor(*m_actions, menu->sizeHint()));
    });
    connect(m_acceptProposal, &QAbstractButton::clicked, this,
            [this] { acceptProposal(m_store, m_story.id); });
    connect(m_timelineLink, &QAbstractButton::clicked, this, [this] { showOnTimeline(m_store, m_story); });
    connect(m_addMoments, &QAbstractButton::clicked, this, &StoryDetail::showMomentsPicker);
    m_grid->setDropHandler([this](const std::string& text) {
        // A copy: the drop changes the catalog, which refreshes this page.
        const Story target = m_story;
        return dropOnStory(m_store, target, {text});
    });
    connect(m_grid, &SectionedGrid::headerClicked, this, [this](int section) {
        // Section numbers follow `rebuildSections`: the Moments come first, in the order of
        // `eventMoments`, and the event's own photos last. With 3 Moments, sections 0 to 2 open a
        // Moment and section 3 is past the end, so it does nothing.
        const std::vector<const Story*> moments = eventMoments(m_store.catalog(), m_story);
        if (section < static_cast<int>(moments.size())) {
            openMoment(m_store, moments[static_cast<std::size_t>(section)]->id);
        }
    });
    // The grid and `m_visible` hold pointers to photos, so a catalog change is not left for the
    // next turn. Search and filter changes may come together and are merged into one refresh.
    connect(&m_store, &PhotoStore::catalogChanged, this, &StoryDetail::refresh);
    for (const auto signal : {&PhotoStore::queryChanged, &PhotoStore::filterChanged}) {
        connect(&m_store, signal, this, &StoryDetail::scheduleRefresh);
    }
}

void StoryDetail::scheduleRefresh()
{
    // Many signals in one turn queue one timer. If `refresh` runs directly before the timer fires,
    // it clears the flag and the timer finds nothing to do; being bound to this page, the timer
    // also does not fire once the page is destroyed.
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending) {
            refresh();
        }
    });
}

void StoryDetail::refresh()
{
    m_refreshPending = false;
    // The old record may be gone or replaced after a catalog change, so the story is found by id
    // and not through a kept pointer. The page also stops when the store has moved on to another
    // story.
    const Story* current = findStory(m_store.catalog(), m_story.id);
    if (current == nullptr || m_store.storyID() != m_story.id) {
        // The router closes the page; until then it shows nothing of a catalog it no longer matches.
        m_visible.clear();
        m_grid->setSections({});
        return;
    }
    // Everything below reads this fresh copy, including `rebuildSections`, so it has to be taken
    // before the widgets are filled.
    m_story = *current;
    m_visible = m_store.visiblePhotos();

    m_title->setText(qtext(m_story.title));
    const std::optional<std::string> period = storyPeriodLine(m_story);
    m_period->setVisible(period.has_value());
    m_period->setText(period ? qtext(*period) : QString());
    m_proposalRow->setVisible(m_story.proposed);
    m_notes->setVisible(!m_story.notes.empty());
    m_notes->setText(qtext(m_story.notes));
    m_photoCount->setText(qtext(pagePhotoCount(m_visible.size())));
    m_timelineLink->setVisible(m_story.start.has_value());

    const bool event = m_story.kind == StoryKind::event;
    // The thumbnail needs a photo to be constructed, so it is made with the first cover there is.
    // After that the same widget is kept: it changes its photo, hides when there is no cover and
    // is shown again when one returns.
    if (const PhotoAsset* cover = pageCover(m_visible, m_story)) {
        if (m_cover == nullptr) {
            m_cover = new PhotoThumbnail(m_store, *cover, !event, !event, false, std::nullopt);
            m_cover->setObjectName("storyCover");
            m_cover->setFixedHeight(event ? 300 : 350);
            // Lets `eventFilter` see double clicks on the cover.
            m_cover->installEventFilter(this);
            auto* rows = static_cast<QVBoxLayout*>(m_grid->topWidget()->layout());
            // Inserting at the index of `m_noPhotos` puts the cover directly above it, below the
            // photo count row; the layout also gives the new widget its parent.
            rows->insertWidget(rows->indexOf(m_noPhotos), m_cover);
        } else {
            m_cover->setPhoto(*cover);
        }
        m_cover->show();
    } else if (m_cover != nullptr) {
        m_cover->hide();
    }
    // An event never shows this text, since its Moments may fill the page even when it has no
    // photos of its own.
    m_noPhotos->setVisible(!event && m_visible.empty());
    rebuildSections(m_visible);
}

void StoryDetail::rebuildSections(const std::vector<const PhotoAsset*>& visible)
{
    std::vector<PhotoGridSection> sections;
    // A Moment or an album is a single section without a header, and it is kept even when there
    // are no photos.
    if (m_story.kind != StoryKind::event) {
        sections.push_back(PhotoGridSection{visible, std::nullopt, 0, 0, {}});
        m_grid->setSections(std::move(sections));
        return;
    }
    const Catalog& catalog = m_store.catalog();
    const std::vector<const Story*> moments = eventMoments(catalog, m_story);
    m_addMoments->setVisible(moments.empty());
    for (const Story* moment : moments) {
        PhotoGridSection section;
        // A Moment's row takes its photos from the catalog and the search text, not from
        // `visible`, which is used for the event's own photos further down.
        section.photos = momentRowPhotos(catalog, *moment, m_store.query());
        PhotoSectionHeader header;
        header.title = qtext(moment->title);
        header.titleFont = uiFont(24);
        header.symbol = "arrow.up.right";
        header.symbolSide = 11;
        header.clickable = true;
        header.height = 32;
        section.header = header;
        // Keeps the photos clear of the rail: 65 + 22 = 87 pixels from the left.
        section.indent = kRailWidth + kRailGap;
        // 14 + 9 + 6 + 9 + 125 = 163, the full height of the rail, so a Moment with few or no
        // photos still has room for its dot and line.
        section.minimumHeight = kRailLabelHeight + kRailSpacing + kDot + kRailSpacing + kRailLineMinimum;
        const QString label = qtext(momentRailLabel(*moment));
        // The label is captured by value because the grid paints later, when the text's local
        // variable is gone and the Moment's record may have been replaced.
        section.paintRoom = [label](QPainter& painter, const QRect& rect, const QWidget* widget) {
            paintRail(painter, rect, label, widget);
        };
        sections.push_back(std::move(section));
    }
    std::vector<const PhotoAsset*> own = eventPhotos(visible, m_story);
    // Without photos of its own the event gets no last section, so no header stands above an empty
    // space.
    if (!own.empty()) {
        PhotoSectionHeader header;
        header.title = QStringLiteral("Fotografías del Evento");
        header.titleFont = uiFont(23);
        header.height = 32;
        sections.push_back(PhotoGridSection{std::move(own), header, 0, 0, {}});
    }
    m_grid->setSections(std::move(sections));
}

QMenu* StoryDetail::actionsMenu()
{
    // Removes the entries of the previous opening, which would otherwise pile up. The lambdas
    // added below read `m_story` when they run, not when the menu is built.
    m_menu->clear();
    const StoryMenu entries = storyMenu(m_story, m_visible.size());
    m_menu->addAction(QStringLiteral("Editar título y fechas…"), this, &StoryDetail::showEditForm);
    if (entries.split) {
        // Splitting has two conditions: `split` decides whether the entry exists, `splitEnabled`
        // whether it can be chosen.
        m_menu->addAction(QStringLiteral("Dividir…"), this, [this] { showMomentTool(true); })
            ->setEnabled(entries.splitEnabled);
    }
    if (entries.merge) {
        m_menu->addAction(QStringLiteral("Fusionar con otro Momento…"), this,
                          [this] { showMomentTool(false); });
    }
    if (entries.ignore) {
        m_menu->addAction(QStringLiteral("Ignorar propuesta"), this, [this] {
            // A copy for the same reason as in the drop handler: if the catalog changes during the
            // call, `refresh` assigns `m_story` while the argument may still be in use.
            const Story proposal = m_story;
            m_store.dismissProposal(proposal);
        });
    }
    m_menu->addSeparator();
    m_menu->addAction(qtext(entries.removeTitle), this, &StoryDetail::confirmRemoval);
    return m_menu;
}

bool StoryDetail::eventFilter(QObject* watched, QEvent* event)
{
    // Until the first cover is made `m_cover` is null and matches no watched object. Returning
    // true ends the double click here, so the thumbnail does not handle it as well.
    if (watched == m_cover && event->type() == QEvent::MouseButtonDblClick) {
        m_store.focusPhoto(m_cover->photo().id);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StoryDetail::showEditForm()
{
    // `m_sheet` is shared by the edit form, the photo and Moment pickers, the Moment tools and the
    // removal question, so while it is set none of the others opens on top.
    if (!m_sheet) {
        m_sheet = presentSheet(
            this, [this](SheetFrame& sheet) { StoryForm::fill(sheet, m_store, m_story.kind, m_story); });
    }
}

void StoryDetail::showAddPhotos()
{
    if (!m_sheet) {
        m_sheet =
            presentSheet(this, [this](SheetFrame& sheet) { AddPhotosSheet::fill(sheet, m_store, m_story); });
    }
}

void StoryDetail::showMomentsPicker()
{
    if (!m_sheet) {
        m_sheet = presentSheet(
            this, [this](SheetFrame& sheet) { EventMomentsPicker::fill(sheet, m_store, m_story); });
    }
}

void StoryDetail::showMomentTool(bool split)
{
    if (!m_sheet) {
        // `split` is captured by value along with the page; the function runs inside
        // `presentSheet`, before the sheet is shown.
        m_sheet = presentSheet(this, [this, split](SheetFrame& sheet) {
            MomentTools::fill(sheet, m_store, m_story,
                              split ? MomentTools::Mode::split : MomentTools::Mode::merge);
        });
    }
}

void StoryDetail::confirmRemoval()
{
    // The same guard as for the sheets, since the question is kept in `m_sheet` too.
    if (m_sheet) {
        return;
    }
    design::Confirmation confirmation;
    confirmation.title = qtext(removalTitle(m_story.kind));
    confirmation.message = qtext(kRemovalMessage);
    // The positions in this list are the numbers used below: 0 cancels, 1 removes, and the answer
    // handler compares with the same 1.
    confirmation.buttons = {QStringLiteral("Cancelar"), QStringLiteral("Quitar grupo")};
    confirmation.buttonNames = {QStringLiteral("sheetCancel"), QStringLiteral("storyRemovalConfirm")};
    confirmation.cancelButton = 0;
    confirmation.defaultButton = -1; // removing is never one Return away
    confirmation.destructiveButton = 1;
    confirmation.objectName = QStringLiteral("storyRemoval");
    m_sheet = design::openConfirmation(this, confirmation, design::ConfirmationLook::sheet,
                                       [&store = m_store, id = m_story.id](int answer) {
                                           if (answer == 1) {
                                               store.deleteStory(id);
                                           }
                                       });
}

} // namespace ulv
