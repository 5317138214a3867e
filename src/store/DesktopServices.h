#pragma once

// What the store asks of the desktop: the folder and save panels and showing files in the file
// manager. The application installs an implementation made of dialogs; the core never opens a
// window itself, and tests install one that answers from a script. The default answers "cancelled"
// and shows nothing. Called on the main thread; the panels are modal.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

class DesktopServices
{
public:
    struct FolderRequest
    {
        std::string message; // the panel's explanation, shown whole inside it
        std::string prompt;  // the text of its confirming button ("" for the default)
        std::string title;   // the panel's window title ("" for the default)
    };
    struct SaveRequest
    {
        std::string proposedName; // "ULV-Fotos-organizacion.json"
        std::string typeName;     // "JSON"
        std::string extension;    // "json"
        // Folders the panel neither opens in nor remembers: the library and inbox folders.
        std::vector<std::filesystem::path> avoid;
    };

    virtual ~DesktopServices() = default;

    // One folder, or none when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request);
    // Where to save a new file, or none when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseSaveFile(const SaveRequest& request);
    // Shows the file selected in a file manager window.
    virtual void revealFile(const std::filesystem::path& file);
    // Opens the folder in the file manager.
    virtual void openFolder(const std::filesystem::path& folder);
};

} // namespace ulv
