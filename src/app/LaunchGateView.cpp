#include "app/LaunchGateView.h"

#include "design/Typography.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"
#include "platform/ResourcePaths.h"

#include <QLibrary>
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
        QLibrary library(QString::fromStdString(module.lexically_normal().string()));
        // Every symbol at once: a module that does not fit this program fails here, not later.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        maker = reinterpret_cast<GateMaker>(library.resolve("ulvMakeLaunchGate"));
        if (maker == nullptr) {
            failure = library.errorString();
        }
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
