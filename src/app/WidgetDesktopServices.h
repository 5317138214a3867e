#pragma once

// The store's panels and file-manager requests on this desktop: folder and save dialogs over the
// main window, and the file manager opened on a folder. Main thread; the dialogs are modal.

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
    // Opens the file's folder (file managers differ in how they select a file).
    void revealFile(const std::filesystem::path& file) override;
    void openFolder(const std::filesystem::path& folder) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace ulv::app
