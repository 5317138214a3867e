#pragma once

// How the screens of the other subsystems reach the main window's detail area. The router asks a
// table of factories, one per kind of screen, for the screen it has to show; the program fills the
// table from the features it links (app/ProgramScreens.cpp), and a kind without a factory shows an
// empty panel with the section's title. A screen of a shared kind (the library grid for "Fotos" and
// "Favoritos", the story list for the three story sections) is made once and kept while the user
// moves between those sections: it follows store.destination itself. Main thread.

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "screens/ScreenKind.h"
#include "store/StoreTypes.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

namespace ulv {
class PhotoStore;
class FeatureLibrary;
} // namespace ulv

namespace ulv {
class UlvaraIdentity;
}

namespace ulv::design {
class SheetFrame;
}

namespace ulv::screens {

class ScreenRegistry;

// What a screen is made with: the workspace's objects and, for the two detail screens, the photo or
// the story (by value, as the store had it when the screen was made).
struct ScreenContext
{
    PhotoStore& store;
    FeatureLibrary& features;
    UlvaraIdentity* identity; // may be null in tests
    Destination destination;
    std::optional<PhotoAsset> photo; // ScreenKind::photoDetail
    std::optional<Story> story;      // ScreenKind::storyDetail
    // The registry the screen came from, for the panes and sheets of other features it shows; may
    // be null in tests.
    const ScreenRegistry* screens = nullptr;
};

using ScreenFactory = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;

// Panes that one feature's screen embeds from another feature: the inbox browser under the timeline.
// Without a feature library a pane leaves out what needs one (the inbox's learned suggestions).
enum class PaneKind
{
    inbox,
};
inline constexpr std::size_t kPaneKindCount = 1;

using PaneFactory = std::function<QWidget*(PhotoStore& store, FeatureLibrary* features, QWidget* parent)>;

// The sheets of other subsystems that the window opens from its bindings. A subsystem plugs in a
// filler that builds its content into the sheet frame (title, column, buttons; its buttons close the
// sheet with accept() or reject()). A kind without a filler opens a sheet with its title and
// "Cerrar".
enum class SheetKind
{
    storyForm,   // a new Moment, Event or Album (`kind`, a Moment's first dates in `span`)
    storyPicker, // "Añadir a…" for the selection (`photoIDs`)
    studio,
    sharing,       // private copies of the selection
    history,       // the change history
    importPreview, // the organisation preview of a published plan (`plan`)
};
inline constexpr std::size_t kSheetKindCount = 6;

struct SheetContext
{
    PhotoStore& store;
    FeatureLibrary* features; // may be null in tests
    UlvaraIdentity* identity;
    std::optional<StoryKind> kind;
    std::unordered_set<Uuid> photoIDs;
    std::shared_ptr<const ImportPlan> plan;    // the store's published plan, for the preview's filler
    std::optional<std::pair<Date, Date>> span; // first and last second
};

// The width a sheet of the kind opens with; its filler may fix another.
int sheetWidth(SheetKind kind);

using SheetFiller = std::function<void(const SheetContext& context, design::SheetFrame& sheet)>;

class ScreenRegistry
{
public:
    void set(ScreenKind kind, ScreenFactory factory);
    // The factory of a kind; empty when no view target provides that screen.
    const ScreenFactory& factory(ScreenKind kind) const;
    void setSheet(SheetKind kind, SheetFiller filler);
    const SheetFiller& sheet(SheetKind kind) const;
    void setPane(PaneKind kind, PaneFactory factory);
    // The factory of a pane; empty when no feature provides it.
    const PaneFactory& pane(PaneKind kind) const;

private:
    std::array<ScreenFactory, kScreenKindCount> m_factories;
    std::array<PaneFactory, kPaneKindCount> m_panes;
    std::array<SheetFiller, kSheetKindCount> m_sheets;
};

} // namespace ulv::screens
