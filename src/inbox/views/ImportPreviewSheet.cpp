/*
 * Builds the sheet that shows an import plan and lets the user drop or confirm it.
 * fillImportPreview takes its wording from previewTexts, stacks the labels in the sheet's column
 * and adds a grid whose contents come from a PlanList. The grid asks that list for counts, heights
 * and painting, so no widget exists per file. The list and the confirm handler share ownership of
 * the plan, while the button handlers hold only a reference to the store, which must outlive the
 * sheet.
 */
#include "inbox/views/ImportPreviewSheet.h"

#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSymbol.h"
#include "inbox/SheetTexts.h"
#include "organizer/MoveChecks.h"
#include "screens/ScreenRegistry.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace ulv {

using namespace design;

namespace {

constexpr int kListHeight = 280;
constexpr int kLineGap = 4;
constexpr int kEntryGap = 12; // between entries, around their divider

int lineHeight(const QFont& font)
{
    // Rounds up so that a fractional font height does not lose a row of pixels: 14.3 becomes 15.
    // Cell heights and painting both use it, which keeps the two in step.
    return static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

UlvaraLabel* wrapped(const std::string& content, const QFont& font, const DynamicColor& color,
                     QWidget* parent)
{
    auto* label = new UlvaraLabel(qtext(content), font, color, parent);
    label->setWordWrap(true);
    return label;
}

// The files of the plan, one entry each, then the files that stay in the inbox under their heading:
// a one-column grid, so a plan of thousands of files opens at once. Each entry's lines are written
// when it is painted: the list keeps the plan, not a text for every file.
class PlanList final : public SectionedGridModel, public SectionedGridDelegate
{
public:
    // The grid receives bare pointers to this object as its model and its delegate, so the list
    // has to live as long as the grid uses it.
    PlanList(std::shared_ptr<const ImportPlan> plan, bool captureMode, SectionedGrid& grid)
        : m_plan(std::move(plan)), m_captureMode(captureMode), m_grid(grid)
    {
        SectionedGridMetrics metrics;
        metrics.minimumColumnWidth = 1;
        metrics.maximumColumnCount = 1;
        // Rows need no spacing because each cell carries its own gap at the bottom: kEntryGap in
        // an entry, kLineGap in a skipped file.
        metrics.rowSpacing = 0;
        metrics.columnSpacing = 0;
        metrics.headerSpacing = 8;
        metrics.sectionSpacing = kEntryGap;
        metrics.margins = QMargins(0, 0, 12, 4);
        grid.setMetrics(metrics);
        grid.setSource(this, this);
    }

    // The file of an entry of the first section; null for anything else.
    const ImportItem* itemAt(GridItem item) const
    {
        // The section is tested as well, since both sections number their items from 0: item 3 of
        // section 1 is a skipped file, not the fourth entry. The pointer leads into the plan and
        // stays valid while m_plan holds it.
        if (item.section != 0 || item.item < 0 || item.item >= static_cast<int>(m_plan->items.size())) {
            return nullptr;
        }
        return &m_plan->items[static_cast<std::size_t>(item.item)];
    }
    // The counterpart of itemAt for section 1. An item matches at most one of the two, so
    // paintCell and toolTip can try them in either order.
    const SkippedImportItem* skippedAt(GridItem item) const
    {
        if (item.section != 1 || item.item < 0 || item.item >= static_cast<int>(m_plan->skipped.size())) {
            return nullptr;
        }
        return &m_plan->skipped[static_cast<std::size_t>(item.item)];
    }

    // Section 0 is there even for a plan without items; section 1 exists only when something was
    // skipped, so its heading does not stand over an empty list.
    int sectionCount() const override { return m_plan->skipped.empty() ? 1 : 2; }
    int itemCount(int section) const override
    {
        return static_cast<int>(section == 0 ? m_plan->items.size() : m_plan->skipped.size());
    }

    int cellHeight(int /*width*/) const override { return entryHeight(); }
    int sectionCellHeight(int section, int /*width*/) const override
    {
        return section == 0 ? entryHeight() : skippedHeight();
    }

    int headerHeight(int section, int /*width*/) const override
    {
        // The first section gets no heading. The second gets one line of the font set in
        // paintHeader, so the two must change together.
        return section == 1 ? lineHeight(uiFont(kBodySize, QFont::Medium)) : 0;
    }

    void paintHeader(QPainter& painter, const QRect& rect, int /*section*/, bool /*hovered*/) override
    {
        painter.setFont(uiFont(kBodySize, QFont::Medium));
        painter.setPen(UlvaraPalette::ink.resolve(m_grid.viewport()));
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kSkippedHeading));
    }

