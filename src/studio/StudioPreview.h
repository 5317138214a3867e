#pragma once

// The studio's before-and-after comparison. Whenever an input of the comparison changes (the key
// of StudioSheetModel::previewKey), both pictures are cleared at once and, after 250 ms without a
// further change, rendered again: "Antes" as the renderer shows the photo now, "Después" as the
// batch would make it (the look applied, framed to the output size by the export's own rendering,
// at most 960 pixels). A stale result is never shown; while the sheet is busy the pictures stay.
//
// Main thread; the rendering runs on the global pool.

#include "platform/Cancellation.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <string>

namespace ulv {
class StudioEngine;
} // namespace ulv

namespace ulv::studio {

class StudioSheetModel;

inline constexpr std::chrono::milliseconds kPreviewPause{250};

class StudioPreview : public QObject
{
    Q_OBJECT

public:
    StudioPreview(StudioSheetModel& sheet, StudioEngine& engine, QObject* parent = nullptr);
    // Cancels the render and waits for it.
    ~StudioPreview() override;

    const QImage& before() const { return m_before; }
    const QImage& after() const { return m_after; }
    const std::string& error() const { return m_error; }
    // How many renders finished with pictures since the preview was made.
    int renders() const { return m_renders; }

    // Looks at the key now (the sheet calls it when it appears).
    void refresh();

signals:
    void changed();

private:
    struct Result
    {
        QImage before;
        QImage after;
        std::string error;
        bool cancelled = false;
    };
    void render();
    void finish();

    StudioSheetModel& m_sheet;
    StudioEngine& m_engine;
    std::string m_key;
    bool m_started = false;
    QTimer m_pause;
    CancellationToken m_cancel;
    QFutureWatcher<Result> m_watcher;
    QImage m_before;
    QImage m_after;
    std::string m_error;
    int m_renders = 0;
};

} // namespace ulv::studio
