// Until the account's launch gate is linked, the window shows the brand and the way in as text.
#include "app/LaunchGateView.h"

#include "app/design/Typography.h"
#include "app/design/UlvaraBackdrop.h"
#include "app/design/UlvaraBrand.h"
#include "app/design/UlvaraGlass.h"
#include "app/design/UlvaraLabel.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace ulv::app {

using namespace ulv::design;

QWidget* makeLaunchGate(UlvaraIdentity& /*identity*/, QWidget* parent)
{
    auto* gate = new QWidget(parent);
    gate->setObjectName(QStringLiteral("launch-gate"));
    auto* stack = new QGridLayout(gate);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(new UlvaraBackdrop, 0, 0);
    auto* card = new UlvaraGlass(28);
    card->setFixedWidth(400);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(22);
    column->addWidget(new UlvaraBrand(false));
    auto* text =
        new UlvaraLabel(QStringLiteral("Inicia sesión con Ulvara ID para abrir ULV Fotos por primera vez."),
                        uiFont(kBodySize), UlvaraPalette::inkMuted);
    text->setWordWrap(true);
    column->addWidget(text);
    stack->addWidget(card, 0, 0, Qt::AlignCenter);
    return gate;
}

} // namespace ulv::app
