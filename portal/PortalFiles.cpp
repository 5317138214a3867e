/*
 * Finds and prepares the portal's state folder and replaces files whole, throwing with the path in
 * the message when a step fails.
 */
#include "PortalFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace ulv::portal {

QString defaultStateFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("ULV_PORTAL_STATE_DIR");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/ulv-portal";
}

void preparePrivateFolder(const QString& folder)
{
    // The mode is set even when the folder already exists; parents that mkpath() creates keep
    // their default mode.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw std::runtime_error("no se pudo preparar la carpeta " + folder.toStdString());
    }
}

void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The mode is narrowed before any content is written. If a step fails, the uncommitted
    // temporary file is dropped and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error("no se pudo escribir " + path.toStdString());
    }
}

} // namespace ulv::portal
