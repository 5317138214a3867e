#include "design/Confirmation.h"

#include "design/SheetFrame.h"
#include "design/SheetParts.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace ulv::design {

namespace {

constexpr int kSheetWidth = 440;

void nameButton(QAbstractButton* button, const Confirmation& confirmation, int index)
{
    if (index < confirmation.buttonNames.size()) {
        button->setObjectName(confirmation.buttonNames[index]);
    }
}

// What Return answers when no button holds the keyboard's focus: never the destructive button.
int returnButton(const Confirmation& confirmation)
{
    return confirmation.defaultButton == confirmation.destructiveButton ? -1 : confirmation.defaultButton;
}

// Return as a dialog reads it: without modifiers, or Enter on the keypad.
bool isReturn(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() == Qt::NoModifier ||
            (key.modifiers().testFlag(Qt::KeypadModifier) && key.key() == Qt::Key_Enter));
}

QPushButton* buttonAt(const QList<QPushButton*>& buttons, int index)
{
    return index >= 0 && index < buttons.size() ? buttons[index] : nullptr;
}

// Return answers the button that holds the keyboard's focus, else the default one, never the
// destructive one. Left to Qt, a focused button without auto-default passes Return on to the dialog,
// which presses its default button; with auto-default the default follows the focus and falls back
// to the dialog's first default, which the message box's button row picks itself: the destructive
// button when it comes first.
class ReturnAnswers final : public QObject
{
public:
    // `buttons` in the order given; the message box's single system button when none are given.
    ReturnAnswers(QDialog* dialog, const QList<QPushButton*>& buttons, const Confirmation& confirmation)
        : QObject(dialog), m_dialog(dialog), m_buttons(buttons),
          m_returnButton(confirmation.buttons.isEmpty() ? buttons.value(0)
                                                        : buttonAt(buttons, returnButton(confirmation))),
          m_destructive(buttonAt(buttons, confirmation.destructiveButton))
    {
        for (QPushButton* button : buttons) {
            button->setAutoDefault(false);
            button->installEventFilter(this);
        }
        dialog->installEventFilter(this);
        if (m_returnButton != nullptr) {
            m_returnButton->setDefault(true);
            m_returnButton->setFocus();
        } else {
            // No button holds the focus as it opens, or the dialog would give it to its first default
            // button, the destructive one included; out of the Tab chain, a Tab still reaches them.
            dialog->setFocusPolicy(Qt::ClickFocus);
            dialog->setFocus();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only these two: a button going away still sends its last events through here.
        const bool keyPress = event->type() == QEvent::KeyPress;
        if (!keyPress && event->type() != QEvent::FocusIn) {
            return false;
        }
        QPushButton* answer = answerWithTheFocusOn(watched);
        if (!keyPress) {
            // The default button's look marks what Return answers.
            for (QPushButton* button : m_buttons) {
                button->setDefault(button == answer);
            }
            return false;
        }
        if (!isReturn(*static_cast<QKeyEvent*>(event))) {
            return false;
        }
        if (answer != nullptr && answer->isEnabled() && answer->isVisible()) {
            answer->click();
        }
        return true;
    }

private:
    // The dialog itself holds the focus when no button does.
    QPushButton* answerWithTheFocusOn(QObject* focused) const
    {
        if (focused == m_dialog) {
            return m_returnButton;
        }
        return focused == m_destructive ? nullptr : qobject_cast<QPushButton*>(focused);
    }

    // The dialog's children, as the filter is.
    QDialog* m_dialog;
    QList<QPushButton*> m_buttons;
    QPushButton* m_returnButton;
    QPushButton* m_destructive;
};

// The box keeps its own answer, set only by a button pressed: left to itself, a message box answers
// its only button when closed, and cannot be closed at all when none of its buttons cancels.
class ConfirmationBox final : public QMessageBox
{
public:
    ConfirmationBox(QWidget* parent, const Confirmation& confirmation)
        : QMessageBox(parent), m_cancels(confirmation.cancelButton >= 0),
          m_returnAnswers(confirmation.buttons.isEmpty() || returnButton(confirmation) >= 0),
          m_answer(confirmation.cancelButton)
    {
        connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
            bool numbered = false;
            const int index = button->property(kIndexProperty).toInt(&numbered);
            // The system's single button stands for the one given when none are.
            m_answer = numbered ? index : 0;
        });
    }

    // The box lists its buttons by role, not in the order given: each carries its index.
    static constexpr const char* kIndexProperty = "ulvConfirmationIndex";

    int answer() const { return m_answer; }

