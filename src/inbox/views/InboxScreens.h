#pragma once

// What the inbox gives the main window: the inbox browser as the pane under the timeline, and the
// organisation preview and change history sheets. Main thread.

class QWidget;

namespace ulv {

class FeatureLibrary;
class PhotoStore;

namespace screens {
class ScreenRegistry;
}

// The inbox browser; its learned suggestions need the feature library (without one they are left
// out).
QWidget* makeInboxPane(PhotoStore& store, FeatureLibrary* features, QWidget* parent);

// Puts the pane and the two sheets into the registry.
void registerInboxScreens(screens::ScreenRegistry& screens);

} // namespace ulv
