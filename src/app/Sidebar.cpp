/*
 * Builds the navigation column and keeps it in step with the store. A click, or a drag resting on
 * a row, asks the store to navigate; the highlight changes only when the store reports its new
 * destination, so rows never select themselves. The folder card works the same way: its button
 * calls the store, and the store's signals refresh its texts. Widgets created here without a
 * parent get one when they are added to a layout or scroll area.
 */
#include "app/Sidebar.h"

#include "app/ShellModels.h"
#include "design/Shapes.h"
#include "design/Symbols.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraBrand.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSymbol.h"
#include "store/PhotoStore.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ulv::app {

using namespace ulv::design;

namespace {

// Also the height in sizeHint, which the Fixed vertical policy makes the row's actual height.
constexpr int kRowHeight = 35;
constexpr int kRowMargin = 5;
constexpr double kLabelPadding = 13;
constexpr double kRowRadius = 12;

} // namespace

// ---- Rows ---------------------------------------------------------------------------------------

SidebarRow::SidebarRow(Destination destination, QWidget* parent)
    : QAbstractButton(parent), m_destination(destination), m_spring(new QTimer(this))
{
    // Without this Qt sends the row no drag events, and the spring timer would never start.
    setAcceptDrops(true);
    m_spring->setSingleShot(true);
    m_spring->setInterval(kSpringDelay);
    // Going through click() makes a resting drag emit the same clicked signal as the mouse, so
    // both take one path to the store.
    connect(m_spring, &QTimer::timeout, this, &QAbstractButton::click);
    setObjectName(QString::fromStdString(navigationIdentifier(destination)));
    setAccessibleName(qtext(title(destination)));
    setText(qtext(title(destination)));
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a mouse click does not take the focus from the widget that has it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::setSelected(bool selected)
{
    // Sidebar::refresh calls this for each row on a destination change; the test limits repainting
    // to rows whose state really changes.
    if (m_selected != selected) {
        m_selected = selected;
        update();
    }
}

QSize SidebarRow::sizeHint() const
{
    return {180, kRowHeight};
}

void SidebarRow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insets the highlight from the sides only. In a row 180 wide it runs from 5 to 175, and the
    // positions below are measured from it.
    const QRectF area = QRectF(rect()).adjusted(kRowMargin, 0, -kRowMargin, 0);
    if (m_selected) {
        QLinearGradient fill(area.topLeft(), area.topRight());
        fill.setColorAt(0, UlvaraPalette::accent.resolve(this, 0.14));
        fill.setColorAt(1, UlvaraPalette::violet.resolve(this, 0.07));
        fillRoundedRect(painter, area, kRowRadius, fill);
        strokeRoundedRectInside(painter, area, kRowRadius, UlvaraPalette::accent.resolve(this, 0.12), 0.7);
    }
    const QColor foreground =
        m_selected ? UlvaraPalette::accent.resolve(this) : UlvaraPalette::ink.resolve(this, 0.83);
    // Running position from left to right. In the 180-wide row the symbol starts at 18 and, after
    // its 22 pixels and a gap of 11, the text starts at 51.
    double x = area.left() + kLabelPadding;
    drawSymbol(painter, symbol(m_destination), QRectF(x, area.top(), 22, area.height()), 17, foreground);
    x += 22 + 11;
    const QFont font = uiFont(12, m_selected ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(foreground);
    // Room for the 5-pixel dot and an 11-pixel gap, so a long title is elided before it reaches
    // the dot. At width 180 the text ends at 146 when selected and at 162 otherwise.
    const double dotSpace = m_selected ? 5 + 11 : 0;
    const QRectF textRect(x, area.top(), area.right() - kLabelPadding - dotSpace - x, area.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textRect.width()));
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(UlvaraPalette::accent.resolve(this));
        // The centre is half a diameter inside the padding: at width 180 it is 159.5, so the dot
        // covers 157 to 162, just past the gap left after the text.
        painter.drawEllipse(QPointF(area.right() - kLabelPadding - 2.5, area.center().y()), 2.5, 2.5);
    }
}

void SidebarRow::dragEnterEvent(QDragEnterEvent* event)
{
    // Taken only to follow the drag: the row itself never accepts the drop.
    event->accept();
    // The open section has nothing to spring to. For the others, start() begins the full delay
    // again on each entry.
    if (!m_selected) {
        m_spring->start();
    }
}

void SidebarRow::dragMoveEvent(QDragMoveEvent* event)
{
    // Refusing the move tells the drag source that nothing can be dropped here, while the timer
    // keeps running until the drag leaves.
    event->ignore();
}

void SidebarRow::dragLeaveEvent(QDragLeaveEvent* /*event*/)
{
    // A drag that only crosses the row must not open its section later.
    m_spring->stop();
}

void SidebarRow::dropEvent(QDropEvent* event)
{
    // Stops a pending spring as well, so navigation can't follow once the drag has ended.
    m_spring->stop();
    event->ignore();
}

// ---- Folder card --------------------------------------------------------------------------------