protected:
    // Shown, the button row makes its first accepting button the default when none is.
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!m_returnAnswers) {
            for (QPushButton* button : findChildren<QPushButton*>()) {
                button->setDefault(false);
            }
        }
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (m_cancels) {
            QMessageBox::closeEvent(event);
        } else {
            QDialog::closeEvent(event);
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_cancels && event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    bool m_cancels;
    bool m_returnAnswers;
    int m_answer;
};

ConfirmationBox* makeMessageBox(QWidget* parent, const Confirmation& confirmation)
{
    auto* box = new ConfirmationBox(parent, confirmation);
    box->setObjectName(confirmation.objectName);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(confirmation.windowTitle);
    box->setText(confirmation.title);
    box->setInformativeText(confirmation.message);
    QList<QPushButton*> buttons;
    if (confirmation.buttons.isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok);
        buttons.append(qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)));
    }
    for (int index = 0; index < confirmation.buttons.size(); ++index) {
        const auto role =
            index == confirmation.cancelButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(confirmation.buttons[index], role);
        button->setProperty(ConfirmationBox::kIndexProperty, index);
        nameButton(button, confirmation, index);
        if (index == confirmation.cancelButton) {
            box->setEscapeButton(button);
        }
        buttons.append(button);
    }
    new ReturnAnswers(box, buttons, confirmation);
    // The informative text's label guesses its format unless told.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
    // The title is the bold first line; buttons carry words only. The message keeps a reading width:
    // left to itself it wraps a sentence at the title's width, four lines in a narrow box.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { font-weight: 600; }"
                                      "QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    for (QAbstractButton* button : box->buttons()) {
        button->setIcon(QIcon());
    }
    return box;
}

// The sheet's buttons: the cancel one on the leading side, the others after a flexible space.
SheetFrame* makeSheet(QWidget* parent, const Confirmation& confirmation, std::shared_ptr<int> answer)
{
    auto* sheet = new SheetFrame(parent, kSheetWidth);
    sheet->setObjectName(confirmation.objectName);
    sheet->setFixedWidth(kSheetWidth);
    sheet->addTitle(confirmation.title, 22);
    auto* message = new UlvaraLabel(confirmation.message, uiFont(kBodySize), UlvaraPalette::inkMuted);
    message->setWordWrap(true);
    sheet->column()->addWidget(message);
    auto* row = new QHBoxLayout;
    QList<QPushButton*> buttons;
    for (int index = 0; index < confirmation.buttons.size(); ++index) {
        const bool cancel = index == confirmation.cancelButton;
        auto* button =
            new UlvaraButton(confirmation.buttons[index],
                             UlvaraButtonStyle{index == confirmation.destructiveButton, false}, sheet);
        nameButton(button, confirmation, index);
        buttons.append(button);
        QObject::connect(button, &QAbstractButton::clicked, sheet, [sheet, answer, index, cancel] {
            *answer = index;
            cancel ? sheet->reject() : sheet->accept();
        });
        row->addWidget(button);
        if (cancel) {
            row->addStretch();
        }
    }
    sheet->column()->addLayout(row);
    new ReturnAnswers(sheet, buttons, confirmation);
    return sheet;
}

} // namespace

QDialog* openConfirmation(QWidget* parent, const Confirmation& confirmation, ConfirmationLook look,
                          std::function<void(int)> answered)
{
    if (look == ConfirmationLook::sheet) {
        auto answer = std::make_shared<int>(confirmation.cancelButton);
        SheetFrame* sheet = makeSheet(parent, confirmation, answer);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(sheet, &QDialog::finished, sheet,
                         [answer, answered = std::move(answered)](int) { answered(*answer); });
        sheet->present();
        return sheet;
    }
    ConfirmationBox* box = makeMessageBox(parent, confirmation);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, answered = std::move(answered)](int) { answered(box->answer()); });
    box->open();
    return box;
}

int runConfirmation(QWidget* parent, const Confirmation& confirmation)
{
    std::unique_ptr<ConfirmationBox> box(makeMessageBox(parent, confirmation));
    box->exec();
    return box->answer();
}

} // namespace ulv::design
