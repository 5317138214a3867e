#pragma once

// The pure decisions of the main window: which screen the detail area shows, the sidebar's groups,
// what the toolbar shows and what "Volver" undoes, the organisation overlay's state and the footer's
// texts. Plain functions of plain values, so they are tested without widgets. Any thread.

#include "catalog/CatalogRecords.h"
#include "screens/ScreenKind.h"
#include "store/StoreTypes.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ulv::app {

// ---- Detail router ------------------------------------------------------------------------------

// What the detail area shows, first match wins: the opening screen while a library opens, the single
// photo when one is focused (and in the catalog), a story's page when one is chosen (and in the
// catalog), else the screen of the chosen section.
enum class Route
{
    opening,
    photoDetail,
    storyDetail,
    destination,
};
Route route(bool openingLibrary, bool focusedPhotoExists, bool currentStoryExists);

// The kinds of screen the router tells apart (screens/ScreenKind.h).
using screens::kScreenKindCount;
using screens::screenFor;
using screens::ScreenKind;

// The sidebar column is shown when its toggle is on and no photo is focused (even one that is not
// in the catalog).
bool sidebarShown(bool sidebarToggle, bool hasFocusedID);
// The image-job bar is shown while a job with a task runs.
bool imageJobBarShown(bool processingImages, bool hasImageTask);

// ---- Sidebar ------------------------------------------------------------------------------------

struct SidebarGroup
{
    const char* header; // nullptr: the rows stand without a header
    double tracking;    // letter spacing of the header, pixels
    double paddingTop;
    double paddingBottom;
    std::vector<Destination> rows;
};
// "BIBLIOTECA", "CREAR", "TUS COLECCIONES", then the archive row without a header.
const std::vector<SidebarGroup>& sidebarGroups();
// The accessibility identifier and object name of a section's row: "nav-" followed by its title.
std::string navigationIdentifier(Destination destination);

// ---- Toolbar ------------------------------------------------------------------------------------

struct ToolbarInputs
{
    bool hasSelection = false;
    bool hasFocusedID = false;
    bool hasStoryID = false;
    std::optional<PhotoAsset> focusedPhoto;
    std::optional<Story> currentStory;
    Destination destination = Destination::photos;
    bool demo = false;
    std::string libraryName;
    std::optional<std::string> accountName;
    std::optional<std::string> accountUlvID;
    bool hasAccount = false;
    bool darkMode = false;
};

struct ToolbarState
{
    bool showSelectionActions;
    bool canGoBack;
    std::string title;
    std::string subtitle;
    std::string accountLabel;
    std::string appearanceItem;
    bool refreshEnabled; // "Actualizar carpeta"
};
ToolbarState toolbarState(const ToolbarInputs& inputs);

// "Volver" closes the focused photo first, then the story.
enum class BackStep
{
    none,
    closePhoto,
    closeStory,
};
BackStep backStep(bool hasFocusedID, bool hasStoryID);

// ---- Organisation overlay -----------------------------------------------------------------------

struct OverlayState
{
    bool shown;
    std::string title;
    std::string caption;
    bool spinner; // an indeterminate indicator instead of the progress bar
    bool stopShown;
    bool stopEnabled;

    friend bool operator==(const OverlayState&, const OverlayState&) = default;
};
OverlayState overlayState(bool organizing, bool closing, bool cancellationRequested,
                          bool hasOrganizationWorker);

// ---- Footer -------------------------------------------------------------------------------------

std::string footerLibraryText(bool demo);

} // namespace ulv::app
