#include "app/LaunchGateView.h"

#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "platform/OnDemandLibrary.h"
#include "platform/ResourcePaths.h"

#include <QVBoxLayout>

namespace ulv::app {
namespace {

using GateMaker = QWidget* (*)(UlvaraIdentity&, QWidget*);

// The sign-in module (account/SignInModule.cpp) sits at ULV_SIGN_IN_MODULE relative to the
// program's folder, in the build tree as once installed. It stays loaded for the rest of the run.
GateMaker loadGateMaker(QString& error)
{
    static GateMaker maker = nullptr;
    static QString failure;
    if (maker == nullptr && failure.isEmpty()) {
        const std::filesystem::path module = executablePath().parent_path() / ULV_SIGN_IN_MODULE;
        std::string reason;
        maker = on_demand::loadModuleFunction<QWidget*(UlvaraIdentity&, QWidget*)>(
            module.lexically_normal(), "ulvMakeLaunchGate", reason);
        failure = QString::fromStdString(reason);
    }
    error = failure;
    return maker;
}

} // namespace

QWidget* makeLaunchGate(UlvaraIdentity& identity, QWidget* parent)
{
    QString error;
    if (const GateMaker maker = loadGateMaker(error)) {
        return maker(identity, parent);
    }
    // Without its module the program cannot sign in: say so in the window.
    auto* failed = new QWidget(parent);
    auto* layout = new QVBoxLayout(failed);
    auto* text =
        new design::UlvaraLabel("ULV Fotos no pudo cargar su inicio de sesión: " + error,
                                design::uiFont(design::kBodySize), design::UlvaraPalette::ink, failed);
    text->setWordWrap(true);
    layout->addWidget(text, 0, Qt::AlignCenter);
    return failed;
}

} // namespace ulv::app
