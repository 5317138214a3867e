#include "organizer/FileSteps.h"

#include "catalog/CatalogErrors.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace ulv::file_steps {

namespace {

// Best effort: the caller is already failing with its own error.
void removeQuietly(FileOperations& files, const std::filesystem::path& file)
{
    try {
        files.removeFile(file);
    } catch (const std::exception&) {
    }
}

} // namespace

std::filesystem::path partialPath(const std::filesystem::path& folder, const Uuid& recordId)
{
    return folder / (".ulv-" + recordId.toString() + ".partial");
}

void removeLeftover(FileOperations& files, const std::filesystem::path& folder, const Uuid& recordId)
{
    const auto leftover = partialPath(folder, recordId);
    if (files.linkStatus(leftover)) {
        files.removeFile(leftover);
    }
}

void placeVerifiedCopy(FileOperations& files, const std::filesystem::path& from,
                       const std::filesystem::path& target, const Uuid& recordId,
                       const std::string& expectedHash, Placement placement,
                       const std::string& verificationMessage)
{
    const auto folder = target.parent_path();
    removeLeftover(files, folder, recordId);
    const auto temporary = partialPath(folder, recordId);
    files.copyFile(from, temporary);
    try {
        if (files.sha256(temporary) != expectedHash) {
            throw OrganizationError(verificationMessage);
        }
        if (placement == Placement::publishNew) {
            files.publish(temporary, target);
        } else {
            files.replace(temporary, target);
        }
    } catch (const std::exception&) {
        removeQuietly(files, temporary);
        throw;
    }
    files.syncDirectory(folder);
}

void createDurableFolders(FileOperations& files, const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> missing;
    auto current = folder;
    while (!files.linkStatus(current)) {
        missing.push_back(current);
        if (current == current.root_path() || !current.has_parent_path()) {
            break;
        }
        current = current.parent_path();
    }
    if (missing.empty()) {
        return;
    }
    files.createDirectories(folder, 0777);
    for (const auto& created : missing) {
        files.syncDirectory(created.parent_path());
    }
}

std::string extensionOf(const std::filesystem::path& file)
{
    const auto extension = file.extension().string();
    return extension.empty() ? std::string() : extension.substr(1);
}

std::string copyName(const Uuid& id, const std::filesystem::path& source)
{
    return id.toString() + "." + extensionOf(source);
}

} // namespace ulv::file_steps
