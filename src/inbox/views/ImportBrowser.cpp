#include "inbox/views/ImportBrowser.h"

#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraProgressBar.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/InboxTexts.h"
#include "inbox/views/CaptureDateDetailsSheet.h"
#include "inbox/views/InboxFolderBar.h"
#include "inbox/views/InboxGridSource.h"
#include "inbox/views/InboxGuide.h"
#include "inbox/views/InboxPieces.h"
#include "inbox/views/InboxScopeBar.h"
#include "inbox/views/InboxStates.h"
#include "inbox/views/LearnedInboxSheet.h"
#include "store/PhotoStore.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

constexpr int kPromptMinimumHeight = 120;

// A row on the surface colour, optionally with a hairline along its top edge.
class ShadedRow : public QWidget
{
public:
    ShadedRow(double opacity, bool topLine, QWidget* parent)
        : QWidget(parent), m_opacity(opacity), m_topLine(topLine)
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), UlvaraPalette::surface.resolve(this, m_opacity));
        if (m_topLine) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillRect(QRectF(0, 0, width(), 0.7), withOpacity(UlvaraPalette::hairline(this), 0.8));
        }
    }

private:
    double m_opacity;
    bool m_topLine;
};

} // namespace

ImportBrowser::ImportBrowser(PhotoStore& store, FeatureLibrary* features, QWidget* parent)
    : QWidget(parent), m_store(store), m_features(features), m_model(new InboxBrowserModel(store, this))
{
    setObjectName("import-browser");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeScopeRow());
    column->addWidget(makeProgressRow());
    m_legend = new PeriodLegend(*m_model, this);
    column->addWidget(m_legend);

    m_grid = new SectionedGrid(this);
    m_grid->setObjectName("inbox-grid");
    m_source = new InboxGridSource(*m_model, *m_grid);
    m_grid->setTopWidget(makeTop());
    m_bottom = new QWidget;
    auto* bottom = new QVBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    m_emptyState = new InboxEmptyStateView(store, m_bottom);
    m_prompt = new InboxFolderPrompt(m_bottom);
    bottom->addWidget(m_emptyState);
    bottom->addWidget(m_prompt);
    m_grid->setBottomWidget(m_bottom);
    column->addWidget(m_grid, 1);

    m_folderBar = new InboxFolderBar(*m_model, this);
    column->addWidget(m_folderBar);

    connect(m_grid, &SectionedGrid::itemClicked, this, [this](GridItem item, bool toggle, QPoint) {
        if (const PhotoAsset* photo = m_source->photoAt(item)) {
            m_model->click(photo->id, toggle);
        }
    });
    connect(m_grid, &SectionedGrid::contextMenuRequested, this,
            [this](GridItem item, QPoint position) { showContextMenu(item.section, item.item, position); });
    connect(m_model, &InboxBrowserModel::listChanged, this, &ImportBrowser::listChanged);
    connect(m_model, &InboxBrowserModel::inboxFilterChanged, this, &ImportBrowser::refresh);
    connect(m_model, &InboxBrowserModel::scrollToTopWanted, this,
            [this] { m_grid->verticalScrollBar()->setValue(0); });
    connect(m_scopeBar, &InboxScopeBar::learningRequested, this, &ImportBrowser::showLearning);
    for (const auto signal : {&PhotoStore::inboxModeChanged, &PhotoStore::stagingRootChanged,
                              &PhotoStore::stagingScanStateChanged, &PhotoStore::stagingAssetsChanged,
                              &PhotoStore::loadingStagingChanged, &PhotoStore::planProgressChanged,
                              &PhotoStore::inboxGuideDismissedChanged, &PhotoStore::timelinePeriodChanged,
                              &PhotoStore::inboxSelectionChanged}) {
        connect(&store, signal, this, &ImportBrowser::refresh);
    }
    listChanged();
}

ImportBrowser::~ImportBrowser() = default;

QWidget* ImportBrowser::makeScopeRow()
{
    auto* row = new ShadedRow(0.55, true, this);
    row->setObjectName("inbox-scope-row");
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    m_scopeBar = new InboxScopeBar(*m_model, m_features, row);
    layout->addWidget(m_scopeBar);
    return row;
}

QWidget* ImportBrowser::makeProgressRow()
{
    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName("inbox-plan-progress");
    auto* row = new QHBoxLayout(m_progressRow);
    row->setContentsMargins(18, 7, 18, 7);
    row->setSpacing(8);
    m_progressBar = new UlvaraProgressBar(240, m_progressRow);
    row->addWidget(m_progressBar, 0, Qt::AlignVCenter);
    m_progressText = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted, m_progressRow);
    row->addWidget(m_progressText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* cancel = new UlvaraButton(QStringLiteral("Cancelar preparación"), {false, true}, m_progressRow);
    cancel->setObjectName("inbox-cancel-preparation");
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_store.cancelPreview(); });
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    return m_progressRow;
}

