#pragma once

// The user's text for an error that has no Spanish message of its own. Any thread.

#include <exception>
#include <filesystem>
#include <string>

namespace ulv {

// CatalogError, OrganizationError and the JSON errors already speak Spanish and are passed through;
// a std::system_error of an errno is described in Spanish by its number (platform/SystemErrorText.h),
// followed by the file it concerns (never the English name of the call that failed); a failed
// allocation is told as the lack of memory it is; a name or folder the drive cannot tell
// (unrecognisedSpelling, platform/DestinationFolder.h) is its one sentence, without the path; other
// error categories are the program's own and speak Spanish.
std::string describeError(const std::exception& error);
// The same for the exception being handled (inside a catch block).
std::string describeCurrentError();

// Why a photo's picture could not be had, naming its file: it is not where the catalog has it ("No
// se encontró la foto «IMG_1.JPG»: …"), or it is there and cannot be read or decoded.
std::string unreadablePhotoText(const std::filesystem::path& photo);

} // namespace ulv
