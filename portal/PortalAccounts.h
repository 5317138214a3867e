#pragma once

// The portal's local accounts, kept in "accounts.json" of the state folder (mode 0600): a number,
// a name and the password's salted slow hash. Names are unique without regard to case.

#include "PasswordHash.h"

#include <QList>
#include <QString>

#include <optional>

namespace ulv::portal {

struct PortalAccount
{
    qint64 id = 0; // from 1 upward
    QString name;
    PasswordRecord password;
};

class PortalAccounts
{
public:
    // Reads the file when it exists; throws std::runtime_error when it exists but is damaged, so
    // that it is never overwritten.
    explicit PortalAccounts(QString file, int iterations = kPasswordIterations);

    enum class CreateResult
    {
        created,
        nameTaken,
        invalidName,     // empty, longer than 64 characters or with control characters
        invalidPassword, // fewer than 8 or more than 256 characters
    };
    // Throws std::runtime_error when the file cannot be written (the account is then not kept).
    CreateResult create(const QString& name, const QString& password, qint64* id = nullptr);
    // The account when the name and password match. Takes as long for an unknown name.
    std::optional<PortalAccount> authenticate(const QString& name, const QString& password) const;
    std::optional<PortalAccount> find(qint64 id) const;

private:
    void save() const;
    const PortalAccount* byName(const QString& name) const;

    QString m_file;
    int m_iterations;
    QList<PortalAccount> m_accounts;
    PasswordRecord m_decoy; // checked for unknown names
};

} // namespace ulv::portal
