#pragma once

// The store's panels and file-manager requests on this desktop: folder and save dialogs over the
// main window, and the file manager showing a file or opening a folder. The dialogs open where the
// last one was left, else in the user's Pictures folder; the folder dialog writes its explanation
// inside itself, above the folders. Main thread; the dialogs are modal.

#include "store/DesktopServices.h"

#include <QPointer>
#include <QWidget>

namespace ulv::app {

class WidgetDesktopServices : public DesktopServices
{
public:
    explicit WidgetDesktopServices(QWidget* window);

    std::optional<std::filesystem::path> chooseFolder(const FolderRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveFile(const SaveRequest& request) override;
    // Shows the file selected in the file manager, or else opens its folder.
    void revealFile(const std::filesystem::path& file) override;
    void openFolder(const std::filesystem::path& folder) override;

private:
    QPointer<QWidget> m_window;
    QString m_lastFolder;
};

} // namespace ulv::app
