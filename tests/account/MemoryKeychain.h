/*
 * Keeps items in a map keyed by service and account, so a write to an existing key replaces its
 * data. Three independent flags make reads, writes or deletes fail before the map is touched,
 * which leaves stored items as they were. Tests may also read or fill the map directly, bypassing
 * the flags.
 */
#pragma once

// A keychain in memory whose reads, writes and deletes can be made to fail.

#include "account/Keychain.h"

#include <map>
#include <string>
#include <utility>

namespace ulv::test {

class MemoryKeychain final : public Keychain
{
public:
    KeychainRead read(const std::string& service, const std::string& account) override
    {
        // Counted before the failure check, so failed reads are included.
        ++reads;
        if (failReads) {
            return {};
        }
        const auto item = items.find({service, account});
        if (item == items.end()) {
            return {KeychainStatus::notFound, {}};
        }
        return {KeychainStatus::success, item->second};
    }
    KeychainStatus write(const std::string& service, const std::string& account,
                         const std::string& data) override
    {
        if (failWrites) {
            return KeychainStatus::failure;
        }
        items[{service, account}] = data;
        return KeychainStatus::success;
    }
    KeychainStatus remove(const std::string& service, const std::string& account) override
    {
        if (failRemove) {
            return KeychainStatus::failure;
        }
        // erase() returns how many entries it removed, 0 or 1 here, which separates notFound from
        // success.
        return items.erase({service, account}) > 0 ? KeychainStatus::success : KeychainStatus::notFound;
    }

    std::map<std::pair<std::string, std::string>, std::string> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemove = false;
    int reads = 0;
};

} // namespace ulv::test
