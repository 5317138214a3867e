/*
 * Holds the accounts in memory and rewrites the whole JSON file after each addition. Signing in
 * runs passwordCheck(), the hasher's verify() and find(); creating runs checkNew(), the hasher's
 * hash() and add(). The slow middle step touches none of this object's data, so a caller can run
 * it on another thread, while the other steps belong on one thread because nothing here takes a
 * lock. A decoy record, hashed once at construction, stands in when there is no usable account to
 * check.
 */
#include "PortalAccounts.h"

#include "PortalFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace ulv::portal {
namespace {

constexpr qsizetype kMaximumNameLength = 64;
constexpr qsizetype kMinimumPasswordLength = 8;
constexpr qsizetype kMaximumPasswordLength = 256;

bool validName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaximumNameLength || name != name.trimmed()) {
        return false;
    }
    for (const QChar c : name) {
        // Format characters include zero-width and direction marks, which would let two names look
        // alike yet compare as different.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return false;
        }
    }
    return true;
}

} // namespace

PortalAccounts::PortalAccounts(QString file, int iterations)
    : PortalAccounts(std::move(file), std::make_shared<PasswordHasher>(iterations))
{}

// m_decoy is built from m_hasher, so the hasher has to stay declared before it in the class. The
// decoy's password is 24 random bytes as Base64, 32 characters, and making it costs one full hash
// per construction.
PortalAccounts::PortalAccounts(QString file, std::shared_ptr<const PasswordHasher> hasher)
    : m_file(std::move(file)), m_hasher(std::move(hasher)),
      m_decoy(m_hasher->hash(randomBytes(24).toBase64()))
{
    QFile input(m_file);
    if (!input.exists()) {
        return;
    }
    if (!input.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no se pudo leer " + m_file.toStdString());
    }
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll());
    const QJsonValue list = document.object().value("accounts");
    if (!document.isObject() || !list.isArray()) {
        throw std::runtime_error("el archivo de cuentas está dañado: " + m_file.toStdString());
    }
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject object = value.toObject();
        PortalAccount account;
        // A missing or mistyped id reads as 0, which the check below rejects as damage. Salt, hash
        // and iterations are not checked here: a bad record still loads, and passwordCheck() then
        // swaps in the decoy, so that account cannot sign in but the others can.
        account.id = object.value("id").toInteger();
        account.name = object.value("name").toString();
        account.password.salt = QByteArray::fromBase64(object.value("salt").toString().toLatin1());
        account.password.hash = QByteArray::fromBase64(object.value("hash").toString().toLatin1());
        account.password.iterations = object.value("iterations").toInt();
        if (account.id < 1 || !validName(account.name)) {
            throw std::runtime_error("el archivo de cuentas está dañado: " + m_file.toStdString());
        }
        m_accounts.append(account);
    }
}

// The pointer reaches into m_accounts and holds only until the list changes.
const PortalAccount* PortalAccounts::byName(const QString& name) const
{
    for (const PortalAccount& account : m_accounts) {
        if (account.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &account;
        }
    }
    return nullptr;
}

PortalAccounts::CreateResult PortalAccounts::checkNew(const QString& name, const QString& password) const
{
    if (!validName(name)) {
        return CreateResult::invalidName;
    }
    if (password.size() < kMinimumPasswordLength || password.size() > kMaximumPasswordLength) {
        return CreateResult::invalidPassword;
    }
    if (byName(name) != nullptr) {
        return CreateResult::nameTaken;
    }
    // Nothing has been created yet; the value means that hashing and add() may follow.
    return CreateResult::created;
}

PortalAccounts::CreateResult PortalAccounts::create(const QString& name, const QString& password, qint64* id)
{
    const CreateResult checked = checkNew(name, password);
    return checked == CreateResult::created ? add(name, m_hasher->hash(password), id) : checked;
}

PortalAccounts::CreateResult PortalAccounts::add(const QString& name, const PasswordRecord& password,
                                                 qint64* id)
{
    if (!validName(name)) {
        return CreateResult::invalidName;
    }
    if (byName(name) != nullptr) {
        return CreateResult::nameTaken;
    }
    qint64 next = 1;
    for (const PortalAccount& account : m_accounts) {
        // One above the highest id in the list: 3 and 7 give 8, and an empty list gives 1.
        next = std::max(next, account.id + 1);
    }
    m_accounts.append(PortalAccount{next, name, password});
    try {
        save();
    } catch (...) {
        // Takes the account back out so that memory matches the file, which a failed write leaves
        // as it was.
        m_accounts.removeLast();
        throw;
    }
    if (id != nullptr) {
        *id = next;
    }
    return CreateResult::created;
}

PortalAccounts::PasswordCheck PortalAccounts::passwordCheck(const QString& name,
                                                            const QString& password) const
{
    const PortalAccount* account = byName(name);
    // An over-long password or a damaged record still costs the decoy's hash.
    if (account == nullptr || password.size() > kMaximumPasswordLength || !wellFormed(account->password)) {
        return PasswordCheck{m_decoy, 0};
    }
    // A copy, so the caller can verify it later even if the list has changed.
    return PasswordCheck{account->password, account->id};
}

std::optional<PortalAccount> PortalAccounts::authenticate(const QString& name, const QString& password) const
{
    const PasswordCheck check = passwordCheck(name, password);
    // verify() has to stand first: testing the id first would skip the hash for the decoy and make
    // unknown names answer faster.
    if (!m_hasher->verify(check.record, password) || check.accountId == 0) {
        return std::nullopt;
    }
    return find(check.accountId);
}

std::optional<PortalAccount> PortalAccounts::find(qint64 id) const
{
    for (const PortalAccount& account : m_accounts) {
        if (account.id == id) {
            return account;
        }
    }
    return std::nullopt;
}

void PortalAccounts::save() const
{
    QJsonArray list;
    for (const PortalAccount& account : m_accounts) {
        // The keys have to match the ones the constructor reads.
        list.append(QJsonObject{
            {"id", account.id},
            {"name", account.name},
            {"salt", QString::fromLatin1(account.password.salt.toBase64())},
            {"hash", QString::fromLatin1(account.password.hash.toBase64())},
            {"iterations", account.password.iterations},
        });
    }
    writePrivateFile(m_file, QJsonDocument(QJsonObject{{"accounts", list}}).toJson(QJsonDocument::Indented));
}

} // namespace ulv::portal
