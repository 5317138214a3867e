#pragma once

// What the window shows before the workspace exists: the brand column and a glass card with the
// welcome step (sign in through the account portal) while there is no account, then the birthday
// step (create the life profile), and the identity's error under either. It opens the sign-in sheet
// while UlvaraIdentity::showingLogin is true. Always light. Main thread.

// moc stops on <compare> when it is the first standard header it reads: Qt comes first here.
#include <QPointer>
#include <QWidget>

#include "account/UlvaraIdentity.h"
#include "account/views/UlvaraLoginSheet.h"
#include "platform/Date.h"

class QDateEdit;
class QStackedWidget;

namespace ulv {

namespace design {
class UlvaraLabel;
}

class LaunchGate : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 1000;
    static constexpr int kMinimumHeight = 660;

    explicit LaunchGate(UlvaraIdentity& identity, QWidget* parent = nullptr);
    ~LaunchGate() override;

    // The date of birth the picker holds (00:00 UTC of the chosen day).
    Date birthday() const;
    void setBirthday(Date birthday);
    // The open sign-in sheet, if any.
    UlvaraLoginSheet* loginSheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeBrandColumn();
    QWidget* makeWelcomeStep();
    QWidget* makeBirthdayStep();
    void followAccount();
    void followError();
    void followShowingLogin();
    void createLifeline();

    UlvaraIdentity& m_identity;
    QStackedWidget* m_steps = nullptr;
    QWidget* m_welcome = nullptr;
    QWidget* m_birthdayStep = nullptr;
    QDateEdit* m_picker = nullptr;
    design::UlvaraLabel* m_error = nullptr;
    design::UlvaraLabel* m_invitation = nullptr;
    QPointer<UlvaraLoginSheet> m_sheet;
};

} // namespace ulv
