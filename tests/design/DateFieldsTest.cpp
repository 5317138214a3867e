// A click on a part of a date picker selects that part, so typing replaces it: the year of a birth
// date is typed over without selecting it by hand.
#include "design/DateFields.h"
#include "support/DateTyping.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QLocale>

#include <gtest/gtest.h>

namespace ulv::design {
namespace {

struct PartCase
{
    const char* what;
    QDateTimeEdit::Section part;
    const char* typed;
    QDate expected;
};

void PrintTo(const PartCase& value, std::ostream* out)
{
    *out << value.what;
}

class DatePartTyping : public testing::TestWithParam<PartCase>
{};

TEST_P(DatePartTyping, AClickedPartIsReplacedByWhatIsTyped)
{
    QDateEdit picker;
    picker.setLocale(QLocale(QStringLiteral("es_MX")));
    picker.setDisplayFormat(QStringLiteral("d 'de' MMMM 'de' yyyy"));
    picker.setDate(QDate(2026, 12, 15));
    selectPartOnClick(picker);
    picker.resize(260, 30);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.activateWindow();
    picker.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.hasFocus(); }));

    test::typeIntoDatePart(picker, GetParam().part, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(picker.date(), GetParam().expected) << picker.text().toStdString();
}

// A click on a field without the keyboard focus, in a window that is not active: the window's
// activation gives the field its first focus, and the field then selects its day, during the click
// (as X11 delivers it) or after it. The part under the pointer must win either way.
TEST_P(DatePartTyping, AClickThatActivatesTheWindowSelectsThePartUnderThePointer)
{
    for (const bool activatedBeforeTheRelease : {true, false}) {
        SCOPED_TRACE(activatedBeforeTheRelease ? "activated between press and release" : "activated after");
        QWidget window;
        auto* first = new QLineEdit(&window);
        auto* picker = new QDateEdit(&window);
        picker->setLocale(QLocale(QStringLiteral("es_MX")));
        picker->setDisplayFormat(QStringLiteral("d 'de' MMMM 'de' yyyy"));
        picker->setCalendarPopup(true);
        picker->setDate(QDate(2026, 12, 15));
        selectPartOnClick(*picker);
        first->setGeometry(0, 0, 260, 30);
        picker->setGeometry(0, 40, 260, 30);
        window.resize(260, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
        QWidget elsewhere;
        elsewhere.resize(100, 40);
        elsewhere.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isActiveWindow(); }));

        auto* line = picker->findChild<QLineEdit*>();
        const QPoint part = test::datePartPoint(*picker, GetParam().part);
        QTest::mousePress(line, Qt::LeftButton, {}, part);
        if (activatedBeforeTheRelease) {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return picker->hasFocus(); }));
        }
        QTest::mouseRelease(line, Qt::LeftButton, {}, part);
        if (!activatedBeforeTheRelease) {
            // The click is handled while the window is still inactive.
            QCoreApplication::sendPostedEvents();
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return picker->hasFocus(); }));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return line->selectedText() == picker->sectionText(GetParam().part);
        })) << line->selectedText().toStdString();
        QTest::keyClicks(picker, QString::fromUtf8(GetParam().typed));
        EXPECT_EQ(picker->date(), GetParam().expected) << picker->text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parts, DatePartTyping,
    testing::Values(PartCase{"the year", QDateTimeEdit::YearSection, "1985", QDate(1985, 12, 15)},
                    PartCase{"the day", QDateTimeEdit::DaySection, "3", QDate(2026, 12, 3)},
                    PartCase{"a birth year", QDateTimeEdit::YearSection, "1975", QDate(1975, 12, 15)}));

} // namespace
} // namespace ulv::design
