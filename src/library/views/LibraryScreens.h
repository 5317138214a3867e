#pragma once

// The screens this subsystem gives the main window's router: the photo grid ("Fotos",
// "Favoritos"), the story lists ("Momentos", "Eventos", "Álbumes"), the archive ("Archivo") and the
// page of an open story. Main thread.

#include "app/ScreenRegistry.h"

class QWidget;

namespace ulv {

QWidget* makeLibraryScreen(const app::ScreenContext& context, QWidget* parent);
QWidget* makeStoriesScreen(const app::ScreenContext& context, QWidget* parent);
QWidget* makeArchiveScreen(const app::ScreenContext& context, QWidget* parent);
QWidget* makeStoryScreen(const app::ScreenContext& context, QWidget* parent);

// Puts the four into the router's table, with the window's new-story sheet (the story form) and its
// "Añadir a…" sheet for the selected photos (the story picker).
void registerLibraryScreens(app::ScreenRegistry& screens);

} // namespace ulv
