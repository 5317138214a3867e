#pragma once

// The window's alerts: the quit and close guards, the About box, the workspace's error alert and the
// date-mismatch confirmation. An AlertPresenter shows them; the program's presenter uses message
// boxes with plain text (a file name or an error text is never read as markup), tests install one
// that records the alerts and answers from a script. Main thread.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace ulv::app {

struct Alert
{
    QString title;
    QString message;
    QString informativeText;
    QStringList buttons;   // from the default one on; empty: the system's single default button
    int cancelButton = -1; // the index that Escape and closing the alert answer, -1: none
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert over `parent` and waits for an answer: the index of the button pressed (the
    // cancel button's, or -1 when it has none, when the alert was closed otherwise).
    virtual int run(QWidget* parent, const Alert& alert) = 0;
    // Shows the alert window-modal over `parent` without waiting; `done` gets the answer as run does.
    virtual void present(QWidget* parent, const Alert& alert, std::function<void(int answer)> done) = 0;
};

// Message boxes with plain text.
std::unique_ptr<AlertPresenter> makeMessageBoxPresenter();

// The alerts with fixed texts.
Alert workInProgressAtQuitAlert();
Alert workInProgressAtCloseAlert();
Alert aboutAlert();
Alert errorAlert(const QString& error);
Alert dateMismatchAlert(long long mismatchCount);

} // namespace ulv::app
