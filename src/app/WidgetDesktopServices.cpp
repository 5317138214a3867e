/*
 * Asks for folders and save files in modal dialogs and passes files and folders on to the desktop.
 * Both dialogs start from m_lastFolder and update it only after a choice, so cancelling leaves it
 * as it was.
 */
#include "app/WidgetDesktopServices.h"

#include "design/FileDialogFolder.h"
#include "design/FileDialogMessage.h"
#include "platform/FileManager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace ulv::app {

// m_window is a QPointer: once the window is destroyed it reads as null, and a dialog then simply
// has no parent.
WidgetDesktopServices::WidgetDesktopServices(QWidget* window) : m_window(window) {}

std::optional<std::filesystem::path> WidgetDesktopServices::chooseFolder(const FolderRequest& request)
{
    QFileDialog dialog(m_window, QString::fromStdString(request.title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!request.message.empty()) {
        design::showFileDialogMessage(dialog, QString::fromStdString(request.message));
    }
    dialog.setDirectory(design::fileDialogFolder(m_lastFolder));
    if (!request.prompt.empty()) {
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().front();
    // The next dialog shows the folder this one showed, where the chosen folder sits.
    m_lastFolder = QFileInfo(chosen).absolutePath();
    return std::filesystem::path(chosen.toStdString());
}

std::optional<std::filesystem::path> WidgetDesktopServices::chooseSaveFile(const SaveRequest& request)
{
    // An extension "txt" with the type name "Texto" gives "Texto (*.txt)".
    const QString filter =
        QStringLiteral("%1 (*.%2)")
            .arg(QString::fromStdString(request.typeName), QString::fromStdString(request.extension));
    // One path carries both the folder to open and the name to propose.
    const QString proposed = QDir(design::fileDialogFolder(m_lastFolder, request.avoid))
                                 .filePath(QString::fromStdString(request.proposedName));
    const QString chosen = QFileDialog::getSaveFileName(m_window, QString(), proposed, filter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    // A folder among request.avoid is not remembered for the next dialog, though the chosen file
    // is still returned.
    if (const QString folder = QFileInfo(chosen).absolutePath(); !design::liesAmong(folder, request.avoid)) {
        m_lastFolder = folder;
    }
    return std::filesystem::path(chosen.toStdString());
}

void WidgetDesktopServices::revealFile(const std::filesystem::path& file)
{
    if (!showInFileManager(file)) {
        openFolder(file.parent_path());
    }
}

void WidgetDesktopServices::openFolder(const std::filesystem::path& folder)
{
    // fromLocalFile() escapes characters such as "#" and "?", which would otherwise end the path
    // within the URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace ulv::app
