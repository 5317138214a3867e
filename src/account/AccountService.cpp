#include "account/AccountService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace ulv {

QString accountMainDomain()
{
    // Lower case matters: the sign-in address check lowers a URL's host and compares it with this
    // text directly.
    return QStringLiteral(ULV_ACCOUNT_MAIN_DOMAIN).toLower();
}

QString accountPortalHost()
{
    return QStringLiteral(ULV_ACCOUNT_PORTAL_HOST).toLower();
}

QString accountPortalOrigin()
{
    return "https://" + accountPortalHost();
}

QUrl accountPortalRootURL()
{
    return QUrl(accountPortalOrigin() + "/");
}

bool usesLocalPortal()
{
    // Both names must be under ".test"; one alone doesn't select the local portal.
    return accountPortalHost().endsWith(".test") && accountMainDomain().endsWith(".test");
}

std::filesystem::path localPortalStateDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("ULV_PORTAL_STATE_DIR");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment.toStdString();
    }
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
           "ulv-portal";
}

std::optional<LocalPortalEndpoint> readLocalPortalEndpoint(const std::filesystem::path& stateDirectory)
{
    const std::filesystem::path path = stateDirectory / "endpoint.json";
    // The fingerprint decides which certificate is trusted: only a file that no one else could
    // have written counts.
    struct stat status
    {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::nullopt;
    }
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Unreadable JSON gives an empty object, whose port reads as 0 and is refused below.
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    const int port = object.value("port").toInt();
    const QString sha256 = object.value("sha256").toString();
    const QString pin = object.value("spki").toString();
    static const QRegularExpression hex("^[0-9a-f]{64}$");
    // A SHA-256 value has 32 bytes, which Base64 writes as 43 characters and one "=".
    static const QRegularExpression base64("^[A-Za-z0-9+/]{43}=$");
    if (port < 1 || port > 65535 || !hex.match(sha256).hasMatch() || !base64.match(pin).hasMatch()) {
        return std::nullopt;
    }
    return LocalPortalEndpoint{port, sha256, pin};
}

} // namespace ulv
