/*
 * Builds a dialog whose width is fixed at construction and whose height is settled in present(),
 * so the column has to be filled before that call.
 */
#include "design/SheetFrame.h"

#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace ulv::design {

SheetFrame::SheetFrame(QWidget* parent, int width, std::optional<int> height)
    : QDialog(parent), m_column(new QVBoxLayout(this))
{
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so pointers to it or its children must not be used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_WindowPropagation);
    setModal(true);
    m_column->setContentsMargins(28, 28, 28, 28);
    m_column->setSpacing(20);
    m_column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedWidth(width);
    if (height) {
        setFixedHeight(*height);
    }
}

UlvaraLabel* SheetFrame::addTitle(const QString& title, double pixelSize)
{
    auto* label = new UlvaraLabel(title, uiFont(pixelSize), UlvaraPalette::ink, this);
    m_column->addWidget(label);
    setWindowTitle(title);
    return label;
}

void SheetFrame::present()
{
    // Equal limits mean the constructor fixed the height. Otherwise wrapping content gives its
    // height for this width, and sizeHint() serves when heightForWidth() is not positive; the
    // sheet is never made shorter than it already is.
    if (minimumHeight() != maximumHeight()) {
        resize(width(), std::max(height(), heightForWidth(width()) > 0 ? heightForWidth(width())
                                                                       : sizeHint().height()));
    }
    open();
}

void SheetFrame::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::canvas.resolve(this));
    // A hairline edge keeps the sheet apart from a window of the same colour behind it.
    painter.setPen(UlvaraPalette::hairline(this));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace ulv::design
