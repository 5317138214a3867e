// The one confirmation in both its looks: the answer is the index of the button as given (the
// message box orders its buttons by role), Escape answers the cancel button, Return the button that
// holds the keyboard's focus, else the default one or nothing (never the destructive one), and
// closing answers the cancel button; without one, Escape and closing answer nothing.
#include "design/Confirmation.h"
#include "design/UlvaraButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulv::design {
namespace {

enum class Action
{
    pressFirst,
    pressSecond,
    escape,
    enter,
    enterWhereFocused, // Return where the keyboard's focus stands as the dialog opens
    enterOnFirst,      // Return with the keyboard's focus on the first or second button, as a Tab
    enterOnSecond,     // there leaves it
    close,
    windowClose, // as the window manager closes it
};

struct Case
{
    std::string name;
    ConfirmationLook look;
    int defaultButton;
    Action action;
    std::optional<int> answer; // none: still open
    int destructiveButton = -1;
    int cancelButton = 0;
};

class ConfirmationAnswers : public ::testing::TestWithParam<Case>
{};

TEST_P(ConfirmationAnswers, AnswerIsTheIndexOfTheButtonAsGiven)
{
    const Case& c = GetParam();
    QWidget window;
    window.resize(600, 400);
    window.show();
    Confirmation confirmation;
    confirmation.title = QStringLiteral("Quitar este álbum");
    confirmation.message = QStringLiteral("<b>Las fotos</b> siguen en tu carpeta.");
    confirmation.buttons = {QStringLiteral("Cancelar"), QStringLiteral("Quitar grupo")};
    confirmation.buttonNames = {QStringLiteral("cancel"), QStringLiteral("confirm")};
    confirmation.cancelButton = c.cancelButton;
    confirmation.defaultButton = c.defaultButton;
    confirmation.destructiveButton = c.destructiveButton;
    std::optional<int> answer;
    QPointer<QDialog> dialog =
        openConfirmation(&window, confirmation, c.look, [&answer](int index) { answer = index; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    switch (c.action) {
    case Action::pressFirst:
        dialog->findChild<QAbstractButton*>("cancel")->click();
        break;
    case Action::pressSecond:
        dialog->findChild<QAbstractButton*>("confirm")->click();
        break;
    case Action::escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Action::enter:
        QTest::keyClick(dialog, Qt::Key_Return);
        break;
    case Action::enterWhereFocused: {
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QWidget* focused = QApplication::focusWidget();
        if (c.destructiveButton == 1) {
            EXPECT_NE(focused, dialog->findChild<QAbstractButton*>("confirm"))
                << "Space would press the destructive button";
        }
        QTest::keyClick(focused != nullptr ? focused : dialog.data(), Qt::Key_Return);
        break;
    }
    case Action::enterOnFirst:
    case Action::enterOnSecond: {
        QAbstractButton* button =
            dialog->findChild<QAbstractButton*>(c.action == Action::enterOnFirst ? "cancel" : "confirm");
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        break;
    }
    case Action::close:
        dialog->reject();
        break;
    case Action::windowClose:
        dialog->close();
        break;
    }
    EXPECT_EQ(answer, c.answer);
    if (c.answer) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << "deletes itself once answered";
    } else {
        EXPECT_TRUE(dialog->isVisible());
    }
}

// Without a cancel button both buttons are answers: closing or Escape must not pick one.
INSTANTIATE_TEST_SUITE_P(
    Looks, ConfirmationAnswers,
    ::testing::Values(
        Case{"boxCancel", ConfirmationLook::messageBox, 1, Action::pressFirst, 0},
        Case{"boxConfirm", ConfirmationLook::messageBox, 1, Action::pressSecond, 1},
        Case{"boxEscape", ConfirmationLook::messageBox, 1, Action::escape, 0},
        Case{"boxReturn", ConfirmationLook::messageBox, 1, Action::enter, 1},
        Case{"boxClosed", ConfirmationLook::messageBox, 1, Action::close, 0},
        Case{"boxWindowClosed", ConfirmationLook::messageBox, 1, Action::windowClose, 0},
        Case{"boxReturnNeverDestroys", ConfirmationLook::messageBox, 1, Action::enter, std::nullopt, 1},
        Case{"boxReturnWithoutDefault", ConfirmationLook::messageBox, -1, Action::enter, std::nullopt},
        Case{"boxReturnOnTheFocusedDestructive", ConfirmationLook::messageBox, 1, Action::enterOnSecond,
             std::nullopt, 1},
        Case{"boxEscapeWithoutCancel", ConfirmationLook::messageBox, -1, Action::escape, kNoAnswer, 1, -1},
        Case{"boxWindowClosedWithoutCancel", ConfirmationLook::messageBox, -1, Action::windowClose, kNoAnswer,
             1, -1},
        Case{"sheetCancel", ConfirmationLook::sheet, -1, Action::pressFirst, 0},
        Case{"sheetConfirm", ConfirmationLook::sheet, -1, Action::pressSecond, 1},
        Case{"sheetEscape", ConfirmationLook::sheet, -1, Action::escape, 0},
        Case{"sheetReturnDoesNothing", ConfirmationLook::sheet, -1, Action::enter, std::nullopt},
        Case{"sheetReturnWithDefault", ConfirmationLook::sheet, 1, Action::enter, 1},
        Case{"sheetReturnNeverDestroys", ConfirmationLook::sheet, 1, Action::enter, std::nullopt, 1},
        Case{"sheetReturnOnTheFocusedDestructive", ConfirmationLook::sheet, -1, Action::enterOnSecond,
             std::nullopt, 1},
        Case{"sheetClosed", ConfirmationLook::sheet, -1, Action::close, 0},
        Case{"sheetWindowClosed", ConfirmationLook::sheet, -1, Action::windowClose, 0},
        Case{"sheetWindowClosedWithoutCancel", ConfirmationLook::sheet, -1, Action::windowClose, kNoAnswer, 1,
             -1}),
    [](const ::testing::TestParamInfo<Case>& tested) { return tested.param.name; });

// The same cases in each look, named after it (the look they are given is replaced).
std::vector<Case> inBothLooks(const std::vector<Case>& cases)
{
    std::vector<Case> both;
    for (const auto& [look, name] :
         {std::pair{ConfirmationLook::messageBox, "box"}, std::pair{ConfirmationLook::sheet, "sheet"}}) {
        for (Case c : cases) {
            c.look = look;
            c.name = name + c.name;
            both.push_back(c);
        }
    }
    return both;
}

// Return answers the focused button, "Cancelar" too, and the default one only when no button holds
// the focus; a destructive button answers no Return, and holds no focus as the dialog opens.
INSTANTIATE_TEST_SUITE_P(
    Return, ConfirmationAnswers,
    ::testing::ValuesIn(inBothLooks({
        Case{"OnTheFocusedCancel", {}, 1, Action::enterOnFirst, 0},
        Case{"OnTheFocusedDefault", {}, 1, Action::enterOnSecond, 1},
        Case{"OnTheFocusedOtherThanTheDefault", {}, 0, Action::enterOnSecond, 1},
        Case{"OnTheFocusedCancelBesideTheDestructive", {}, -1, Action::enterOnFirst, 0, 1},
        Case{"AsItOpens", {}, 1, Action::enterWhereFocused, 1},
        Case{"AsItOpensNeverDestroys", {}, 1, Action::enterWhereFocused, std::nullopt, 1},
        Case{"AsItOpensWithoutDefault", {}, -1, Action::enterWhereFocused, std::nullopt, 1},
    })),
    [](const ::testing::TestParamInfo<Case>& tested) { return tested.param.name; });

TEST(Confirmation, SheetDrawsTheDestructiveButtonAsItsMainAction)
{
    QWidget window;
    window.show();
    Confirmation confirmation;
    confirmation.title = QStringLiteral("Quitar este momento");
    confirmation.buttons = {QStringLiteral("Cancelar"), QStringLiteral("Quitar grupo")};
    confirmation.buttonNames = {QStringLiteral("cancel"), QStringLiteral("confirm")};
    confirmation.cancelButton = 0;
    confirmation.destructiveButton = 1;
    QDialog* sheet = openConfirmation(&window, confirmation, ConfirmationLook::sheet, [](int) {});
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Quitar este momento"));
    EXPECT_TRUE(sheet->findChild<UlvaraButton*>("confirm")->buttonStyle().primary);
    EXPECT_FALSE(sheet->findChild<UlvaraButton*>("cancel")->buttonStyle().primary);
    sheet->reject();
}

} // namespace
} // namespace ulv::design
