#pragma once

// The system keychain, reduced to the one kind of item the program keeps: a secret found by its
// service and account names. The system implementation talks to the Secret Service (libsecret);
// tests inject their own.
//
// Threads: the caller's (the identity calls it on the main thread). Calls block until the service
// answers. Reads never unlock anything and never ask the user: a locked item reads as a failure.

#include <memory>
#include <string>

namespace ulv {

enum class KeychainStatus
{
    success,
    notFound,
    failure, // the service is missing, locked or refused
};

struct KeychainRead
{
    KeychainStatus status = KeychainStatus::failure;
    std::string data; // with success only
};

class Keychain
{
public:
    virtual ~Keychain() = default;

    virtual KeychainRead read(const std::string& service, const std::string& account) = 0;
    // Creates the item or replaces the data of the existing one.
    virtual KeychainStatus write(const std::string& service, const std::string& account,
                                 const std::string& data) = 0;
    virtual KeychainStatus remove(const std::string& service, const std::string& account) = 0;
};

// The user's Secret Service session keychain.
std::unique_ptr<Keychain> makeSystemKeychain();

} // namespace ulv
