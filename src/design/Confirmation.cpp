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

// What Return answers: never the destructive button.
int returnButton(const Confirmation& confirmation)
{
    return confirmation.defaultButton == confirmation.destructiveButton ? -1 : confirmation.defaultButton;
}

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
    if (confirmation.buttons.isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok);
    }
    const int answersReturn = returnButton(confirmation);
    for (int index = 0; index < confirmation.buttons.size(); ++index) {
        const auto role =
            index == confirmation.cancelButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(confirmation.buttons[index], role);
        button->setProperty(ConfirmationBox::kIndexProperty, index);
        nameButton(button, confirmation, index);
        // A dialog gives Return to a focused button, or to its first one when it has no default,
        // unless the button declines it.
        button->setAutoDefault(index == answersReturn);
        if (index == answersReturn) {
            box->setDefaultButton(button);
        }
        if (index == confirmation.cancelButton) {
            box->setEscapeButton(button);
        }
    }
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
    const int answersReturn = returnButton(confirmation);
    for (int index = 0; index < confirmation.buttons.size(); ++index) {
        const bool cancel = index == confirmation.cancelButton;
        auto* button =
            new UlvaraButton(confirmation.buttons[index],
                             UlvaraButtonStyle{index == confirmation.destructiveButton, false}, sheet);
        nameButton(button, confirmation, index);
        button->setAutoDefault(false);
        button->setDefault(index == answersReturn);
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
