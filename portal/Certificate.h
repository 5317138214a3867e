#pragma once

// The portal's own self-signed TLS certificate, valid for the main domain and the portal host, made
// at first start and kept in the state folder: "portal.crt" and "portal.key" (mode 0600). It is made
// anew when it is missing, unreadable, names other hosts or expires within 30 days.

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

namespace ulv::portal {

struct PortalIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A new P-256 key and a certificate for `hosts` (the first is the subject's common name), valid
// from an hour ago for 397 days. Throws std::runtime_error.
PortalIdentity makeSelfSignedIdentity(const QStringList& hosts);

// Loads the pair from `folder`, or makes and writes a new one. Throws std::runtime_error.
PortalIdentity loadOrCreateIdentity(const QString& folder, const QStringList& hosts);

// Lower-case hexadecimal SHA-256 of the certificate's DER form, as the program pins it.
QString certificateFingerprint(const QSslCertificate& certificate);
// Base64 of the SHA-256 of the certificate's public key (its SubjectPublicKeyInfo), the form in
// which the web engine takes a pinned key.
QString publicKeyPin(const QSslCertificate& certificate);

} // namespace ulv::portal
