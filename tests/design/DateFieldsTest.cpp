// A click on a part of a date picker selects that part, so typing replaces it: the year of a birth
// date is typed over without selecting it by hand.
#include "design/DateFields.h"
#include "support/DateTyping.h"

#include <QDateEdit>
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

INSTANTIATE_TEST_SUITE_P(
    Parts, DatePartTyping,
    testing::Values(PartCase{"the year", QDateTimeEdit::YearSection, "1985", QDate(1985, 12, 15)},
                    PartCase{"the day", QDateTimeEdit::DaySection, "3", QDate(2026, 12, 3)}));

} // namespace
} // namespace ulv::design
