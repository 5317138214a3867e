#pragma once

// The two records the account keeps: the signed-in account (the keychain item's data) and the life
// profile ("life-profile.json" in the account's data directory), with their JSON forms. Both are
// written compact. Pure functions; any thread.

#include "platform/Date.h"
#include "store/StoreTypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace ulv {

struct UlvaraAccount
{
    std::string subject; // stable identity; names the data directory
    std::string name;    // display name, may be empty
    std::string ulvID;   // the account service's own id, may be empty
    Date verifiedAt;     // when the sign-in reply was accepted

    friend bool operator==(const UlvaraAccount&, const UlvaraAccount&) = default;
};

// {"name":...,"subject":...,"ulvID":...,"verifiedAt":...}. Throws json::JsonEncodeError for text
// that is not UTF-8.
std::string encodeAccount(const UlvaraAccount& account);
// All four keys are required with their types; other keys are ignored. None when unreadable.
std::optional<UlvaraAccount> decodeAccount(std::string_view json);

// {"birthday":...}.
std::string encodeLifeProfile(const LifeProfile& profile);
std::optional<LifeProfile> decodeLifeProfile(std::string_view json);

} // namespace ulv
