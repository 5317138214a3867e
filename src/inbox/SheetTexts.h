#pragma once

// What the organisation preview, the change history, the capture-date details and the learned
// destinations sheets write, worked out from their records. Pure functions; any thread (dates go
// through PhotoDateCache).

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "store/InboxLearning.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// ---- Organisation preview ------------------------------------------------------------------------

struct PreviewItemLines
{
    std::string fileName;
    std::string dateLine;   // "Captura: … · se conserva" or "{previous} → {assigned}"
    std::string sourceLine; // where the date comes from
    std::string destination;
};

struct PreviewTexts
{
    bool captureMode = false;
    std::string title;
    std::string summary;
    std::optional<std::string> albumNote;
    std::string explanation;
    std::string afterNote;
    std::optional<std::string> precisionNote; // dropped on a year or a month
    std::string backup;
    std::string extraSpace;
    std::optional<std::string> freeSpace; // when the volume can tell
    std::string destination;
    std::string confirmTitle;
};

// The sheet's texts; the lines of each file are made as they are shown (a plan can hold a whole
// large inbox).
PreviewTexts previewTexts(const ImportPlan& plan, std::optional<std::int64_t> freeSpace);
PreviewItemLines previewItemLines(const ImportItem& item, bool captureMode);
// "{file name} · {reason}"
std::string skippedLine(const SkippedImportItem& skipped);

inline constexpr const char* kSkippedHeading = "Permanecen pendientes";

// ---- Change history ------------------------------------------------------------------------------

struct JournalBadge
{
    std::string text;
    bool accent = true; // else the muted colour
};

// "Restaurada", "Completada", and "Requiere revisión" for every other state (an operation that was
// interrupted while preparing or committing).
JournalBadge journalBadge(std::string_view state);
// The first three records: "{file name} → {destination folder}".
std::vector<std::string> recordPreviewLines(const ChangeJournal& journal);
// "y {n} más" from four records on.
std::optional<std::string> remainderText(const ChangeJournal& journal);
bool restoreOffered(const ChangeJournal& journal);

// ---- Capture-date details ------------------------------------------------------------------------

struct CandidateRow
{
    std::string source; // with " · mostrada en la línea de tiempo" on the first row
    std::string date;
    std::optional<std::string> zone; // "Zona: +02:00"
};

struct CaptureDetailsTexts
{
    std::string fileName;
    std::optional<std::string> conflictNote;
    std::vector<CandidateRow> rows;
    // Without candidates: "{source}: {capture text}", or the sentence that there is no date.
    std::optional<std::string> summary;
    std::string fileDateNote;
};

CaptureDetailsTexts captureDetailsTexts(const PhotoAsset& photo);

// ---- Learned destinations --------------------------------------------------------------------------

std::string learnedFooterText(std::size_t placements);
std::string pendingPhotosText(std::size_t photos);
std::string rememberedDestinationText(const PlacementSuggestion& suggestion);
std::string examplesText(std::int64_t examples);

} // namespace ulv
