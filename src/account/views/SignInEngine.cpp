#include "account/views/SignInEngine.h"

#include "account/AccountService.h"
#include "account/SignInRules.h"

#include <QCryptographicHash>

namespace ulv {
namespace {

QString& pinnedFingerprint()
{
    static QString fingerprint;
    return fingerprint;
}

} // namespace

void prepareSignInEngine()
{
    static bool prepared = false;
    if (prepared || !usesLocalPortal()) {
        return;
    }
    prepared = true;
    const std::optional<LocalPortalEndpoint> endpoint = readLocalPortalEndpoint(localPortalStateDirectory());
    if (!endpoint) {
        return;
    }
    pinnedFingerprint() = endpoint->certificateSha256;
    const QString target = "127.0.0.1:" + QString::number(endpoint->port);
    // The quotes keep the rule's spaces inside one switch when the engine splits the variable.
    const QString rules = "--host-resolver-rules=\"MAP " + accountPortalHost() + " " + target + ",MAP " +
                          accountMainDomain() + " " + target + "\"";
    // The page's own requests never reach the certificate-error handler: the engine's verifier
    // takes the portal's key itself.
    const QString pin = "--ignore-certificate-errors-spki-list=" + endpoint->publicKeyPin;
    QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += (flags.isEmpty() ? "" : " ") + rules + " " + pin;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.toLocal8Bit());
}

bool refreshPortalPin()
{
    if (!usesLocalPortal()) {
        return false;
    }
    const std::optional<LocalPortalEndpoint> endpoint = readLocalPortalEndpoint(localPortalStateDirectory());
    if (!endpoint) {
        return false;
    }
    pinnedFingerprint() = endpoint->certificateSha256;
    return true;
}

bool isTrustedPortalCertificate(const QWebEngineCertificateError& error)
{
    if (!usesLocalPortal() || pinnedFingerprint().isEmpty() || !isAllowedSignInURL(error.url()) ||
        error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid) {
        return false;
    }
    const QList<QSslCertificate> chain = error.certificateChain();
    return chain.size() == 1 &&
           QString::fromLatin1(chain.first().digest(QCryptographicHash::Sha256).toHex()) ==
               pinnedFingerprint();
}

} // namespace ulv
