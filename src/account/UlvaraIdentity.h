#pragma once

// Who is signed in: the account record kept in the keychain, the life profile of that account in
// its own data directory, and sign-out. One instance for the life of the process, made by the
// application shell; the window shows the launch gate while `account` or `profile` is absent.
//
// Threads: main thread only; the keychain calls and the file reads and writes are synchronous.
// Published properties notify after every change.

// moc stops on <compare> when it is the first standard header it reads: Qt comes first here.
#include <QObject>

#include "account/AccountRecords.h"
#include "account/Keychain.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

struct IdentityOptions
{
    // The process arguments, the executable first ("--data-dir <folder>"); absent: the
    // application's own.
    std::optional<std::vector<std::string>> arguments;
    // Absent: the user's Secret Service.
    std::shared_ptr<Keychain> keychain;
};

class UlvaraIdentity : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kService = "local.ulvara.fotos.ulvara-id-first-login";
    static constexpr const char* kKeychainAccount = "first-login";
    static constexpr const char* kProfileFile = "life-profile.json";

    // Fixes the base directory, then reads the account record and its life profile. Any failure
    // leaves the value absent, silently. Creates no folder.
    explicit UlvaraIdentity(IdentityOptions options = {}, QObject* parent = nullptr);

    const std::optional<UlvaraAccount>& account() const { return m_account; }
    const std::optional<LifeProfile>& profile() const { return m_profile; }
    bool showingLogin() const { return m_showingLogin; }
    void setShowingLogin(bool showing);
    const std::optional<std::string>& error() const { return m_error; }

    const std::filesystem::path& baseDirectory() const { return m_baseDirectory; }
    const std::string& service() const { return m_service; }
    // baseDirectory/Accounts/<sha256 of the subject, or of "unidentified" without an account>.
    std::filesystem::path accountDirectory() const;

    // Stores the record in the keychain and signs it in; also closes the sign-in sheet and reads
    // the account's life profile. On failure sets `error` and changes nothing else.
    bool rememberAccount(const UlvaraAccount& account);
    // Stores the start of the given day (application calendar) as the date of birth. Refuses a
    // day after today. On failure sets `error` and keeps the previous profile; returns the outcome.
    bool saveBirthday(Date date);
    // Refused (with the store's error) while the open workspace organises or processes images;
    // otherwise shuts the store down, removes the keychain item and forgets account and profile.
    // Data directories are never removed.
    void signOut();

signals:
    void accountChanged();
    void profileChanged();
    void showingLoginChanged();
    void errorChanged();

private:
    void setAccount(std::optional<UlvaraAccount> account);
    void setProfile(std::optional<LifeProfile> profile);
    void setError(std::optional<std::string> error);
    // Unreadable: none; readable but not a profile: an absent profile inside.
    std::optional<std::optional<LifeProfile>> readProfile() const;

    std::shared_ptr<Keychain> m_keychain;
    std::filesystem::path m_baseDirectory;
    std::string m_service = kService;
    std::optional<UlvaraAccount> m_account;
    std::optional<LifeProfile> m_profile;
    bool m_showingLogin = false;
    std::optional<std::string> m_error;
};

// The base directory for the given process arguments: the folder after the first "--data-dir"
// (relative to the working directory), else "ULV Fotos" in $XDG_DATA_HOME (~/.local/share).
std::filesystem::path identityBaseDirectory(const std::vector<std::string>& arguments);

} // namespace ulv
