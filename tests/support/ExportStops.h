#pragma once

// A file export of one window (the restored copy, the book's PDF) stopped at a step of its work with
// the window's "Cancelar", which cancels the store's image task. Header only: for the stop programs
// that link ulv_store and ulv_media and build tests/store's support.

#include "StoreTestSupport.h"

#include "catalog/PrivateTemporary.h"
#include "support/JobStopSteps.h"
#include "support/StopPoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv::test {

// How an export ended.
struct ExportEnd
{
    StepRecord record; // whether its stop control ran at the chosen step among them
    std::string message;
    bool succeeded = false;
};

using ExportFinished = std::function<void(std::string message, bool succeeded)>;

// The stop point of an export of `store`'s window: "Cancelar" at `at` (0: never).
inline StopPoint cancelExportAt(PhotoStore& store, StopAt at)
{
    return StopPoint(at, [&store] { store.imageTask()->cancel(); });
}

// Runs the export that `start` starts (false: refused) with the jobs' steps as steps of `point`, until
// it has said how it ended and has left the store's image slot.
inline ExportEnd runExport(PhotoStore& store, StopPoint& point,
                           const std::function<bool(ExportFinished)>& start)
{
    std::optional<ExportEnd> end;
    {
        const JobStopSteps jobSteps(point);
        EXPECT_TRUE(start([&end](std::string message, bool succeeded) {
            end = ExportEnd{{}, std::move(message), succeeded};
        }));
        EXPECT_TRUE(waitUntil([&] { return end.has_value(); }));
        EXPECT_FALSE(store.processingImages());
    }
    if (!end) {
        return {};
    }
    end->record = point.record();
    return *end;
}

// What every export must leave however it ended: beside its file only `beside` (its file's name when
// it is there), nothing in the private temporary folder, and the originals below `library` as they
// were.
inline void expectNothingOfItsOwnLeft(const std::filesystem::path& file,
                                      const std::vector<std::string>& beside,
                                      const std::filesystem::path& library, const FileContents& originals)
{
    EXPECT_EQ(namesIn(file.parent_path()), beside) << "something of the export's own stayed beside its file";
    EXPECT_TRUE(namesIn(privateTemporaryFolder()).empty()) << "a temporary file stayed";
    EXPECT_EQ(contentsBelow({library}), originals) << "an original changed";
}

// Runs the export stopped at the steps of its `whole` run (which takes `least` at least) and checks
// how it ended: cancelled with `cancelled`, but at the last step, when its file already had its name
// and the cancel is too late to undo it, as the whole run did.
inline void forEachExportStop(const ExportEnd& whole, LeastSteps least, const std::string& cancelled,
                              const std::function<ExportEnd(StopAt at)>& exportStoppedAt)
{
    forEachStop(whole.record, least, 24, [&](StopAt at) {
        const ExportEnd end = exportStoppedAt(at);
        if (end.record.stoppedStep == whole.record.steps) {
            EXPECT_TRUE(end.succeeded);
            EXPECT_EQ(end.message, whole.message);
        } else {
            EXPECT_FALSE(end.succeeded);
            EXPECT_EQ(end.message, cancelled);
        }
        return end.record;
    });
}

} // namespace ulv::test
