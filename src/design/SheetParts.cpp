/*
 * Assembles sheets from ready-made pieces. presentSheet() creates the frame and lets the caller's
 * function fill it, typically with the header first and the button row last, since each is
 * appended at the column's current end. Both rows close the sheet through QDialog::reject, so
 * either way out gives the same result.
 */
#include "design/SheetParts.h"

#include "design/SheetFrame.h"
#include "design/SurfacePanel.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ulv::design {

SheetFrame* presentSheet(QWidget* parent, const std::function<void(SheetFrame&)>& fill)
{
    auto* sheet = new SheetFrame(parent, 520);
    // Filling comes before present(), which measures the content to choose the height.
    fill(*sheet);
    sheet->present();
    return sheet;
}

UlvaraButton* addSheetHeader(SheetFrame& sheet, const QString& title, double titleSize)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new UlvaraLabel(title, uiFont(titleSize), UlvaraPalette::ink, &sheet);
    label->setObjectName("sheet-title");
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* close = new UlvaraButton(QStringLiteral("Cerrar"), {false, true}, &sheet);
    close->setObjectName("sheet-close");
    QObject::connect(close, &QAbstractButton::clicked, &sheet, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignVCenter);
    sheet.column()->addLayout(row);
    sheet.setWindowTitle(title);
    return close;
}

QLineEdit* sheetTextField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(uiFont(kBodySize));
    field->setMinimumHeight(28);
    return field;
}

// The layout makes the panel the parent of `content`, so the panel owns it. The padding comes out
// of `height`: 120 leaves 106 for the content.
QWidget* surfaceFrame(QWidget* content, int height, QWidget* parent)
{
    auto* panel = new SurfacePanel(8, parent);
    panel->setFixedHeight(height);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(content);
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_TranslucentBackground);
    // Text editors and other scroll areas are QFrames and would draw their own border inside the
    // panel; other widgets skip this step.
    if (auto* frame = qobject_cast<QFrame*>(content)) {
        frame->setFrameShape(QFrame::NoFrame);
    }
    return panel;
}

UlvaraButton* addSheetButtons(SheetFrame* sheet, const QString& cancelTitle, UlvaraButton* confirm,
                              QWidget* between, bool confirmOnReturn)
{
    auto* row = new QHBoxLayout;
    auto* cancel = new UlvaraButton(cancelTitle, UlvaraButtonStyle{false, false}, sheet);
    cancel->setObjectName("sheetCancel");
    // Buttons in a dialog can become the default by themselves, and Return would then press
    // Cancel.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    row->addWidget(cancel);
    row->addStretch();
    if (between != nullptr) {
        row->addWidget(between);
    }
    if (confirm != nullptr) {
        // The sheet takes ownership of `confirm`. This precedes setDefault(), which registers the
        // button with the dialog found through its parents.
        confirm->setParent(sheet);
        confirm->setAutoDefault(false);
        confirm->setDefault(confirmOnReturn);
        row->addWidget(confirm);
    }
    sheet->column()->addLayout(row);
    return cancel;
}

} // namespace ulv::design
