/*
 * Turns plain flags and records into what the window shows, with no state beyond one constant
 * table. Where several conditions hold at once, the order of the tests decides which wins.
 */
#include "app/ShellModels.h"

#include <filesystem>

namespace ulv::app {

Route route(bool openingLibrary, bool focusedPhotoExists, bool currentStoryExists)
{
    if (openingLibrary) {
        return Route::opening;
    }
    if (focusedPhotoExists) {
        return Route::photoDetail;
    }
    if (currentStoryExists) {
        return Route::storyDetail;
    }
    return Route::destination;
}

bool sidebarShown(bool sidebarToggle, bool hasFocusedID)
{
    return sidebarToggle && !hasFocusedID;
}

bool imageJobBarShown(bool processingImages, bool hasImageTask)
{
    return processingImages && hasImageTask;
}

const std::vector<SidebarGroup>& sidebarGroups()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. Group
    // order and row order are the order on screen.
    static const std::vector<SidebarGroup> groups = {
        {"BIBLIOTECA",
         1.8,
         0,
         8,
         {Destination::photos, Destination::time, Destination::places, Destination::people}},
        {"CREAR", 1.6, 12, 6, {Destination::books, Destination::restore}},
        {"TUS COLECCIONES",
         1.6,
         13,
         6,
         {Destination::moments, Destination::events, Destination::albums, Destination::favorites}},
        {nullptr, 0, 0, 0, {Destination::files}},
    };
    return groups;
}

std::string navigationIdentifier(Destination destination)
{
    // Follows the displayed title, so photos gives "nav-Fotos"; changing a title changes the
    // identifier too.
    return "nav-" + std::string(title(destination));
}

ToolbarState toolbarState(const ToolbarInputs& inputs)
{
    ToolbarState state;
    state.showSelectionActions = inputs.hasSelection;
    // Looks at the IDs, not the records, as backStep does, so a focused photo that is not in the
    // catalog can still be closed.
    state.canGoBack = inputs.hasFocusedID || inputs.hasStoryID;
    if (inputs.focusedPhoto) {
        // An untitled photo is named by its file: "viaje/playa.jpg" shows as "playa.jpg".
        state.title = !inputs.focusedPhoto->personal.title.empty()
                          ? inputs.focusedPhoto->personal.title
                          : std::filesystem::path(inputs.focusedPhoto->relativePath).filename().string();
    } else if (inputs.currentStory) {
        state.title = inputs.currentStory->title;
    } else {
        state.title = std::string(title(inputs.destination));
    }
    state.subtitle = inputs.demo ? "Demostración" : inputs.libraryName;
    // An account with an absent or empty ID falls through to its name, and to an empty label if it
    // has no name either. The fixed text is only for having no account.
    if (inputs.hasAccount && inputs.accountUlvID && !inputs.accountUlvID->empty()) {
        state.accountLabel = *inputs.accountUlvID;
    } else if (inputs.hasAccount) {
        state.accountLabel = inputs.accountName.value_or("");
    } else {
        state.accountLabel = "Ulvara ID";
    }
    state.appearanceItem = inputs.darkMode ? "Modo claro" : "Modo oscuro";
    state.refreshEnabled = !inputs.demo;
    return state;
}

BackStep backStep(bool hasFocusedID, bool hasStoryID)
{
    if (hasFocusedID) {
        return BackStep::closePhoto;
    }
    if (hasStoryID) {
        return BackStep::closeStory;
    }
    return BackStep::none;
}

OverlayState overlayState(bool organizing, bool closing, bool cancellationRequested,
                          bool hasOrganizationWorker)
{
    // Value-initialised, so hidden overlays compare equal whatever the other arguments were.
    OverlayState state{};
    state.shown = organizing || closing;
    if (!state.shown) {
        return state;
    }
    // Closing outranks cancelling: with both set, the title is about saving.
    if (closing) {
        state.title = "Guardando tu historia";
    } else if (cancellationRequested) {
        state.title = "Recuperando tus archivos";
    } else {
        state.title = "Organizando tu historia";
    }
    state.caption = closing ? "Preparando el cierre" : "Respaldo, fechas y movimiento verificados";
    state.spinner = closing;
    state.stopShown = organizing && hasOrganizationWorker;
    // After a cancellation request the button stays visible but disabled, so it can't be pressed
    // twice.
    state.stopEnabled = state.stopShown && !cancellationRequested;
    return state;
}

std::string footerLibraryText(bool demo)
{
    return demo ? "Imágenes de demostración" : "Local · originales en tu carpeta";
}

} // namespace ulv::app
