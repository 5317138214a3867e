/*
 * Builds the widgets that story sheets share and puts them into a sheet frame. `presentSheet`
 * makes the frame, lets the caller's function fill it and only then shows it. The button row goes
 * into the frame's column when `addSheetButtons` is called, so a fill function calls it after
 * adding the content that belongs above.
 */
#include "library/views/SheetParts.h"

#include "design/Shapes.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

class SurfacePanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRoundedRect(painter, QRectF(rect()), 8, UlvaraPalette::surface.resolve(this));
    }
};

} // namespace

QLineEdit* sheetTextField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(uiFont(kBodySize));
    field->setMinimumHeight(28);
    return field;
}

QWidget* surfaceFrame(QWidget* content, int height, QWidget* parent)
{
    auto* panel = new SurfacePanel(parent);
    panel->setFixedHeight(height);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->addWidget(content);
    // The content gives up its own background and, if it is a QFrame, its border; otherwise it
    // would cover the rounded surface that the panel paints beneath it.
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_TranslucentBackground);
    if (auto* frame = qobject_cast<QFrame*>(content)) {
        frame->setFrameShape(QFrame::NoFrame);
    }
    return panel;
}

SheetFrame* presentSheet(QWidget* parent, const std::function<void(SheetFrame&)>& fill)
{
    auto* sheet = new SheetFrame(parent, 520);
    fill(*sheet);
    sheet->present();
    return sheet;
}

UlvaraButton* addSheetButtons(SheetFrame* sheet, const QString& cancelTitle, UlvaraButton* confirm,
                              QWidget* between, bool confirmOnReturn)
{
    auto* row = new QHBoxLayout;
    auto* cancel = new UlvaraButton(cancelTitle, UlvaraButtonStyle{false, false}, sheet);
    cancel->setObjectName("sheetCancel");
    // A push button in a QDialog is auto-default unless told otherwise, and Return could then
    // press it even though no default button was chosen.
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    row->addWidget(cancel);
    row->addStretch();
    if (between != nullptr) {
        row->addWidget(between);
    }
    if (confirm != nullptr) {
        // From here the sheet owns `confirm`, whatever parent the caller gave it.
        confirm->setParent(sheet);
        confirm->setAutoDefault(false);
        confirm->setDefault(confirmOnReturn);
        row->addWidget(confirm);
    }
    sheet->column()->addLayout(row);
    return cancel;
}

} // namespace ulv
