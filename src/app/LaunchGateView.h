#pragma once

// The view the window shows before sign-in, made for the window by makeLaunchGate.

class QWidget;

namespace ulv {
class UlvaraIdentity;
}

namespace ulv::app {

QWidget* makeLaunchGate(UlvaraIdentity& identity, QWidget* parent);

} // namespace ulv::app
