#include "store/ErrorText.h"

#include "platform/SystemErrorText.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace ulv {
namespace {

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
    const auto call = what.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
    if (call != std::string_view::npos && call > 0 && what.substr(call).starts_with(" /")) {
        what.remove_prefix(call + 1);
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
    const auto* system = dynamic_cast<const std::system_error*>(&error);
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