    void paintCell(QPainter& painter, const QRect& rect, GridItem item, const CellState& /*state*/) override
    {
        const QWidget* view = m_grid.viewport();
        const QColor muted = UlvaraPalette::inkMuted.resolve(view);
        if (const SkippedImportItem* skipped = skippedAt(item)) {
            const QFont caption = uiFont(kCaptionSize);
            painter.setFont(caption);
            painter.setPen(muted);
            // Taking kLineGap off the bottom leaves exactly the two caption lines that
            // skippedHeight counts.
            painter.drawText(rect.adjusted(0, 0, 0, -kLineGap),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, qtext(skippedLine(*skipped)));
            return;
        }
        const ImportItem* entry = itemAt(item);
        if (entry == nullptr) {
            return;
        }
        const PreviewItemLines lines = previewItemLines(*entry, m_captureMode);
        int y = rect.top();
        // Draws one line at y and moves y below it, so the order of the calls is the order on
        // screen. Eliding in the middle keeps both ends of a long name or path readable.
        const auto draw = [&](const std::string& content, const QFont& font, const QColor& color) {
            painter.setFont(font);
            painter.setPen(color);
            const int height = lineHeight(font);
            painter.drawText(QRect(rect.left(), y, rect.width(), height), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(font).elidedText(qtext(content), Qt::ElideMiddle, rect.width()));
            y += height + kLineGap;
        };
        // These four fonts must match the sum in entryHeight; a further line or a larger size
        // added only here would run into the divider.
        draw(lines.fileName, uiFont(12, QFont::Medium), UlvaraPalette::ink.resolve(view));
        draw(lines.dateLine, uiFont(11), UlvaraPalette::accent.resolve(view));
        draw(lines.sourceLine, uiFont(kCaptionSize), muted);
        draw(lines.destination, uiFont(9), muted);
        // The divider lies in the gap under the text. In a cell 80 high with its top at 0, the
        // text ends at row 67, bottom() is 79 and the line falls on row 73, with five free rows
        // above it and six below.
        painter.fillRect(QRect(rect.left(), rect.bottom() - kEntryGap / 2, rect.width(), 1),
                         UlvaraPalette::hairline(view));
    }

    QString toolTip(GridItem item, QPoint /*position*/) const override
    {
        // Gives the full text where the cell may show a shortened one: the whole destination path
        // of an entry, or the whole line of a skipped file.
        if (const ImportItem* entry = itemAt(item)) {
            return qtext(entry->destination.string());
        }
        if (const SkippedImportItem* skipped = skippedAt(item)) {
            return qtext(skippedLine(*skipped));
        }
        return {};
    }

    // The cells of both sections: the entries of four lines with their divider, the skipped files
    // with room for two lines.
    int entryHeight() const
    {
        // Four lines have three gaps between them. With line heights of 15, 14, 13 and 12 a cell
        // is 54 + 12 + 12 = 78 high.
        return lineHeight(uiFont(12, QFont::Medium)) + lineHeight(uiFont(11)) +
               lineHeight(uiFont(kCaptionSize)) + lineHeight(uiFont(9)) + 3 * kLineGap + kEntryGap;
    }
    int skippedHeight() const { return 2 * lineHeight(uiFont(kCaptionSize)) + kLineGap; }

private:
    std::shared_ptr<const ImportPlan> m_plan; // never null
    bool m_captureMode;
    SectionedGrid& m_grid;
};

} // namespace

