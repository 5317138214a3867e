/*
 * Keeps the signed-in account and its date of birth in memory and on the computer, and announces
 * changes by signal. The constructor fixes the base directory and restores the account from the
 * keychain, then the profile from that account's own folder. rememberAccount, saveBirthday and
 * signOut deal with the keychain or the disk first; the private setters then store the new value
 * and emit. The profile path is computed from m_account, so the account has to be set before its
 * profile is read or written.
 */
#include "account/UlvaraIdentity.h"
#include "account/Logging.h"

#include "organizer/MoveChecks.h"
#include "platform/AtomicFile.h"
#include "platform/IcuDates.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace ulv {
namespace {

constexpr const char* kRememberFailed =
    "No se pudo recordar el inicio de sesión en el llavero del sistema de este equipo. Pulsa Comprobar "
    "acceso para volver a intentarlo.";
constexpr const char* kFutureBirthday = "La fecha de nacimiento no puede estar en el futuro.";
constexpr const char* kBirthdayNotSaved = "No se pudo guardar la fecha de nacimiento en este equipo.";
constexpr const char* kSignOutRefused = "Termina o detén la operación actual antes de cerrar sesión.";
constexpr const char* kForgetFailed =
    "Se cerró la sesión, pero no se pudo borrar el acceso del llavero del sistema. Bórralo allí para que "
    "ULV Fotos no vuelva a entrar con esta cuenta al abrirse.";

std::vector<std::string> applicationArguments()
{
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() != nullptr) {
        for (const QString& argument : QCoreApplication::arguments()) {
            arguments.push_back(argument.toStdString());
        }
    }
    return arguments;
}

} // namespace

std::filesystem::path identityBaseDirectory(const std::vector<std::string>& arguments)
{
    const auto flag = std::find(arguments.begin(), arguments.end(), "--data-dir");
    // A flag in last place has no folder after it and is passed over. {"app", "--data-dir",
    // "/srv/a"} gives /srv/a itself, with no "ULV Fotos" added; {"app", "--data-dir"} gives the
    // standard location.
    if (flag != arguments.end() && std::next(flag) != arguments.end()) {
        return standardizedPath(*std::next(flag));
    }
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!location.isEmpty()) {
        return standardizedPath(location.toStdString()) / "ULV Fotos";
    }
    // No home folder: a private folder of this user under the temporary folder, as the store does.
    return std::filesystem::temp_directory_path() / ("ULV Fotos-" + std::to_string(::getuid()));
}

UlvaraIdentity::UlvaraIdentity(IdentityOptions options, QObject* parent)
    : QObject(parent), m_keychain(options.keychain ? std::move(options.keychain) : makeSystemKeychain())
{
    m_baseDirectory = identityBaseDirectory(options.arguments ? *options.arguments : applicationArguments());

    // Values go straight into the members here: nothing can be connected yet, so a signal would
    // reach nobody. A failed read leaves the identity signed out.
    const KeychainRead stored = m_keychain->read(m_service, kKeychainAccount);
    if (stored.status != KeychainStatus::success) {
        return;
    }
    m_account = decodeAccount(stored.data);
    if (m_account) {
        if (auto profile = readProfile()) {
            m_profile = *profile;
        }
    }
}

void UlvaraIdentity::setAccount(std::optional<UlvaraAccount> account)
{
    // The member changes before the signal, because directly connected slots such as
    // LaunchGate::followAccount read it back through account() while emit runs. The other setters
    // keep the same order.
    m_account = std::move(account);
    emit accountChanged();
}

void UlvaraIdentity::setProfile(std::optional<LifeProfile> profile)
{
    m_profile = profile;
    emit profileChanged();
}

void UlvaraIdentity::setShowingLogin(bool showing)
{
    m_showingLogin = showing;
    emit showingLoginChanged();
}

void UlvaraIdentity::setError(std::optional<std::string> error)
{
    m_error = std::move(error);
    emit errorChanged();
}

std::filesystem::path UlvaraIdentity::accountDirectory() const
{
    // Hashing turns any subject into a hexadecimal folder name of fixed length, so a slash in it
    // cannot alter the path.
    return m_baseDirectory / "Accounts" / sha256Hex(m_account ? m_account->subject : "unidentified");
}

std::optional<std::optional<LifeProfile>> UlvaraIdentity::readProfile() const
{
    std::string text;
    try {
        text = readDataFile(accountDirectory() / kProfileFile, kStateFileLimit);
    } catch (const std::exception& error) {
        qCDebug(accountLog, "No life profile read: %s", error.what());
        return std::nullopt;
    }
    return decodeLifeProfile(text);
}

bool UlvaraIdentity::rememberAccount(const UlvaraAccount& account)
{
    std::string data;
    try {
        data = encodeAccount(account);
    } catch (const std::exception& error) {
        qCWarning(accountLog, "The account could not be encoded: %s", error.what());
        setError(kRememberFailed);
        return false;
    }
    // The keychain write comes before any member changes, so a failure leaves the current session
    // as it was apart from the error.
    if (m_keychain->write(m_service, kKeychainAccount, data) != KeychainStatus::success) {
        setError(kRememberFailed);
        return false;
    }
    setError(std::nullopt);
    setAccount(account);
    setShowingLogin(false);
    // Read only now, because accountDirectory() already points at the new account's folder. A file
    // that can be read but holds no profile clears m_profile.
    if (auto profile = readProfile()) {
        setProfile(*profile);
    }
    return true;
}

bool UlvaraIdentity::saveBirthday(Date date)
{
    const AppCalendar calendar = appCalendar();
    const Date day = calendar.startOfDay(date);
    // Both sides are cut to the start of their day, so the hour does not count: at 15:00 on 10
    // May, 18:00 that same day passes and 11 May is refused.
    if (day > calendar.startOfDay(Date::now())) {
        setError(kFutureBirthday);
        return false;
    }
    const LifeProfile profile{day};
    try {
        createDirectories(accountDirectory(), 0700);
        writeFileAtomically(accountDirectory() / kProfileFile, encodeLifeProfile(profile));
    } catch (const std::exception& error) {
        qCWarning(accountLog, "The life profile was not written: %s", error.what());
        setError(kBirthdayNotSaved);
        return false;
    }
    setProfile(profile);
    return true;
}

void UlvaraIdentity::signOut()
{
    if (PhotoStore* store = WorkspaceLifecycle::shared().store()) {
        // The refusal returns before anything changes and goes to the store's error, not to
        // m_error. Without an open store the sign-out goes straight on.
        if (store->organizing() || store->processingImages()) {
            store->setError(std::string(kSignOutRefused));
            return;
        }
        store->shutdown();
    }
    // A stale item would sign the same account in again at the next start: say so.
    const KeychainStatus removed = m_keychain->remove(m_service, kKeychainAccount);
    if (removed == KeychainStatus::failure) {
        setError(kForgetFailed);
    }
    setAccount(std::nullopt);
    setProfile(std::nullopt);
    setShowingLogin(false);
}

} // namespace ulv

#include "moc_UlvaraIdentity.cpp"
