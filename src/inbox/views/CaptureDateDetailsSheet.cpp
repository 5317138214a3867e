#include "inbox/views/CaptureDateDetailsSheet.h"

#include "design/Hairline.h"
#include "design/SheetFrame.h"
#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "inbox/SheetTexts.h"
#include "inbox/views/InboxColors.h"

#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

UlvaraLabel* line(const std::string& content, const QFont& font, const DynamicColor& color, QWidget* parent)
{
    auto* label = new UlvaraLabel(qtext(content), font, color, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

SheetFrame* openCaptureDateDetails(QWidget* parent, const PhotoAsset& photo)
{
    auto* sheet = new SheetFrame(parent, 570);
    sheet->setObjectName("capture-date-details");
    QVBoxLayout* column = sheet->column();
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(15);
    addSheetHeader(*sheet, QStringLiteral("Fechas detectadas"), 25);

    const CaptureDetailsTexts texts = captureDetailsTexts(photo);
    column->addWidget(line(texts.fileName, uiFont(12, QFont::Medium), UlvaraPalette::ink, sheet));
    if (texts.conflictNote) {
        UlvaraLabel* note = line(*texts.conflictNote, uiFont(12), kWarningOrange, sheet);
        note->setObjectName("capture-date-conflict");
        column->addWidget(note);
    }
    for (std::size_t index = 0; index < texts.rows.size(); ++index) {
        const CandidateRow& row = texts.rows[index];
        auto* entry = new QWidget(sheet);
        entry->setObjectName(QStringLiteral("capture-date-row-%1").arg(index));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(line(row.source, uiFont(12, QFont::Medium), UlvaraPalette::ink, entry));
        lines->addWidget(line(row.date, uiFont(12), UlvaraPalette::ink, entry));
        if (row.zone) {
            lines->addWidget(line(*row.zone, uiFont(kCaptionSize), UlvaraPalette::ink, entry));
        }
        column->addWidget(entry);
        column->addWidget(new Hairline(1, 1, sheet));
    }
    if (texts.summary) {
        UlvaraLabel* summary = line(*texts.summary, uiFont(12), UlvaraPalette::ink, sheet);
        summary->setObjectName("capture-date-summary");
        column->addWidget(summary);
    }
    column->addWidget(line(texts.fileDateNote, uiFont(kCaptionSize), UlvaraPalette::inkMuted, sheet));
    sheet->present();
    return sheet;
}

} // namespace ulv
