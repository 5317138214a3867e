#pragma once

// The portal's local accounts, kept in "accounts.json" of the state folder (mode 0600): a number,
// a name and the password's salted slow hash. Names are unique without regard to case.

#include "PasswordHash.h"

#include <QList>
#include <QString>

#include <memory>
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
    PortalAccounts(QString file, std::shared_ptr<const PasswordHasher> hasher);

    // The hasher of new records and of every check; the portal runs it on its workers.
    std::shared_ptr<const PasswordHasher> hasher() const { return m_hasher; }

    enum class CreateResult
    {
        created,
        nameTaken,
        invalidName,     // empty, longer than 64 characters or with control characters
        invalidPassword, // fewer than 8 or more than 256 characters
    };
    // Throws std::runtime_error when the file cannot be written (the account is then not kept).
    CreateResult create(const QString& name, const QString& password, qint64* id = nullptr);
    // create() in steps, so the hash can be made elsewhere: what create() would refuse without
    // hashing, then the account with its finished record (nameTaken when another took the name
    // meanwhile).
    CreateResult checkNew(const QString& name, const QString& password) const;
    CreateResult add(const QString& name, const PasswordRecord& password, qint64* id = nullptr);

    // The account when the name and password match. Costs one hash whatever the name and the
    // password, so failures cannot tell known names from unknown ones.
    std::optional<PortalAccount> authenticate(const QString& name, const QString& password) const;
    // authenticate() in steps: the record to verify the password against, which is a decoy for an
    // unknown name or a password no account can have; then the account when it matched.
    struct PasswordCheck
    {
        PasswordRecord record;
        qint64 accountId = 0; // 0 with the decoy
    };
    PasswordCheck passwordCheck(const QString& name, const QString& password) const;
    std::optional<PortalAccount> find(qint64 id) const;

private:
    void save() const;
    const PortalAccount* byName(const QString& name) const;

    QString m_file;
    std::shared_ptr<const PasswordHasher> m_hasher;
    QList<PortalAccount> m_accounts;
    PasswordRecord m_decoy; // same parameters as a real record, a password nobody knows
};

} // namespace ulv::portal
