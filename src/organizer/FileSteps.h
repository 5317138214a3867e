#pragma once

// The few composite file steps that the executor and the journal restore share: a verified copy put
// in place from a temporary file in the target's own folder, and folders made durable. Every call
// goes through FileOperations. Internal to the organiser.

#include "platform/FileOperations.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <string>

namespace ulv::file_steps {

// The temporary name of a record's copy in a target folder. Derived from the record id, so that a
// copy left behind by a crash is recognised as ours and removed by the restore.
std::filesystem::path partialPath(const std::filesystem::path& folder, const Uuid& recordId);

// Removes the record's temporary copy in the folder when one is there.
void removeLeftover(FileOperations& files, const std::filesystem::path& folder, const Uuid& recordId);

enum class Placement
{
    publishNew,      // the target name must be free; nothing is ever replaced
    replaceExisting, // the target is the original itself, whose verified backup exists
};

// Copies `from` into the record's temporary file beside `target`, verifies its SHA-256 against
// `expectedHash` (OrganizationError(verificationMessage) when it differs), then gives it the target
// name and flushes the folder. A copy that failed or did not verify is removed; nothing else is
// touched. publishNew throws std::system_error EEXIST when the target name is taken.
void placeVerifiedCopy(FileOperations& files, const std::filesystem::path& from,
                       const std::filesystem::path& target, const Uuid& recordId,
                       const std::string& expectedHash, Placement placement,
                       const std::string& verificationMessage);

// Creates the folder chain (mode 0777 before the umask, as any program's folders) and flushes the
// parent of every folder it created, so the new entries survive a power loss.
void createDurableFolders(FileOperations& files, const std::filesystem::path& folder);

// "<id>.<source extension>": the name of an item's backup and staged copy.
std::string copyName(const Uuid& id, const std::filesystem::path& source);

// The source's extension without its dot ("" when there is none).
std::string extensionOf(const std::filesystem::path& file);

} // namespace ulv::file_steps
