#include "store/ErrorText.h"

#include "platform/DestinationFolder.h"
#include "platform/SystemErrorText.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <new>
#include <string_view>
#include <system_error>

namespace ulv {
namespace {

// The names of the calls that the file layer puts before the path it gives a std::system_error
// ("rename /a/b", "open .. of /a"), in English: only the path is shown.
constexpr std::string_view kCallNames[] = {
    "chmod", "close",  "copy",  "create", "dup",    "exchange", "fstat", "fsync",   "ioctl",
    "link",  "list",   "lock",  "lstat",  "mkdir",  "name",     "open",  "outside", "posix_spawn",
    "read",  "rename", "rmdir", "stat",   "unlink", "utimens",  "write",
};

bool isCallName(std::string_view word)
{
    return std::find(std::begin(kCallNames), std::end(kCallNames), word) != std::end(kCallNames);
}

// What the thrower gave a std::system_error, which puts it before ": " and the system's own text:
// a path, or the name of the failed call and the path ("rename /a/b"), of which only the path is
// kept. Empty when there was none.
std::string_view concerned(const std::system_error& error)
{
    std::string_view what = error.what();
    const std::string message = error.code().message();
    if (!what.ends_with(message)) {
        return {};
    }
    what.remove_suffix(message.size());
    if (!what.ends_with(": ")) {
        return {};
    }
    what.remove_suffix(2);
    // A call's name is one word of lower-case letters, digits and "_" before the path: a known one
    // before any path, an unknown one before an absolute path only (a relative path may begin with
    // such a word and a space).
    const auto space = what.find(' ');
    const std::string_view word = what.substr(0, space);
    const bool oneWord = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") ==
                                              std::string_view::npos;
    if (oneWord && space == std::string_view::npos && isCallName(word)) {
        return {};
    }
    if (oneWord && space != std::string_view::npos &&
        (isCallName(word) || what.substr(space + 1).starts_with('/'))) {
        what.remove_prefix(space + 1);
        // "open .. of /a/b": the folder above /a/b.
        if (what.starts_with(".. of ")) {
            what.remove_prefix(6);
        }
    }
    return what;
}

std::string sentence(std::string reason)
{
    if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z') {
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    }
    return reason + ".";
}

} // namespace

std::string describeError(const std::exception& error)
{
    // Its what() is the library's English ("std::bad_alloc").
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return sentence(errnoReason(ENOMEM));
    }
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    // A place the drive cannot tell is refused in one whole sentence, the same for every export.
    if (system != nullptr && system->code() == unrecognisedSpelling()) {
        return system->code().message();
    }
    // The program's own error categories speak Spanish already.
    if (system == nullptr || (system->code().category() != std::generic_category() &&
                              system->code().category() != std::system_category())) {
        return error.what();
    }
    const std::string text = sentence(errnoReason(system->code().value()));
    // Its what() is "filesystem error: " and the call's name in English: the paths are taken alone.
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        std::string paths = files->path1().string();
        if (!files->path2().empty()) {
            paths += (paths.empty() ? "" : ", ") + files->path2().string();
        }
        return paths.empty() ? text : text + " (" + paths + ")";
    }
    const std::string_view what = concerned(*system);
    return what.empty() ? text : text + " (" + std::string(what) + ")";
}

std::string describeCurrentError()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return describeError(error);
    } catch (...) {
        return "Error desconocido.";
    }
}

std::string unreadablePhotoText(const std::filesystem::path& photo)
{
    const std::string name = "«" + photo.filename().string() + "»";
    std::error_code failure;
    if (std::filesystem::status(photo, failure).type() == std::filesystem::file_type::not_found) {
        return "No se encontró la foto " + name + ": se movió o se borró de su carpeta.";
    }
    return "No se pudo leer la foto " + name + ": el archivo está dañado o no se puede abrir.";
}

} // namespace ulv
