// The entry of the sign-in module: the launch gate, the sign-in sheet and the web sign-in, built
// apart from the program with the web engine under them. The program loads it when it first shows
// the gate (app/LaunchGateView.cpp), so a signed-in start never loads the web engine. Everything
// else the views use comes from the program, which exports its symbols for them.
#include "account/views/LaunchGate.h"

extern "C" Q_DECL_EXPORT QWidget* ulvMakeLaunchGate(ulv::UlvaraIdentity& identity, QWidget* parent)
{
    return new ulv::LaunchGate(identity, parent);
}
