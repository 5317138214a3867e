#include "app/WidgetDesktopServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace ulv::app {

WidgetDesktopServices::WidgetDesktopServices(QWidget* window) : m_window(window) {}

std::optional<std::filesystem::path> WidgetDesktopServices::chooseFolder(const FolderRequest& request)
{
    QFileDialog dialog(m_window, QString::fromStdString(request.message));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!request.prompt.empty()) {
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> WidgetDesktopServices::chooseSaveFile(const SaveRequest& request)
{
    const QString filter =
        QStringLiteral("%1 (*.%2)")
            .arg(QString::fromStdString(request.typeName), QString::fromStdString(request.extension));
    const QString chosen = QFileDialog::getSaveFileName(m_window, QString(),
                                                        QString::fromStdString(request.proposedName), filter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.toStdString());
}

void WidgetDesktopServices::revealFile(const std::filesystem::path& file)
{
    openFolder(file.parent_path());
}

void WidgetDesktopServices::openFolder(const std::filesystem::path& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace ulv::app
