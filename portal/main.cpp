// ulv_portal: the local account portal that the program signs in with when it is built for the
// local hosts. HTTPS on 127.0.0.1 only, with its own self-signed certificate; its state folder holds
// the certificate, the key, the accounts and "endpoint.json" (port and certificate fingerprint),
// which the program reads. Whoever starts it may wait on a descriptor it hands over (--ready-fd),
// which the portal closes once it listens and has written that file.

#include "AccountPortal.h"
#include "Certificate.h"
#include "HttpsServer.h"
#include "PortalAccounts.h"
#include "PortalFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Says "ready" on `fd` and closes it, for whoever started the portal and waits on the other end;
// one that no longer waits is no failure.
void tellReady(int fd)
{
    static constexpr char kReady[] = "ready\n";
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t written = ::write(fd, kReady, sizeof kReady - 1);
    std::signal(SIGPIPE, previous);
    ::close(fd);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "ulv_portal: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("ulv_portal");

    QCommandLineParser parser;
    parser.setApplicationDescription("Portal de cuentas local de ULV Fotos (HTTPS en 127.0.0.1).");
    parser.addHelpOption();
    const QCommandLineOption stateOption("state-dir", "Carpeta de estado (ULV_PORTAL_STATE_DIR).", "carpeta",
                                         ulv::portal::defaultStateFolder());
    const QCommandLineOption portOption("port", "Puerto en 127.0.0.1 (0: el anterior o uno libre).", "puerto",
                                        "0");
    const QCommandLineOption mainOption("main-domain", "Dominio principal.", "host", ULV_ACCOUNT_MAIN_DOMAIN);
    const QCommandLineOption portalOption("portal-host", "Host del portal.", "host", ULV_ACCOUNT_PORTAL_HOST);
    const QCommandLineOption readyOption(
        "ready-fd",
        "Descriptor en el que escribe «ready» y que cierra cuando ya escucha y ha escrito endpoint.json.",
        "descriptor");
    parser.addOptions({stateOption, portOption, mainOption, portalOption, readyOption});
    parser.process(application);

    const QString folder = parser.value(stateOption);
    const ulv::portal::PortalHosts hosts{parser.value(mainOption).toLower(),
                                         parser.value(portalOption).toLower()};
    bool portOk = false;
    const uint requestedPort = parser.value(portOption).toUInt(&portOk);
    if (!portOk || requestedPort > 65535) {
        return fail("puerto no válido");
    }
    bool readyOk = true;
    const int readyFd = parser.isSet(readyOption) ? parser.value(readyOption).toInt(&readyOk) : -1;
    if (parser.isSet(readyOption) && (!readyOk || readyFd < 0)) {
        return fail("descriptor no válido");
    }

    try {
        ulv::portal::preparePrivateFolder(folder);
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }

    // One portal per state folder: the lock lives as long as the process.
    const QByteArray lockPath = QFile::encodeName(folder + "/portal.lock");
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        return fail("ya hay un portal en marcha con la carpeta " + folder);
    }

    try {
        const ulv::portal::PortalIdentity identity =
            ulv::portal::loadOrCreateIdentity(folder, {hosts.portalHost, hosts.mainDomain});
        ulv::portal::PortalAccounts accounts(folder + "/accounts.json");
        ulv::portal::AccountPortal portal(hosts, accounts);
        ulv::portal::HttpsServer server(
            identity, [&portal](const ulv::portal::HttpRequest& request, ulv::portal::Responder respond) {
                portal.handle(request, std::move(respond));
            });

        // The port of the last run first, so a program that started earlier still finds the portal.
        const QString endpointPath = folder + "/endpoint.json";
        quint16 port = static_cast<quint16>(requestedPort);
        if (port == 0) {
            QFile previous(endpointPath);
            if (previous.open(QIODevice::ReadOnly)) {
                const int previousPort =
                    QJsonDocument::fromJson(previous.readAll()).object().value("port").toInt();
                if (previousPort > 0 && previousPort <= 65535 &&
                    server.listen(static_cast<quint16>(previousPort))) {
                    port = static_cast<quint16>(previousPort);
                }
            }
        }
        if (server.port() == 0 && !server.listen(port)) {
            return fail("no se pudo escuchar en 127.0.0.1:" + QString::number(port));
        }

        const QString fingerprint = ulv::portal::certificateFingerprint(identity.certificate);
        ulv::portal::writePrivateFile(
            endpointPath,
            QJsonDocument(QJsonObject{{"port", server.port()},
                                      {"sha256", fingerprint},
                                      {"spki", ulv::portal::publicKeyPin(identity.certificate)}})
                .toJson(QJsonDocument::Compact));

        if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
            return fail("pipe");
        }
        QSocketNotifier quitNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&quitNotifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);

        std::printf("Portal de cuentas local: https://%s/ en 127.0.0.1:%u (certificado %s)\n",
                    hosts.portalHost.toUtf8().constData(), server.port(), fingerprint.toLatin1().constData());
        std::fflush(stdout);
        if (readyFd >= 0) {
            tellReady(readyFd);
        }
        // endpoint.json stays: the next run takes the same port, which a running program still maps.
        return QCoreApplication::exec();
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }
}
