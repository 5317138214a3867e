#include "design/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace ulv::design {

namespace {

QString& rememberedFolder()
{
    static QString folder;
    return folder;
}

// Both resolved, so a link into an avoided folder is inside it too.
bool isAtOrInside(const QString& folder, const std::filesystem::path& avoided)
{
    const QString candidate = QFileInfo(folder).canonicalFilePath();
    const QString other = QFileInfo(QString::fromStdString(avoided.string())).canonicalFilePath();
    if (candidate.isEmpty() || other.isEmpty()) {
        return false;
    }
    return candidate == other || candidate.startsWith(other.endsWith(u'/') ? other : other + u'/');
}

} // namespace

QString fileDialogFolder(const QString& lastChosen, const std::vector<std::filesystem::path>& avoid)
{
    const QString last = lastChosen.isEmpty() ? rememberedFolder() : lastChosen;
    for (const QString& candidate :
         {last, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath()}) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isDir()) {
            continue;
        }
        if (!liesAmong(candidate, avoid)) {
            return candidate;
        }
    }
    return QDir::homePath();
}

bool liesAmong(const QString& folder, const std::vector<std::filesystem::path>& folders)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::filesystem::path& other) { return isAtOrInside(folder, other); });
}

void rememberFileDialogChoice(const QString& chosen, const std::vector<std::filesystem::path>& avoid)
{
    if (chosen.isEmpty()) {
        rememberedFolder().clear();
        return;
    }
    const QFileInfo info(chosen);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!liesAmong(folder, avoid)) {
        rememberedFolder() = folder;
    }
}

} // namespace ulv::design
