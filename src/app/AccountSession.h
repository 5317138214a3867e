#pragma once

// What the signed-in window uses of the account: the account's name and id for the account menu,
// the life profile, saving the birth date, signing out, and the account's last error text. The
// program's implementation wraps the identity object; tests give their own. Main thread.

#include <QObject>

#include <optional>
#include <string>

namespace ulv {
struct Date;
struct LifeProfile;
} // namespace ulv

namespace ulv::app {

struct AccountSummary
{
    std::string name;
    std::string ulvID;
};

class AccountSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<AccountSummary> account() const = 0;
    virtual std::optional<LifeProfile> profile() const = 0;
    // The identity's last failure message, if any.
    virtual std::optional<std::string> error() const = 0;
    // Stores the birth date (the start of its day); a refusal or a failed write leaves the profile
    // as it was and sets error().
    virtual void saveBirthday(Date day) = 0;
    // Signs out, unless the open workspace is busy (the store's error then says so).
    virtual void signOut() = 0;

signals:
    // Any of the values above changed.
    void changed();
};

} // namespace ulv::app
