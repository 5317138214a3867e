#include "design/FileDialogFolder.h"

#include "platform/DestinationFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <system_error>

namespace ulv::design {

namespace {

QString& rememberedFolder()
{
    static QString folder;
    return folder;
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
    // Compared as the export rule compares them (store/ExportDestination.h): by identity, links
    // resolved and each folder reached by its listed spelling, so that on an exFAT drive "fotos" is
    // the library "Fotos"; a folder whose spelling cannot be told may be any of them.
    std::vector<FileIdentity> identities;
    for (const std::filesystem::path& other : folders) {
        if (const std::optional<FileIdentity> identity = identityHolding(other)) {
            identities.push_back(*identity);
        }
    }
    if (folder.isEmpty() || identities.empty()) {
        return false;
    }
    try {
        return isAtOrInside(openDestinationFolder(folder.toStdString()), identities);
    } catch (const std::system_error& error) {
        // A folder that cannot be examined is no dialog's start anyway.
        return error.code() == unrecognisedSpelling();
    }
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
