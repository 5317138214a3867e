#include "account/views/SignInEngine.h"

#include "account/AccountService.h"
#include "account/SignInRules.h"

#include <QCryptographicHash>

#include <unistd.h>

namespace ulv {
namespace {

QString& pinnedFingerprint()
{
    static QString fingerprint;
    return fingerprint;
}

void addChromiumFlags(const QString& added)
{
    QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += (flags.isEmpty() ? "" : " ") + added;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.toLocal8Bit());
}

} // namespace

void prepareSignInEngine()
{
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    // The engine's zygote refuses to start as root with its sandbox on, and that ends the whole
    // program; as root the sign-in page runs without it (it only ever loads the account hosts).
    if (::geteuid() == 0 && !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) {
        addChromiumFlags(QStringLiteral("--no-sandbox"));
    }
    if (!usesLocalPortal()) {
        return;
    }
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
    addChromiumFlags(rules + " " + pin);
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
