#include "design/Confirmation.h"

#include "design/SheetFrame.h"
#include "design/SheetParts.h"
#include "design/Typography.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace ulv::design {

namespace {

constexpr int kSheetWidth = 440;
// The box lists its buttons by role, not in the order given: each carries its index.
constexpr const char* kIndexProperty = "ulvConfirmationIndex";

void nameButton(QAbstractButton* button, const Confirmation& confirmation, int index)
{
    if (index < confirmation.buttonNames.size()) {
        button->setObjectName(confirmation.buttonNames[index]);
    }
}

int closedAnswer(const Confirmation& confirmation)
{
    return confirmation.cancelButton >= 0 ? confirmation.cancelButton : 0;
}

QMessageBox* makeMessageBox(QWidget* parent, const Confirmation& confirmation)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(confirmation.objectName);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(confirmation.windowTitle);
    box->setText(confirmation.title);
    box->setInformativeText(confirmation.message);
    if (confirmation.buttons.isEmpty()) {
        box->setStandardButtons(QMessageBox::Ok);
    }
    for (int index = 0; index < confirmation.buttons.size(); ++index) {
        const auto role =
            index == confirmation.cancelButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(confirmation.buttons[index], role);
        button->setProperty(kIndexProperty, index);
        nameButton(button, confirmation, index);
        if (index == confirmation.defaultButton) {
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

int answerOf(const QMessageBox& box, const Confirmation& confirmation)
{
    if (const QAbstractButton* clicked = box.clickedButton()) {
        bool numbered = false;
        const int index = clicked->property(kIndexProperty).toInt(&numbered);
        if (numbered) {
            return index;
        }
    }
    return closedAnswer(confirmation);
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
    for (int index = 0; index < confirmation.buttons.size(); ++index) {
        const bool cancel = index == confirmation.cancelButton;
        auto* button =
            new UlvaraButton(confirmation.buttons[index],
                             UlvaraButtonStyle{index == confirmation.destructiveButton, false}, sheet);
        nameButton(button, confirmation, index);
        button->setAutoDefault(false);
        button->setDefault(index == confirmation.defaultButton);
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
        auto answer = std::make_shared<int>(closedAnswer(confirmation));
        SheetFrame* sheet = makeSheet(parent, confirmation, answer);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(sheet, &QDialog::finished, sheet,
                         [answer, answered = std::move(answered)](int) { answered(*answer); });
        sheet->present();
        return sheet;
    }
    QMessageBox* box = makeMessageBox(parent, confirmation);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, confirmation, answered = std::move(answered)](int) { answered(answerOf(*box, confirmation)); });
    box->open();
    return box;
}

int runConfirmation(QWidget* parent, const Confirmation& confirmation)
{
    std::unique_ptr<QMessageBox> box(makeMessageBox(parent, confirmation));
    box->exec();
    return answerOf(*box, confirmation);
}

} // namespace ulv::design
