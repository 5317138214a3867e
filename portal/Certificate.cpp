/*
 * Makes, stores and reuses the portal's self-signed TLS identity, and derives the two hashes by
 * which it can be pinned. loadOrCreateIdentity reads the stored pair and lets stillGood judge it;
 * if the pair is refused or a file cannot be opened, makeSelfSignedIdentity builds a new one with
 * OpenSSL, hands it to Qt as PEM text, and the result is written back to the folder. Failed
 * OpenSSL calls become exceptions through check. Nothing is kept in memory between calls.
 */
#include "Certificate.h"

#include "PortalFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace ulv::portal {
namespace {

constexpr int kValidDays = 397;
// 2,592,000 seconds. With kValidDays, a pair is replaced at the first load later than about 367
// days after it was made.
constexpr qint64 kRenewBeforeSeconds = 30LL * 24 * 3600;

// The free function is a template argument, so each alias below releases its object with the
// matching OpenSSL call, also when check throws. Free must return void, which is why the BIO alias
// takes BIO_free_all and not BIO_free.
template <typename T, void (*Free)(T*)> struct OpenSslDeleter
{
    void operator()(T* pointer) const { Free(pointer); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePointer = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using BioPointer = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;
using ExtensionPointer = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string("OpenSSL: ") + what);
    }
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:FALSE". The certificate is
// passed as both issuer and subject because it signs itself. X509_add_ext stores a copy, so the
// local extension is freed here.
void addExtension(X509* certificate, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const ExtensionPointer extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// BIO_get_mem_data only points into the BIO's own buffer; the returned array is a copy and may
// outlive the BIO.
QByteArray pemOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

bool stillGood(const PortalIdentity& identity, const QStringList& hosts)
{
    // Qt reports unreadable PEM text as a null object, so a damaged file ends here and leads to a
    // new pair.
    if (identity.certificate.isNull() || identity.key.isNull()) {
        return false;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Exactly 30 days left still passes, 29 days does not. A start date in the future is refused
    // too, as after the system clock was set back.
    if (identity.certificate.expiryDate().toSecsSinceEpoch() - now.toSecsSinceEpoch() < kRenewBeforeSeconds ||
        identity.certificate.effectiveDate() > now) {
        return false;
    }
    // Sorted before comparing, so the order of the hosts does not matter, but one host more or
    // fewer makes the pair unfit.
    QStringList names = identity.certificate.subjectAlternativeNames().values(QSsl::DnsEntry);
    QStringList wanted = hosts;
    names.sort();
    wanted.sort();
    return names == wanted;
}

} // namespace

PortalIdentity makeSelfSignedIdentity(const QStringList& hosts)
{
    // The common name below is taken from hosts.first(), which needs a non-empty list.
    check(!hosts.isEmpty(), "no host");
    const KeyPointer key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");

    const CertificatePointer certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    check(X509_set_version(certificate.get(), 2) == 1, "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7f; // a positive number
    BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    check(serialNumber != nullptr &&
              BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(certificate.get())),
          "serial");
    BN_free(serialNumber);
    // Starting an hour back lets a client whose clock runs slightly slow accept a new certificate.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24L * 3600 * kValidDays) != nullptr,
          "validity");
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");

    // This pointer belongs to the certificate, so the entries added below change its subject
    // directly.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray commonName = hosts.first().toUtf8();
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>("ULV Fotos"), -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(commonName.constData()), -1,
                                         -1, 0) == 1,
          "name");
    // Issuer equals subject in a self-signed certificate. The name is copied, so this must come
    // after its entries are filled in.
    check(X509_set_issuer_name(certificate.get(), name) == 1, "issuer");

    // Two hosts give "DNS:ulvara.test,DNS:id.ulvara.test". Clients match the host name against
    // this list, so each host must be in it, the first one included.
    QByteArray alternativeNames;
    for (const QString& host : hosts) {
        alternativeNames += (alternativeNames.isEmpty() ? "DNS:" : ",DNS:") + host.toUtf8();
    }
    addExtension(certificate.get(), NID_subject_alt_name, alternativeNames);
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers all the fields and extensions set above. The
    // call returns the signature's size, hence the test for more than zero.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    const BioPointer keyPem(BIO_new(BIO_s_mem()));
    const BioPointer certificatePem(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
              PEM_write_bio_X509(certificatePem.get(), certificate.get()) == 1,
          "PEM");
    PortalIdentity identity{QSslCertificate(pemOf(certificatePem.get()), QSsl::Pem),
                            QSslKey(pemOf(keyPem.get()), QSsl::Ec, QSsl::Pem)};
    // Qt's constructors do not throw on bad input, so a failed conversion would otherwise go
    // unnoticed.
    check(!identity.certificate.isNull() && !identity.key.isNull(), "Qt could not read the new pair");
    return identity;
}

PortalIdentity loadOrCreateIdentity(const QString& folder, const QStringList& hosts)
{
    const QString certificatePath = folder + "/portal.crt";
    const QString keyPath = folder + "/portal.key";
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (certificateFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        PortalIdentity stored{QSslCertificate(certificateFile.readAll(), QSsl::Pem),
                              QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
        if (stillGood(stored, hosts)) {
            return stored;
        }
    }
    PortalIdentity identity = makeSelfSignedIdentity(hosts);
    // The key first: a certificate is never on disk without its key.
    writePrivateFile(keyPath, identity.key.toPem());
    writePrivateFile(certificatePath, identity.certificate.toPem());
    return identity;
}

QString certificateFingerprint(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// The hash covers only the public key, so a new certificate for the same key would keep its pin,
// unlike its fingerprint.
QString publicKeyPin(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the pointer it is given past what it read, so it gets `bytes` and not the
    // array's own pointer.
    const CertificatePointer parsed(d2i_X509(nullptr, &bytes, der.size()));
    check(parsed != nullptr, "certificate");
    // Starting from null makes OpenSSL allocate the buffer, which is copied and then released with
    // OPENSSL_free.
    unsigned char* info = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(parsed.get()), &info);
    check(length > 0, "public key");
    const QByteArray publicKey(reinterpret_cast<const char*>(info), length);
    OPENSSL_free(info);
    return QString::fromLatin1(QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).toBase64());
}

} // namespace ulv::portal