void fillImportPreview(PhotoStore& store, std::shared_ptr<const ImportPlan> plan, SheetFrame& sheet)
{
    // A null plan leaves the sheet untouched, and PlanList can rely on having one.
    if (!plan) {
        return;
    }
    sheet.setObjectName("import-preview");
    QVBoxLayout* column = sheet.column();
    column->setContentsMargins(27, 27, 27, 27);
    column->setSpacing(17);
    // Measured once while the sheet is filled; the figure does not follow the disk while the sheet
    // stays open.
    std::optional<std::int64_t> freeSpace = availableCapacity(plan->root);
    const PreviewTexts texts = previewTexts(*plan, freeSpace);

    auto* title = new UlvaraLabel(qtext(texts.title), uiFont(29), UlvaraPalette::ink, &sheet);
    title->setObjectName("preview-title");
    column->addWidget(title);
    sheet.setWindowTitle(qtext(texts.title));
    UlvaraLabel* summary = wrapped(texts.summary, uiFont(kBodySize), UlvaraPalette::accent, &sheet);
    summary->setObjectName("preview-summary");
    column->addWidget(summary);
    if (texts.albumNote) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new UlvaraSymbol("rectangle.stack", 13, UlvaraPalette::ink, QSize(16, 16), &sheet), 0,
                       Qt::AlignVCenter);
        UlvaraLabel* note = wrapped(*texts.albumNote, uiFont(kCalloutSize), UlvaraPalette::ink, &sheet);
        note->setObjectName("preview-album");
        row->addWidget(note, 1);
        column->addLayout(row);
    }
    UlvaraLabel* explanation = wrapped(texts.explanation, uiFont(13), UlvaraPalette::inkMuted, &sheet);
    explanation->setObjectName("preview-explanation");
    column->addWidget(explanation);
    column->addWidget(wrapped(texts.afterNote, uiFont(kCaptionSize), UlvaraPalette::inkMuted, &sheet));
    if (texts.precisionNote) {
        UlvaraLabel* note =
            wrapped(*texts.precisionNote, uiFont(kCaptionSize), UlvaraPalette::inkMuted, &sheet);
        note->setObjectName("preview-precision");
        column->addWidget(note);
    }
    auto* space = new QHBoxLayout;
    space->setSpacing(20);
    auto* backup = new UlvaraLabel(qtext(texts.backup), uiFont(kCaptionSize), UlvaraPalette::accent, &sheet);
    backup->setObjectName("preview-backup");
    auto* extra =
        new UlvaraLabel(qtext(texts.extraSpace), uiFont(kCaptionSize), UlvaraPalette::accent, &sheet);
    extra->setObjectName("preview-extra-space");
    space->addWidget(backup, 0, Qt::AlignVCenter);
    space->addWidget(extra, 0, Qt::AlignVCenter);
    space->addStretch(1);
    column->addLayout(space);
    if (texts.freeSpace) {
        auto* free =
            new UlvaraLabel(qtext(*texts.freeSpace), uiFont(kCaptionSize), UlvaraPalette::inkMuted, &sheet);
        free->setObjectName("preview-free-space");
        column->addWidget(free);
    }

    auto* grid = new SectionedGrid(&sheet);
    grid->setObjectName("preview-list");
    grid->setFixedHeight(kListHeight);
    auto* list = new PlanList(plan, texts.captureMode, *grid);
    // PlanList is no QObject and has no parent, so the grid's destroyed signal frees it. That
    // signal comes from the QObject destructor, after the grid's own destructor has run, so the
    // list is still there while the grid shuts down.
    QObject::connect(grid, &QObject::destroyed, [list] { delete list; });
    QObject::connect(grid, &SectionedGrid::contextMenuRequested, grid,
                     [grid, list](GridItem item, QPoint position) {
                         // itemAt answers null for skipped files, so only entries of the plan get
                         // a menu.
                         const ImportItem* entry = list->itemAt(item);
                         if (entry == nullptr) {
                             return;
                         }
                         // popup() returns at once, so the menu lives on the heap and deletes
                         // itself when closed. The path is copied into the handler, which then
                         // needs neither the entry nor the list.
                         auto* menu = new QMenu(grid);
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         const QString path = qtext(entry->destination.string());
                         QObject::connect(menu->addAction(QStringLiteral("Copiar ruta")), &QAction::triggered,
                                          menu, [path] { QApplication::clipboard()->setText(path); });
                         menu->popup(position);
                     });
    column->addWidget(grid);

    UlvaraLabel* destination =
        wrapped(texts.destination, uiFont(kCaptionSize), UlvaraPalette::inkMuted, &sheet);
    destination->setObjectName("preview-destination");
    // Two caption lines at most, so a long path cannot push the buttons down.
    destination->setMaximumHeight(2 * lineHeight(uiFont(kCaptionSize)));
    destination->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(destination);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new UlvaraButton(QStringLiteral("Cancelar"), {false, false}, &sheet);
    cancel->setObjectName("preview-cancel");
    auto* confirm = new UlvaraButton(qtext(texts.confirmTitle), {true, false}, &sheet);
    confirm->setObjectName("preview-confirm");
    // Neither button answers Return: moving files must be a deliberate click, and Return must not
    // throw the prepared plan away either.
    cancel->setAutoDefault(false);
    confirm->setAutoDefault(false);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(confirm, 0, Qt::AlignVCenter);
    column->addLayout(buttons);

    QObject::connect(cancel, &QAbstractButton::clicked, &sheet, [&store, &sheet] {
        // Dropping the plan may destroy the sheet before setImportPlan returns; the guard then
        // reads null and reject() is not called on a dead object.
        QPointer<SheetFrame> guard(&sheet);
        store.setImportPlan(std::nullopt);
        if (guard) {
            guard->reject();
        }
    });
    // The handler owns a share of the plan, so the reference given to the store stays valid even
    // if the store lets go of its own plan during the call. The refusal is asked for at the click
    // because the store's state can change while the sheet is open.
    QObject::connect(confirm, &QAbstractButton::clicked, &sheet, [&store, &sheet, plan] {
        QPointer<SheetFrame> guard(&sheet);
        if (const std::optional<std::string> refusal = store.confirmationRefusal(*plan)) {
            store.setError(*refusal);
        } else {
            store.confirmOrganization(*plan);
        }
        // The sheet closes in both cases; after a refusal the reason is left in the store's error.
        if (guard) {
            guard->accept();
        }
    });
}

void fillImportPreviewSheet(const screens::SheetContext& context, SheetFrame& sheet)
{
    fillImportPreview(context.store, context.plan, sheet);
}

} // namespace ulv
