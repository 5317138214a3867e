/*
 * Builds the header and the divider that the inbox's sheets put into their layouts. The header
 * goes straight into the sheet's own column, so its place depends on when it is added, whereas the
 * divider is returned for the caller to place.
 */
#include "inbox/views/SheetParts.h"

#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

class Divider : public QWidget
{
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up for this widget at each paint, so a repaint picks up a changed
        // one.
        painter.fillRect(rect(), UlvaraPalette::hairline(this));
    }
};

} // namespace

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
    // Closing this way rejects the dialog, so code waiting for its result sees a cancel.
    QObject::connect(close, &QAbstractButton::clicked, &sheet, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignVCenter);
    sheet.column()->addLayout(row);
    sheet.setWindowTitle(title);
    return close;
}

QWidget* makeDivider(QWidget* parent)
{
    return new Divider(parent);
}

} // namespace ulv
