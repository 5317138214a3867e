#pragma once

// How the screens of the other subsystems reach the main window's detail area. The router asks a
// table of factories, one per kind of screen, for the screen it has to show; the program fills the
// table from the view targets it links (ProgramScreens.cpp), and a kind without a factory shows an
// empty panel with the section's title. A screen of a shared kind (the library grid for "Fotos" and
// "Favoritos", the story list for the three story sections) is made once and kept while the user
// moves between those sections: it follows store.destination itself. Main thread.

#include "app/ShellModels.h"
#include "catalog/CatalogRecords.h"
#include "store/StoreTypes.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace ulv {
class PhotoStore;
class FeatureLibrary;
} // namespace ulv

namespace ulv::app {

class AccountSession;

// What a screen is made with: the workspace's objects and, for the two detail screens, the photo or
// the story (by value, as the store had it when the screen was made).
struct ScreenContext
{
    PhotoStore& store;
    FeatureLibrary& features;
    AccountSession* account; // may be null in tests
    Destination destination;
    std::optional<PhotoAsset> photo; // ScreenKind::photoDetail
    std::optional<Story> story;      // ScreenKind::storyDetail
};

using ScreenFactory = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;

class ScreenRegistry
{
public:
    void set(ScreenKind kind, ScreenFactory factory);
    // The factory of a kind; empty when no view target provides that screen.
    const ScreenFactory& factory(ScreenKind kind) const;

private:
    std::array<ScreenFactory, kScreenKindCount> m_factories;
};

// The screens of the subsystems this program links (ProgramScreens.cpp).
ScreenRegistry programScreens();

} // namespace ulv::app
