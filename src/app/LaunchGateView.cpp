#include "app/LaunchGateView.h"

#include "account/LaunchGate.h"

namespace ulv::app {

QWidget* makeLaunchGate(UlvaraIdentity& identity, QWidget* parent)
{
    return new LaunchGate(identity, parent);
}

} // namespace ulv::app
