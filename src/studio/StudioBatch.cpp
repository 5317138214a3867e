#include "studio/StudioBatch.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"
#include "organizer/MoveChecks.h"
#include "platform/FileOperations.h"
#include "platform/JobSteps.h"
#include "platform/Json.h"
#include "store/ExportDestination.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ulv::studio {

namespace {

bool taken(int folder, const std::string& name)
{
    struct stat status
    {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void encodeItem(json::JsonWriter& out, const StudioBatchItem& item)
{
    out.startObject();
    out.optionalMember("error", item.error);
    out.member("id", item.id);
    out.member("name", item.name);
    out.optionalMember("output", item.output);
    out.member("state", item.state);
    out.endObject();
}

bool isErrno(const std::system_error& error, std::initializer_list<int> values)
{
    const auto& category = error.code().category();
    if (category != std::generic_category() && category != std::system_category()) {
        return false;
    }
    for (const int value : values) {
        if (error.code().value() == value) {
            return true;
        }
    }
    return false;
}

// The chosen folder, opened once. A link put at its path since it was chosen makes it as gone as a
// removed folder.
OpenFolder openExportFolder(const std::filesystem::path& destination)
{
    try {
        return openDestinationFolder(destination);
    } catch (const std::system_error& error) {
        if (isErrno(error, {ELOOP})) {
            throw OrganizationError(kFolderVanished);
        }
        if (error.code() == unrecognisedSpelling()) {
            throw OrganizationError(kUnrecognisedNameRefusal);
        }
        throw OrganizationError(exportErrorMessage(std::current_exception()));
    }
}

} // namespace

int StudioBatchReport::count(std::string_view state) const
{
    int n = 0;
    for (const StudioBatchItem& item : items) {
        n += item.state == state ? 1 : 0;
    }
    return n;
}

std::string encodeReport(const StudioBatchReport& report)
{
    json::JsonWriter out(json::Layout::pretty);
    out.startObject();
    out.member("created", report.created);
    out.member("height", report.height);
    out.member("id", report.id);
    out.key("items");
    out.startArray();
    for (const StudioBatchItem& item : report.items) {
        encodeItem(out, item);
    }
    out.endArray();
    out.member("sequence", report.sequence);
    out.member("width", report.width);
    out.endObject();
    return out.take();
}

std::string reportFileName(const Uuid& id)
{
    return "ULV-Lote-" + id.toString() + ".json";
}

std::string copyName(const std::string& base, int attempt)
{
    return attempt <= 1 ? base + "-ULV.jpg" : base + "-ULV-" + std::to_string(attempt) + ".jpg";
}

std::string exportErrorMessage(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::system_error& system) {
        if (isErrno(system, {ENOSPC, EDQUOT, EFBIG})) {
            return kFolderFull;
        }
        if (isErrno(system, {EROFS})) {
            return kFolderReadOnly;
        }
        if (isErrno(system, {ENOENT, ENOTDIR, ESTALE, ENODEV, ENXIO, EIO})) {
            return kFolderVanished;
        }
    } catch (const CatalogError& catalog) {
        if (catalog.errorCase() == CatalogError::Case::format) {
            return kPhotoUnreadable;
        }
    } catch (...) {
    }
    return organizationErrorMessage(error);
}

std::string writeWithoutReplacing(const OpenFolder& opened, std::string_view data,
                                  const std::function<std::string(int attempt)>& nameFor, bool numbered,
                                  FileOperations& files, const std::function<void()>& beforeNaming)
{
    // Held until it has its name: a killed export leaves it for the next one to remove.
    PreparedFile prepared = prepareFile(opened, data, 0644, opened.path() / nameFor(1));
    for (int attempt = 1;; ++attempt) {
        const std::string name = nameFor(attempt);
        if (numbered && taken(opened.descriptor(), name)) {
            continue;
        }
        if (beforeNaming) {
            beforeNaming();
        }
        try {
            publishPreparedFile(prepared, name, files);
        } catch (const std::system_error& error) {
            // Another file took the name in between: the next one is tried.
            if (numbered && error.code() == std::errc::file_exists) {
                continue;
            }
            throw;
        }
        ::fsync(opened.descriptor());
        return name;
    }
}

StudioBatchReport runStudioBatch(const std::vector<StudioBatchInput>& inputs,
                                 const std::filesystem::path& destination,
                                 const std::vector<HeldOriginalsFolder>& originalsFolders,
                                 const StudioOutputSettings& settings, const ProgressCallback& progress,
                                 const CancellationToken& cancel, const BatchRenderer& render,
                                 FileOperations& files)
{
    if (isProtectedLocation(destination)) {
        throw OrganizationError(std::string(kProtectedDestinationMessage));
    }
    const OpenFolder folder = openExportFolder(destination);
    // What the path led to may have changed since the first look.
    if (isProtectedLocation(currentPathOf(folder))) {
        throw OrganizationError(std::string(kProtectedDestinationMessage));
    }
    if (const std::optional<std::string> refusal = folderRefusal(folder, originalsFolders)) {
        throw OrganizationError(*refusal);
    }
    // What a killed export left there goes first.
    removeStalePreparedFiles(folder);
    // One probe: it is made (files can be written there), given a second name without replacing
    // (copies can be named there) and removed.
    try {
        probePublishingAt(folder, files);
    } catch (const PublishingUnsupportedError&) {
        throw OrganizationError("La unidad de la carpeta de exportación " + std::string(kNoSafeNamingReason) +
                                ". Elige una carpeta de otra unidad; tus originales no cambiaron.");
    } catch (const std::system_error&) {
        throw OrganizationError(exportErrorMessage(std::current_exception()));
    }

    StudioBatchReport report;
    report.width = settings.width;
    report.height = settings.height;
    for (const StudioBatchInput& input : inputs) {
        report.items.push_back(
            {input.id, input.source.filename().string(), kStatePending, std::nullopt, std::nullopt});
    }
    const auto publish = [&] {
        ++report.sequence;
        if (progress) {
            progress(report);
        }
    };
    // The folder may have been moved into the library or the inbox since it was opened, the library
    // or the inbox may no longer be where they were, or the folder may be gone. Once it is refused or
    // cannot be checked, no photo after is made only to fail.
    std::optional<std::string> refusal;
    const auto checkFolder = [&] {
        try {
            refusal = folderRefusal(folder, originalsFolders);
        } catch (const std::system_error& error) {
            refusal = error.code() == unrecognisedSpelling() ? std::string(kUnrecognisedNameRefusal)
                                                             : exportErrorMessage(std::current_exception());
        }
        if (refusal) {
            throw OrganizationError(*refusal);
        }
    };

    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (cancel.isCancelled()) {
            break;
        }
        StudioBatchItem& item = report.items[k];
        if (refusal) {
            item.state = kStateFailed;
            item.error = refusal;
            publish();
            continue;
        }
        item.state = kStateProcessing;
        publish();
        try {
            const std::string jpeg = render(inputs[k], cancel);
            cancel.throwIfCancelled();
            const std::string base = inputs[k].source.stem().string();
            const std::string name = writeWithoutReplacing(
                folder, jpeg, [&](int attempt) { return copyName(base, attempt); }, true, files,
                [&] {
                    // A stop that comes while the copy is about to be named leaves it unnamed.
                    tellJobStep(JobStep::output);
                    cancel.throwIfCancelled();
                    checkFolder();
                });
            item.state = kStateCompleted;
            item.output = (destination / name).string();
        } catch (const CancelledError&) {
            break;
        } catch (...) {
            item.state = kStateFailed;
            item.error = exportErrorMessage(std::current_exception());
            // A folder gone takes no photo after this one either.
            if (item.error == kFolderVanished) {
                refusal = item.error;
            }
        }
        publish();
    }
    for (StudioBatchItem& item : report.items) {
        if (item.state == kStatePending || item.state == kStateProcessing) {
            item.state = kStateCancelled;
        }
    }
    const std::string name = reportFileName(report.id);
    // The report says what was done, a stop or not.
    writeWithoutReplacing(
        folder, encodeReport(report), [&](int) { return name; }, false, files,
        [&] {
            tellJobStep(JobStep::output);
            checkFolder();
        });
    publish();
    return report;
}

} // namespace ulv::studio
