/*
 * Fills the story sheet from one set of field values and keeps that set current while the user
 * edits. The constructor computes the starting values, shows them in the widgets, then connects
 * the widgets' change signals so that edits flow back into the set. Saving reads only that set,
 * not the widgets. Title and date edits also re-evaluate the Save button and the date warning, so
 * those checks can run only once the button exists.
 */
#include "library/views/StoryForm.h"

#include "design/DateFields.h"
#include "design/SheetParts.h"
#include "design/Text.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "library/views/LibraryPainting.h"
#include "store/PhotoStore.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace ulv {

using namespace design;

namespace {

// Rounds to the nearest millisecond instead of cutting off: 12.3456 s becomes 12346 ms.
QDateTime toDateTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.toUnix() * 1000)),
                                          QTimeZone::utc());
}

// Drops the milliseconds, so the round trip is not exact: 12346 ms comes back as 12 s.
Date fromDateTime(const QDateTime& dateTime)
{
    return Date::fromUnix(static_cast<double>(dateTime.toSecsSinceEpoch()));
}

QDateTimeEdit* datePicker(const QString& name, Date value, QWidget* parent)
{
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(name);
    // Must come before setDateTime: the picker converts values to its own time spec, and under
    // local time it would show shifted hours.
    picker->setTimeSpec(Qt::UTC);
    // Month names in Spanish, whatever the system's language.
    picker->setLocale(QLocale(QStringLiteral("es_MX")));
    picker->setDisplayFormat(QStringLiteral("d MMM yyyy  HH:mm"));
    picker->setCalendarPopup(true);
    picker->setDateTime(toDateTime(value));
    design::selectPartOnClick(*picker);
    return picker;
}

} // namespace

StoryForm* StoryForm::fill(SheetFrame& sheet, PhotoStore& store, StoryKind kind,
                           std::optional<Story> existing, std::optional<Date> initialStart,
                           std::optional<Date> initialEnd)
{
    // Nobody deletes this by hand: the constructor passes the sheet as the QObject parent, which
    // destroys the form with it.
    return new StoryForm(sheet, store, kind, std::move(existing), initialStart, initialEnd);
}

// Members initialise in declaration order, so m_existing is filled before m_fields is computed
// from it. The `existing` parameter is moved from by then; the body must read m_existing.
StoryForm::StoryForm(SheetFrame& sheet, PhotoStore& store, StoryKind kind, std::optional<Story> existing,
                     std::optional<Date> initialStart, std::optional<Date> initialEnd)
    : QObject(&sheet), m_sheet(sheet), m_store(store), m_kind(kind), m_existing(std::move(existing)),
      m_fields(initialStoryForm(m_existing, initialStart, initialEnd, store.timeAnchor()))
{
    SheetFrame* frame = &sheet;
    frame->setObjectName("storyForm");
    frame->setFixedWidth(kWidth);
    QVBoxLayout* column = frame->column();
    column->setSpacing(18);
    frame->addTitle(qtext(storyFormHeader(kind, m_existing.has_value())), 28);

    m_title = sheetTextField(QStringLiteral("Título"), frame);
    m_title->setObjectName("storyFormTitle");
    m_title->setText(qtext(m_fields.title));
    column->addWidget(m_title);
    m_place = sheetTextField(QStringLiteral("Lugar personal (opcional)"), frame);
    m_place->setObjectName("storyFormPlace");
    m_place->setText(qtext(m_fields.place));
    column->addWidget(m_place);
    column->addWidget(
        new UlvaraLabel(QStringLiteral("Descripción"), uiFont(kBodySize), UlvaraPalette::inkMuted));
    m_notes = new QPlainTextEdit(frame);
    m_notes->setObjectName("storyFormNotes");
    m_notes->setPlainText(qtext(m_fields.notes));
    column->addWidget(surfaceFrame(m_notes, 90, frame));

    // For an Album the pickers and the warning stay null, so code outside this block must check
    // them before use.
    if (kind != StoryKind::album) {
        auto* dates = new QFormLayout;
        dates->setHorizontalSpacing(12);
        dates->setVerticalSpacing(8);
        // datePicker sets the starting value before the connections below exist, so showing a date
        // does not write it back without its fraction of a second.
        m_start = datePicker(QStringLiteral("storyFormStart"), m_fields.start, frame);
        m_end = datePicker(QStringLiteral("storyFormEnd"), m_fields.end, frame);
        dates->addRow(new UlvaraLabel(QStringLiteral("Desde"), uiFont(kBodySize)), m_start);
        dates->addRow(new UlvaraLabel(QStringLiteral("Hasta"), uiFont(kBodySize)), m_end);
        column->addLayout(dates);
        column->addWidget(new UlvaraLabel(qtext(storyFormReferenceLine(kind)), uiFont(kCaptionSize),
                                          UlvaraPalette::inkMuted));
        m_warning = new UlvaraLabel(qtext(kStoryFormDateWarning), uiFont(kCaptionSize));
        m_warning->setObjectName("storyFormDateWarning");
        m_warning->setColor(systemOrange);
        column->addWidget(m_warning);
        // A date left untouched keeps its seconds; one the user changes takes the picker's value.
        connect(m_start, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
            m_fields.start = fromDateTime(value);
            fieldsChanged();
        });
        connect(m_end, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
            m_fields.end = fromDateTime(value);
            fieldsChanged();
        });
    }
    column->addWidget(
        new UlvaraLabel(qtext(kStoryFormPhotosHint), uiFont(kCaptionSize), UlvaraPalette::inkMuted));

    m_save =
        new UlvaraButton(qtext(storyFormSaveTitle(m_existing.has_value())), UlvaraButtonStyle{true, false});
    m_save->setObjectName("storyFormSave");
    addSheetButtons(frame, QStringLiteral("Cancelar"), m_save, nullptr, true);
    connect(m_save, &QAbstractButton::clicked, this, &StoryForm::save);

    // Connected only now because fieldsChanged uses m_save; the setText above would otherwise have
    // reached it before the button was made.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_fields.title = text.toStdString();
        fieldsChanged();
    });
    // Place and description are stored without re-running the checks. If saving ever depends on
    // them, these handlers must call fieldsChanged too.
    connect(m_place, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_fields.place = text.toStdString(); });
    connect(m_notes, &QPlainTextEdit::textChanged, this,
            [this] { m_fields.notes = m_notes->toPlainText().toStdString(); });
    // Nothing above has run the checks yet; without this call the button and the warning would
    // keep their default state until the first edit.
    fieldsChanged();
}

void StoryForm::fieldsChanged()
{
    m_save->setEnabled(storyFormCanSave(m_kind, m_fields));
    if (m_warning != nullptr) {
        m_warning->setVisible(storyFormDatesInvalid(m_kind, m_fields));
    }
}

// m_fields is already up to date, since each edit wrote to it. An absent m_existing means a new
// story. The store is called before the sheet accepts, so code reacting to the acceptance runs
// after the save.
void StoryForm::save()
{
    saveStoryForm(m_store, m_kind, m_existing, m_fields);
    m_sheet.accept();
}

} // namespace ulv
