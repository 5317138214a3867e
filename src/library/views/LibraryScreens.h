#pragma once

// The screens this subsystem gives the main window's router: the photo grid ("Fotos",
// "Favoritos"), the story lists ("Momentos", "Eventos", "Álbumes"), the archive ("Archivo") and the
// page of an open story. Main thread.

#include "screens/ScreenRegistry.h"

class QWidget;

namespace ulv {

QWidget* makeLibraryScreen(const screens::ScreenContext& context, QWidget* parent);
QWidget* makeStoriesScreen(const screens::ScreenContext& context, QWidget* parent);
QWidget* makeArchiveScreen(const screens::ScreenContext& context, QWidget* parent);
QWidget* makeStoryScreen(const screens::ScreenContext& context, QWidget* parent);

// Puts the four into the router's table, with the window's new-story sheet (the story form) and its
// "Añadir a…" sheet for the selected photos (the story picker).
void registerLibraryScreens(screens::ScreenRegistry& screens);

} // namespace ulv
