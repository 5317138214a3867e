#pragma once

// Typing into a date picker as a user does, for widget tests (header-only: the core tests' library
// has no Widgets): a click on one part of the shown date, then keys.

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTest>

namespace ulv::test {

// The middle of the picker's part (day, month, year) in its line edit.
inline QPoint datePartPoint(QDateTimeEdit& picker, QDateTimeEdit::Section part)
{
    auto* line = picker.findChild<QLineEdit*>();
    const int start = line->text().indexOf(picker.sectionText(part));
    line->setCursorPosition(start + static_cast<int>(picker.sectionText(part).size() / 2));
    const QPoint middle = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    line->setCursorPosition(0);
    return middle;
}

// Clicks the middle of the picker's part with the mouse.
inline void clickDatePart(QDateTimeEdit& picker, QDateTimeEdit::Section part)
{
    QTest::mouseClick(picker.findChild<QLineEdit*>(), Qt::LeftButton, {}, datePartPoint(picker, part));
}

// Clicks the part and, once the click has selected it (or after a second, when nothing does), types
// the text.
inline void typeIntoDatePart(QDateTimeEdit& picker, QDateTimeEdit::Section part, const QString& text)
{
    clickDatePart(picker, part);
    [[maybe_unused]] const bool selected =
        QTest::qWaitFor([&] { return picker.findChild<QLineEdit*>()->hasSelectedText(); }, 1000);
    QTest::keyClicks(&picker, text);
}

} // namespace ulv::test
