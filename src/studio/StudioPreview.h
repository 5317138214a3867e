#pragma once

// The studio's before-and-after comparison. Whenever an input of the comparison changes (the key
// of StudioSheetModel::previewKey), both pictures are cleared at once and, after 250 ms without a
// further change, rendered again: "Antes" as the renderer shows the photo now, "Después" as the
// batch would make it (the look applied, framed to the output size by the export's own rendering,
// at most 960 pixels). A stale result is never shown; while the sheet is busy the pictures stay.
//
// The window's thread never waits for a render: one render runs at a time, and a render whose key
// was replaced ends at its next check while the newer one waits for it without holding anything;
// a render still running when the preview goes is left to the store, which waits for it only when
// it goes itself. The engine must outlive the store.
//
// Main thread; the rendering runs on the comparisons' own thread, one for the whole program, not on
// Qt's global pool: the render's image conversions wait for that pool's threads.

#include "catalog/CatalogRecords.h"
#include "media/OutputRendering.h"
#include "platform/Cancellation.h"
#include "studio/ColorMatching.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ulv {
class StudioEngine;
} // namespace ulv

namespace ulv::studio {

class StudioSheetModel;

inline constexpr std::chrono::milliseconds kPreviewPause{250};

// What one render of the comparison is given, copied from the sheet when its pause ends.
struct ComparisonRequest
{
    PhotoAsset photo;
    std::filesystem::path file;
    std::optional<PhotoAsset> reference;
    std::optional<std::filesystem::path> referenceFile;
    LookSettings look;
    StudioOutputSettings settings; // the "Después" picture's size; never super-resolution
};

struct ComparisonPictures
{
    QImage before;
    QImage after;
};

// "Antes" from the shared renderer at 960 pixels; "Después" with the look prepared against the
// reference (the photo's own edits without a reference file) and rendered by `engine`. Throws what
// they throw, CancelledError among them. Any thread.
ComparisonPictures renderComparison(const ComparisonRequest& request, StudioEngine& engine,
                                    const CancellationToken& cancel);

class StudioPreview : public QObject
{
    Q_OBJECT

public:
    using Render = std::function<ComparisonPictures(const ComparisonRequest&, const CancellationToken&)>;

    // Renders with renderComparison on `engine`.
    StudioPreview(StudioSheetModel& sheet, StudioEngine& engine, QObject* parent = nullptr);
    // Tests render with a function of their own.
    StudioPreview(StudioSheetModel& sheet, Render render, QObject* parent = nullptr);
    // Cancels the render; one still running is left to the store (see above).
    ~StudioPreview() override;

    const QImage& before() const { return m_before; }
    const QImage& after() const { return m_after; }
    const std::string& error() const { return m_error; }
    // How many renders finished with pictures since the preview was made.
    int renders() const { return m_renders; }
    // How many pauses ended with a render asked for (started at once, or after the cancelled one).
    int requests() const { return m_requests; }

    // Looks at the key now (the sheet calls it when it appears).
    void refresh();

signals:
    void changed();

private:
    struct Result
    {
        ComparisonPictures pictures;
        std::string error;
        bool cancelled = false;
    };
    void render();
    void start();
    void finish();

    StudioSheetModel& m_sheet;
    Render m_render;
    std::string m_key;
    bool m_started = false;
    QTimer m_pause;
    CancellationToken m_cancel;
    QFutureWatcher<Result> m_watcher;
    bool m_waiting = false; // a render waits for the cancelled one to end
    QImage m_before;
    QImage m_after;
    std::string m_error;
    int m_renders = 0;
    int m_requests = 0;
};

} // namespace ulv::studio
