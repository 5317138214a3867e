#pragma once

// What the inbox browser writes: a tile's date status, help and accessible texts, the period legend
// and its count badge, the preparation progress, the empty states, the folder bar's folder text and
// the enabling of the inbox controls. Pure functions; any thread.

#include "catalog/CatalogRecords.h"
#include "store/FolderPreviewState.h"
#include "store/TimelinePeriod.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// ---- Tiles ------------------------------------------------------------------------------------

struct TileFacts
{
    std::string fileName;
    bool inPeriod = false; // captured within the selected period: the magenta frame
    bool conflict = false; // the status is drawn in orange
    std::string statusText;
    std::string helpText;
    std::string accessibleLabel;
};

// A photo without a capture date is never in the period; the period's end is outside it.
TileFacts tileFacts(const PhotoAsset& photo, const std::optional<TimelinePeriod>& period);

inline constexpr const char* kGroupHelp = "Arrastra este grupo de fotografías a una fecha";

// ---- Legend, progress ---------------------------------------------------------------------------

// Without a selected period.
std::string legendHint(bool inboxMode);
// Beside the selected period's title.
std::string legendExplanation(bool inboxMode);
// "1 pendiente", "0 pendientes", "1 foto", "2 fotos".
std::string countBadgeTitle(std::size_t count, bool inboxMode);
// "1 seleccionada", "2 seleccionadas".
std::string selectionCountText(std::size_t count);
// "Preparando vista previa · 50 %": the percentage cut to a whole number.
std::string planProgressText(double progress);

// ---- Empty states -------------------------------------------------------------------------------

enum class InboxEmptyState
{
    noMatch,
    reading,
    failed,
    partialAccess,
    stopped,
    upToDate,
    noPeriod,
    emptyPeriod,
};

// Which state explains an empty list: a search that found nothing (unless the inbox is still being
// read), then the inbox scan's state, then the period scope's.
InboxEmptyState chooseEmptyState(const std::string& query, bool inboxMode, const FolderPreviewState& scan,
                                 bool hasPeriod);

enum class EmptyStateAction
{
    none,
    chooseFolder, // the folder panel
    resumeReading // a new scan of the inbox folder
};

struct EmptyStateContent
{
    std::vector<std::string> lines; // the first is the title when `titled`
    bool titled = false;            // the first line in medium weight
    bool spinner = false;           // a small progress indicator before the text
    std::string buttonTitle;        // empty: no button
    EmptyStateAction action = EmptyStateAction::none;
};

// `scannedNothing`: the last inbox scan found no file (or none ran).
EmptyStateContent emptyStateContent(InboxEmptyState state, const FolderPreviewState& scan,
                                    bool scannedNothing);

// What the list area shows besides the groups.
struct InboxListParts
{
    bool folderPrompt = false;                 // "Dale un lugar a tus recuerdos.": no inbox folder is chosen
    bool folderStatus = false;                 // the folder scan's status line above the groups
    std::optional<InboxEmptyState> emptyState; // the state that explains an empty list
};

// In the inbox scope without a folder, the prompt; but a remembered inbox that could not be found
// again (its scan failed before it became the folder) says so and offers to choose it again. The
// status line shows in the inbox scope whenever an inbox folder is set, whatever the scan's state.
InboxListParts inboxListParts(bool inboxMode, bool hasInboxFolder, const FolderPreviewState& scan,
                              bool listEmpty, const std::string& query, bool hasPeriod);

// ---- Folder status ------------------------------------------------------------------------------

// The line below the folder scan's status once it is ready: the photo and video files and the
// folders it left out because their names are not valid UTF-8, why, and what to do ("1 archivo no
// se muestra: su nombre no es UTF-8 válido. Renómbralo para organizarlo."). Empty without any.
std::string nonUtf8NamesText(const FolderPreviewState& scan);

// ---- Folder bar ---------------------------------------------------------------------------------

// The inbox folder (inbox scope) or the library folder, with a leading home folder written "~";
// "Ninguna carpeta elegida" without one. Only a whole leading home folder is shortened:
// /home/al/Fotos reads ~/Fotos, /home/alba/Fotos stays as it is.
std::string folderBarText(bool inboxMode, const std::optional<std::filesystem::path>& inboxFolder,
                          const std::optional<std::filesystem::path>& libraryFolder, const std::string& home);
std::string abbreviateHome(const std::string& path, const std::string& home);

// ---- Scope bar ----------------------------------------------------------------------------------

struct InboxControlState
{
    bool inboxEmpty = true;
    bool reading = false; // the inbox folder is being read
    bool organizing = false;
    bool loadingStaging = false; // a plan is being prepared
};

// "Automático" opens only with photos in the inbox, after the reading, with nothing else running.
bool automaticArrangementEnabled(const InboxControlState& state);
// "Carpeta…" and the reload: not while an organisation runs or a plan is prepared.
bool fileWorkEnabled(const InboxControlState& state);

enum class ReadingControl
{
    none,
    stop,   // "Detener lectura"
    reload, // "Actualizar buzón"
};
ReadingControl readingControl(bool reading, bool hasInboxFolder);

std::string onlySelectedTitle(std::size_t count);
std::string wholeInboxTitle(std::size_t count);

} // namespace ulv