QWidget* ImportBrowser::makeTop()
{
    m_top = new QWidget;
    m_top->setObjectName("inbox-list-top");
    auto* column = new QVBoxLayout(m_top);
    column->setContentsMargins(0, 0, 0, 5);
    column->setSpacing(0);

    m_guideRow = new QWidget(m_top);
    auto* guide = new QVBoxLayout(m_guideRow);
    guide->setContentsMargins(0, 9, 0, 0);
    m_guide = new InboxGuideCard(m_store, m_guideRow);
    guide->addWidget(m_guide);
    column->addWidget(m_guideRow);

    m_chipRow = new QWidget(m_top);
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 10, 0, 0);
    chips->setSpacing(6);
    for (const InboxFilter filter : kAllInboxFilters) {
        auto* chip = new FilterChip(qtext(std::string(title(filter))), m_chipRow);
        chip->setObjectName(QStringLiteral("inbox-chip-%1").arg(static_cast<int>(filter)));
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { m_model->setInboxFilter(filter); });
        m_chips[static_cast<std::size_t>(filter)] = chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addWidget(m_chipRow);

    m_statusRow = new QWidget(m_top);
    auto* status = new QVBoxLayout(m_statusRow);
    status->setContentsMargins(2, 8, 2, 6);
    status->setSpacing(3);
    m_status = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted, m_statusRow);
    m_status->setObjectName("folder-preview-status");
    m_status->setElideMode(Qt::ElideRight);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    status->addWidget(m_status);
    // A whole sentence that says why and what to do: wrapped, never cut.
    m_nonUtf8Names = new UlvaraLabel(QString(), uiFont(kCaptionSize), UlvaraPalette::inkMuted, m_statusRow);
    m_nonUtf8Names->setObjectName("folder-preview-non-utf8-names");
    m_nonUtf8Names->setWordWrap(true);
    m_nonUtf8Names->setVisible(false);
    status->addWidget(m_nonUtf8Names);
    column->addWidget(m_statusRow);
    return m_top;
}

void ImportBrowser::listChanged()
{
    refresh();
    m_source->reload();
}

void ImportBrowser::refresh()
{
    const bool inbox = m_store.inboxMode();
    const bool hasFolder = m_store.stagingRoot().has_value();

    m_progressRow->setVisible(m_store.loadingStaging());
    m_progressBar->setValue(m_store.planProgress());
    m_progressText->setText(qtext(planProgressText(m_store.planProgress())));
    m_legend->refresh();

    m_guideRow->setVisible(!m_store.inboxGuideDismissed());
    m_chipRow->setVisible(inbox);
    for (const InboxFilter filter : kAllInboxFilters) {
        FilterChip* chip = m_chips[static_cast<std::size_t>(filter)];
        chip->setCount(m_model->chipCount(filter));
        chip->setCurrent(filter == m_model->inboxFilter());
    }
    const FolderPreviewState& scan = m_store.stagingScanState();
    const InboxListParts parts = inboxListParts(inbox, hasFolder, scan, m_model->filteredPhotos().empty(),
                                                m_model->sourceQuery(), m_store.timelinePeriod().has_value());
    m_statusRow->setVisible(parts.folderStatus);
    m_status->setText(qtext(scan.statusText()));
    const std::string skipped = nonUtf8NamesText(scan);
    m_nonUtf8Names->setText(qtext(skipped));
    m_nonUtf8Names->setVisible(!skipped.empty());

    m_source->setShowsGroups(!parts.folderPrompt);
    m_prompt->setVisible(parts.folderPrompt);
    m_emptyState->setVisible(parts.emptyState.has_value());
    if (parts.emptyState) {
        m_emptyState->show(emptyStateContent(*parts.emptyState, scan, m_store.stagingAssets().empty()));
    }
    m_bottom->setVisible(parts.folderPrompt || parts.emptyState);
    fitPrompt();
    m_grid->viewport()->update();
}

void ImportBrowser::fitPrompt()
{
    if (!m_prompt->isVisibleTo(this)) {
        return;
    }
    const int top = m_top->isVisibleTo(this) ? m_top->sizeHint().height() : 0;
    const int room = m_grid->viewport()->height() - top - m_grid->metrics().sectionSpacing -
                     m_grid->metrics().margins.bottom();
    m_prompt->setMinimumHeight(std::max(kPromptMinimumHeight, room));
}

void ImportBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitPrompt();
}

void ImportBrowser::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::surface.resolve(this, 0.2));
}

void ImportBrowser::showContextMenu(int section, int item, QPoint globalPosition)
{
    const PhotoAsset* photo = m_source->photoAt(GridItem{section, item});
    if (photo == nullptr) {
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("inbox-tile-menu");
    QAction* dates = menu->addAction(QStringLiteral("Ver fechas detectadas"));
    connect(dates, &QAction::triggered, this, [this, copy = *photo] { showCaptureDates(copy); });
    menu->popup(globalPosition);
}

void ImportBrowser::showCaptureDates(const PhotoAsset& photo)
{
    if (m_detailsSheet) {
        m_detailsSheet->reject();
    }
    m_detailsSheet = openCaptureDateDetails(window(), photo);
}

void ImportBrowser::showLearning()
{
    if (m_features == nullptr || m_learningSheet) {
        return;
    }
    m_learningSheet = openLearnedInbox(window(), m_store, *m_features);
}

} // namespace ulv
