#pragma once

// The program's one way to ask the user to confirm or to acknowledge: a bold title, a plain-text
// message (a file name or an error text is never read as markup) and buttons with their roles: the
// cancel button answers Escape and closing, Return answers the button that holds the keyboard's
// focus, else the default button, which holds it as the dialog opens; the destructive one is drawn
// as the sheet's main action and never answers Return. Only a button pressed gives its answer:
// without a cancel button, Escape and closing answer nothing (kNoAnswer). Two looks of the same
// thing: a message box (the window's alerts, the inbox's restores, the erase of the face index) and a
// sheet of the design system (the library's removals). Main thread.

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

namespace ulv::design {

struct Confirmation
{
    QString title;              // the bold first line; the sheet's title
    QString message;            // plain text under it
    QStringList buttons;        // in the order shown; empty: a single "Aceptar" (message box only)
    int cancelButton = -1;      // answers Escape and closing; -1: none, they answer kNoAnswer
    int defaultButton = 0;      // answers Return on no button; -1, or the destructive button: nothing
    int destructiveButton = -1; // the sheet's main action
    QString windowTitle = QStringLiteral("ULV Fotos");
    QString objectName;      // of the dialog
    QStringList buttonNames; // object names of the buttons, by index (those given)
};

// The answer of a confirmation closed without a button pressed when it has no cancel button.
inline constexpr int kNoAnswer = -1;

enum class ConfirmationLook
{
    messageBox,
    sheet, // 440 pixels wide
};

// Shows it window-modal over `parent`'s window without waiting; `answered` gets the index of the
// button pressed, or the cancel button's (else kNoAnswer) when it was closed otherwise. The dialog
// deletes itself once answered.
QDialog* openConfirmation(QWidget* parent, const Confirmation& confirmation, ConfirmationLook look,
                          std::function<void(int answer)> answered);
// Shows it as a message box and waits for the answer.
int runConfirmation(QWidget* parent, const Confirmation& confirmation);

} // namespace ulv::design
