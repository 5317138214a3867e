#pragma once

// The account service the program signs in with: its main domain and the host of its web portal,
// fixed when the program is built (ULV_ACCOUNT_MAIN_DOMAIN, ULV_ACCOUNT_PORTAL_HOST). Under the
// reserved ".test" domain the service is the project's local portal (ulv_portal), reached on
// 127.0.0.1 through the web engine's host-resolver rules and trusted by its pinned certificate.

#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>

namespace ulv {

QString accountMainDomain();
QString accountPortalHost();
// "https://" + the portal host, without a trailing slash.
QString accountPortalOrigin();
// The page the sign-in starts at: the portal's origin and "/".
QUrl accountPortalRootURL();

// Whether this build signs in with the local portal.
bool usesLocalPortal();

// Where the local portal keeps its state: $ULV_PORTAL_STATE_DIR, else "ulv-portal" in
// $XDG_DATA_HOME (~/.local/share).
std::filesystem::path localPortalStateDirectory();

struct LocalPortalEndpoint
{
    int port = 0;
    QString certificateSha256; // lower-case hexadecimal of the certificate's DER form
    QString publicKeyPin;      // Base64 of the SHA-256 of its SubjectPublicKeyInfo
};

// Reads "endpoint.json" of the state folder. None when it is missing, malformed, not the user's
// own or writable by others.
std::optional<LocalPortalEndpoint> readLocalPortalEndpoint(const std::filesystem::path& stateDirectory);

} // namespace ulv
