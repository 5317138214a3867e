#pragma once

// The batch export: every photo rendered at one size into a folder the user chose, each copy under
// a name that never replaces a file, and a JSON report of what happened to each photo left beside
// them. A copy is written to a hidden file of its own in that folder first (the file layer's prepared
// file, held with a lock until it has its name) and only then given its name, so no partly written
// file ever carries a final name; what a killed export left there is removed by the next run. The folder is
// opened once, without following a link put in its place, and checked as it was opened and again before
// each copy and the report take their names (not the library or inbox folder, nor inside one); the
// write probe, every copy and the report are made through that open folder. No original is ever touched.
//
// Threads: runStudioBatch runs on one worker thread (any); it calls `progress` on that thread.

#include "media/OutputRendering.h"
#include "platform/Cancellation.h"
#include "platform/DestinationFolder.h"
#include "platform/FileOperations.h"
#include "store/HeldOriginals.h"
#include "studio/StudioBatchRecords.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv::studio {

// Pretty-printed JSON with sorted keys; "output" and "error" only when present.
std::string encodeReport(const StudioBatchReport& report);
// "ULV-Lote-<UUID>.json".
std::string reportFileName(const Uuid& id);
// The n-th candidate for a copy of `base`: base-ULV.jpg for 1, base-ULV-n.jpg after.
std::string copyName(const std::string& base, int attempt);

// The sentence shown for an item (or a whole run) that failed: a full folder, a read-only or vanished
// folder and an unreadable photo get their own; the rest as on the organising road.
std::string exportErrorMessage(const std::exception_ptr& error);

// Writes `data` into the opened folder under the first free name that `nameFor(1, 2, ...)` gives,
// never replacing a file (a prepared file, platform/DestinationFolder.h, is published without
// replacing). With
// `numbered` false only nameFor(1) is tried and a taken name is EEXIST. `beforeNaming` runs right
// before each name is tried; what it throws ends the write and removes the file. Returns the name
// used. Throws std::system_error.
std::string writeWithoutReplacing(const OpenFolder& folder, std::string_view data,
                                  const std::function<std::string(int attempt)>& nameFor,
                                  bool numbered = true, FileOperations& files = realFileOperations(),
                                  const std::function<void()>& beforeNaming = {});

using ProgressCallback = std::function<void(const StudioBatchReport&)>;
using BatchRenderer = std::function<std::string(const StudioBatchInput&, const CancellationToken&)>;

// The whole run. The destination must be a folder that is not protected, neither one of
// `originalsFolders` (the library and inbox folders as the store took them, store/HeldOriginals.h,
// each found again at its path at every check) nor inside one, and
// takes a write probe that is also published (organizer/MoveChecks.h's probePublishingAt, so a drive
// that cannot give a file its name without risking another's is refused by name): those errors are
// thrown as OrganizationError before anything is written, with no report. What killed exports left
// in the folder goes (removeStalePreparedFiles, catalog/PrivateTemporary.h). Then each input in order:
// cancellation tested, "Procesando" published, rendered by `render`, tested again, written,
// "Completada" or "Error" published. Leftovers become "Cancelada"; the report file is written
// without replacing and published once more. The folder is checked again right before each copy
// and the report take their names (the folder moved into the library meanwhile is an "Error" of that
// copy, the report's refusal is thrown). A report that cannot be written is thrown; the copies stay.
StudioBatchReport runStudioBatch(const std::vector<StudioBatchInput>& inputs,
                                 const std::filesystem::path& destination,
                                 const std::vector<HeldOriginalsFolder>& originalsFolders,
                                 const StudioOutputSettings& settings, const ProgressCallback& progress,
                                 const CancellationToken& cancel, const BatchRenderer& render,
                                 FileOperations& files = realFileOperations());

} // namespace ulv::studio
