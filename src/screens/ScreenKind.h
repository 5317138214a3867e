#pragma once

// The kinds of screen the window's detail area shows, and which one each sidebar section asks for.
// Plain values; any thread.

#include "store/StoreTypes.h"

#include <cstddef>

namespace ulv::screens {

// The kinds of screen. Each kind has its own place in the router: changing to another kind replaces
// the screen, and the sections of one kind ("Fotos" and "Favoritos"; "Momentos", "Eventos" and
// "Álbumes") share one screen, which keeps its view state.
enum class ScreenKind
{
    library,
    timeline,
    stories,
    people,
    map,
    archive,
    books,
    restoration,
    photoDetail,
    storyDetail,
};
inline constexpr std::size_t kScreenKindCount = 10;

ScreenKind screenFor(Destination destination);

} // namespace ulv::screens