FolderCard::FolderCard(PhotoStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("folder-card"));
    auto* outer = new QVBoxLayout(this);
    // 9 outside the card's stroke, 11 inside it.
    outer->setContentsMargins(9 + 11, 9 + 11, 9 + 11, 9 + 11);
    outer->setSpacing(9);

    auto* row = new QHBoxLayout;
    row->setSpacing(9);
    auto* icon = new UlvaraSymbol("photo.stack", 17, UlvaraPalette::accent, QSize(20, 20));
    m_icon = icon;
    m_name = new UlvaraLabel(QString(), uiFont(10, QFont::DemiBold));
    m_name->setWordWrap(true);
    // Long library names wrap, but the label is capped at two lines of its own font so that the
    // card doesn't keep growing.
    const int lineHeight = QFontMetrics(m_name->font()).lineSpacing();
    m_name->setMaximumHeight(2 * lineHeight);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 1, Qt::AlignVCenter);
    outer->addLayout(row);

    m_button = new UlvaraButton(QString(), {false, false});
    m_button->setObjectName(QStringLiteral("folder-card-button"));
    m_button->setContentAlignment(Qt::AlignLeft);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    outer->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_store.chooseLibraryFolder(); });
    // Needs the icon, label and button made above, and gives them their first contents.
    refresh();
}

void FolderCard::refresh()
{
    const bool demo = m_store.demo();
    // Points at a string literal, so symbol() can return it without anyone owning or freeing it.
    m_symbol = demo ? "photo.stack" : "externaldrive";
    // The header holds the icon as a plain QWidget; the cast is valid because the constructor
    // stores a UlvaraSymbol there and nothing replaces it.
    static_cast<UlvaraSymbol*>(m_icon)->setName(m_symbol);
    m_name->setText(QString::fromStdString(m_store.libraryName()));
    m_button->setText(demo ? QStringLiteral("Elegir mi carpeta") : QStringLiteral("Cambiar carpeta"));
}

QString FolderCard::libraryName() const
{
    return m_name->text();
}

void FolderCard::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same 9 pixels as the outer part of the layout margins, so the contents sit 11 inside the
    // painted edge. Change both together.
    const QRectF card = QRectF(rect()).adjusted(9, 9, -9, -9);
    fillRoundedRect(painter, card, 15, UlvaraPalette::surface.resolve(this, 0.65));
    strokeRoundedRectInside(painter, card, 15, withOpacity(UlvaraPalette::hairline(this), 0.6), 0.6);
}

// ---- Sidebar ------------------------------------------------------------------------------------

Sidebar::Sidebar(PhotoStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* brand = new UlvaraBrand(true);
    const QMargins shadow = brand->shadowMargins();
    auto* brandBox = new QHBoxLayout;
    // The brand widget includes room for its shadow. Subtracting that lines up the visible part
    // instead: with a left shadow of 4 the margin becomes 10, and the brand still appears 14 from
    // the edge.
    brandBox->setContentsMargins(14 - shadow.left(), 15 - shadow.top(), 14 - shadow.right(),
                                 15 - shadow.bottom());
    brandBox->addWidget(brand);
    brandBox->addStretch();
    column->addLayout(brandBox);

    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(4);
    for (const SidebarGroup& group : sidebarGroups()) {
        // The archive group has a null header, so its row follows the previous group directly.
        if (group.header != nullptr) {
            auto* header =
                new UlvaraLabel(QString::fromUtf8(group.header), uiFont(8, QFont::DemiBold, group.tracking),
                                UlvaraPalette::inkMuted);
            header->setContentsMargins(17, static_cast<int>(group.paddingTop), 0,
                                       static_cast<int>(group.paddingBottom));
            listColumn->addWidget(header);
        }
        for (const Destination destination : group.rows) {
            auto* row = new SidebarRow(destination);
            // The destination is captured by value, because the loop variable is gone by the time
            // a click arrives.
            connect(row, &QAbstractButton::clicked, this,
                    [this, destination] { m_store.navigate(destination); });
            listColumn->addWidget(row);
            // Non-owning: the list widget is the parent of the rows and deletes them.
            m_rows.push_back(row);
        }
    }
    // Takes the spare height, keeping the rows packed at the top when the column is taller than
    // the list.
    listColumn->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clears the scroll area, its viewport and the list widget, so the background behind the
    // column shows through.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(scroll, 1);

    m_card = new FolderCard(store);
    column->addWidget(m_card);

    connect(&store, &PhotoStore::destinationChanged, this, &Sidebar::refresh);
    // These signals share one member-pointer type, which lets a braced list hold them.
    for (const auto signal :
         {&PhotoStore::demoChanged, &PhotoStore::catalogChanged, &PhotoStore::openingLibraryChanged}) {
        connect(&store, signal, m_card, &FolderCard::refresh);
    }
    // Sets the first highlight, since destinationChanged reports only later changes. The card has
    // already refreshed itself in its constructor.
    refresh();
}

void Sidebar::refresh()
{
    for (SidebarRow* row : m_rows) {
        // Compares each row with the store, so the old row is cleared and the new one marked in a
        // single pass.
        row->setSelected(row->destination() == m_store.destination());
    }
}

} // namespace ulv::app
