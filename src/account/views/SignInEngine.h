#pragma once

// What the web engine needs before the first sign-in view exists, and the one certificate it may
// trust. With the local portal, both hosts are mapped to 127.0.0.1 and the portal's port by
// Chromium's host-resolver rules (the addresses keep their exact form: https, no port), and exactly
// the certificate whose SHA-256 the portal wrote in its endpoint file is accepted. Any other
// certificate error is refused; a build for real hosts refuses every certificate error.
//
// Threads: main thread.

#include <QtWebEngineCore/QWebEngineCertificateError>

namespace ulv {

// Adds the host-resolver rules to QTWEBENGINE_CHROMIUM_FLAGS (and, as root, the switch without which
// the engine does not start), once per process. Takes effect only when it runs before the web engine
// starts (the first web profile); later calls do nothing.
void prepareSignInEngine();

// Reads the local portal's endpoint file again for its certificate fingerprint; false when there
// is no usable file (the page then fails to load and says so).
bool refreshPortalPin();

// Whether a certificate error is the local portal's own self-signed certificate.
bool isTrustedPortalCertificate(const QWebEngineCertificateError& error);

} // namespace ulv
