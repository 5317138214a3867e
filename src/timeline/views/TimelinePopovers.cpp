/*
 * Builds the two popup panels on a shared base that places and paints them. The help is fixed
 * content made in its constructor. The calendar is tied to the store's time anchor in both
 * directions: a changed anchor selects its day, and a picked day moves the anchor. Blocked signals
 * in showAnchor() keep the first direction from setting off the second. Closing a panel only hides
 * it, so the same object can be shown again.
 */
#include "timeline/views/TimelinePopovers.h"

#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "platform/IcuDates.h"
#include "timeline/TimelineModel.h"

#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulv {

using namespace design;

namespace {

// A line of the help: an icon in the accent colour and a sentence that wraps.
QWidget* helpLine(const char* symbol, const QString& sentence, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* icon = new QLabel(line);
    icon->setPixmap(symbolPixmap(symbol, 16, UlvaraPalette::accent.resolve(parent)));
    icon->setFixedSize(18, 18);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new UlvaraLabel(sentence, uiFont(kCalloutSize), UlvaraPalette::ink, line);
    text->setWordWrap(true);
    // The stretch gives the sentence all the width beside the fixed icon box, so the sentences of
    // all lines start at the same x.
    layout->addWidget(text, 1);
    return line;
}

// The day of a date in the application calendar.
QDate dayOf(Date date)
{
    // The selection handler of the go-to-date calendar uses the same application calendar, so a
    // day converted here and back stays the same day.
    const DateComponents parts = appCalendar().components(date);
    return QDate(parts.year, parts.month, parts.day);
}

// The calendar in the program's colours: a plain month title with chevrons, every day in ink (no
// red weekends), the chosen day on the accent, on the popover's canvas.
void styleCalendar(QCalendarWidget& calendar, const QWidget& shownIn)
{
    const QColor ink = UlvaraPalette::ink.resolve(&shownIn);
    const QColor muted = UlvaraPalette::inkMuted.resolve(&shownIn);
    const QColor accent = UlvaraPalette::accent.resolve(&shownIn);
    const QColor canvas = UlvaraPalette::canvas.resolve(&shownIn);
    // The colours are written into the style sheet as they resolve for shownIn at this moment. %1
    // is the ink, %2 the accent, %3 the muted ink and %4 the canvas, which is used twice.
    calendar.setStyleSheet(
        QString("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %4; }"
                "QCalendarWidget QToolButton { color: %1; background: transparent; border: none; "
                "font-weight: 600; padding: 4px; }"
                "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }"
                "QCalendarWidget QAbstractItemView { background: %4; color: %1; "
                "selection-background-color: %2; selection-color: white; outline: 0; }"
                "QCalendarWidget QAbstractItemView:disabled { color: %3; }")
            .arg(ink.name(), accent.name(), muted.name(), canvas.name()));
    // QCalendarWidget has its own red format for Saturday and Sunday; this one replaces it.
    QTextCharFormat days;
    days.setForeground(ink);
    calendar.setWeekdayTextFormat(Qt::Saturday, days);
    calendar.setWeekdayTextFormat(Qt::Sunday, days);
    QTextCharFormat header;
    header.setForeground(muted);
    header.setFont(uiFont(kCaptionSize, QFont::Medium));
    calendar.setHeaderTextFormat(header);
    // The month buttons are internal children of QCalendarWidget, reached by their object names.
    // If a name is not found, that button keeps its default arrow.
    if (auto* previous = calendar.findChild<QToolButton*>("qt_calendar_prevmonth")) {
        previous->setIcon(symbolIcon("chevron.left", ink));
    }
    if (auto* next = calendar.findChild<QToolButton*>("qt_calendar_nextmonth")) {
        next->setIcon(symbolIcon("chevron.right", ink));
    }
}

} // namespace

TimelinePopover::TimelinePopover(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void TimelinePopover::showBelow(const QWidget* anchor)
{
    // The size has to be settled first, because the position below is worked out from width() and
    // height().
    adjustSize();
    // Right edges are lined up by a shift of the difference in widths: a 30 wide anchor and a 330
    // wide popover give x = -300 in the anchor's coordinates. The 6 is the gap under the anchor.
    QPoint place = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height() + 6));
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // std::clamp needs a lower bound no greater than the upper one. A popover wider than the
        // screen would break that, so the upper bound is raised to the left edge and the popover
        // starts there; the vertical case works the same way with the top edge.
        place.setX(
            std::clamp(place.x(), available.left(), std::max(available.left(), available.right() - width())));
        place.setY(
            std::clamp(place.y(), available.top(), std::max(available.top(), available.bottom() - height())));
    }
    move(place);
    show();
}

void TimelinePopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), UlvaraPalette::canvas.resolve(this));
    painter.setPen(UlvaraPalette::hairline(this));
    // The half-pixel inset keeps the one-pixel line inside the widget; on the full rectangle the
    // right and bottom lines would fall just outside it.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

NavigationHelpPopover::NavigationHelpPopover(QWidget* parent) : TimelinePopover(parent)
{
    setObjectName("timeline-navigation-help");
    // With the width fixed, the wrapped sentences decide the height, which adjustSize() picks up
    // in showBelow().
    setFixedWidth(330);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(
        new UlvaraLabel("Muévete por tus recuerdos", uiFont(14, QFont::DemiBold), UlvaraPalette::ink, this));
    layout->addWidget(helpLine(
        "hand.tap", "Toca o haz clic en cualquier parte de una tarjeta para seleccionar el periodo.", this));
    layout->addWidget(
        helpLine("arrow.left.and.right", "Desliza horizontalmente para recorrer el tiempo.", this));
    layout->addWidget(helpLine("arrow.up.left.and.arrow.down.right",
                               "Pellizca para acercar o alejar la escala. También puedes usar \u2212 y +.",
                               this));
    layout->addWidget(helpLine("chevron.right",
                               "La flecha de cada tarjeta entra al detalle. Doble clic en una foto la abre.",
                               this));
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    // A plain widget paints its Window colour only with this set; without it the divider would not
    // show its colour.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, UlvaraPalette::hairline(parent));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);
    auto* keys = new UlvaraLabel(
        "Con la línea de tiempo activa: \u2190 \u2192 cambia de periodo. Esc termina la selección de rango.",
        uiFont(kCaptionSize), UlvaraPalette::inkMuted, this);
    keys->setWordWrap(true);
    layout->addWidget(keys);
}

GoToDatePopover::GoToDatePopover(TimelineModel& model, QWidget* parent)
    : TimelinePopover(parent), m_model(model), m_calendar(new QCalendarWidget(this)),
      m_showDay(new UlvaraButton("Ver día", UlvaraButtonStyle{true, false}, this))
{
    setObjectName("timeline-go-to-date");
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_calendar->setObjectName("timeline-go-to-date-calendar");
    m_calendar->setAccessibleName("Ir a");
    m_calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Mexico));
    // Set after the locale, because a locale change makes the calendar take its first weekday from
    // the locale.
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    // The parent is dereferenced here, so this popover cannot be made without one.
    styleCalendar(*m_calendar, *parent);
    layout->addWidget(m_calendar);
    m_showDay->setObjectName("timeline-show-day");
    layout->addWidget(m_showDay, 0, Qt::AlignHCenter);

    // Selects the anchor's day before the selection handler is connected, so opening the screen
    // does not move the anchor.
    showAnchor();
    connect(&m_model.store(), &PhotoStore::timeAnchorChanged, this, &GoToDatePopover::showAnchor);
    // Picking a day moves the anchor to it at the same time of day; it selects no period.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        // The time of day is carried over as seconds since the start of the anchor's day: from an
        // anchor at 15:30, 55800 seconds are added to the picked date. If the anchor lands on the
        // picked day, showAnchor() then finds it already selected and changes nothing.
        const QDate day = m_calendar->selectedDate();
        const AppCalendar calendar = appCalendar();
        const Date anchor = m_model.store().timeAnchor();
        const double timeOfDay = anchor.seconds - calendar.startOfDay(anchor).seconds;
        m_model.setAnchor(Date{calendar.date(day.year(), day.month(), day.day()).seconds + timeOfDay});
    });
    connect(m_showDay, &QAbstractButton::clicked, this, [this] {
        // No date is passed, since picking a day has already moved the anchor; pressing the button
        // without picking uses the anchor as it stands.
        m_model.selectPeriod(DropPrecision::day, TimeScale::hours);
        close();
    });
}

void GoToDatePopover::showAnchor()
{
    const QDate day = dayOf(m_model.store().timeAnchor());
    // An anchor that moves within the same day leaves the calendar alone. Otherwise the blocker
    // holds back selectionChanged, which would send the store's own change back through
    // setAnchor().
    if (day.isValid() && day != m_calendar->selectedDate()) {
        const QSignalBlocker quiet(m_calendar);
        m_calendar->setSelectedDate(day);
    }
}

} // namespace ulv
