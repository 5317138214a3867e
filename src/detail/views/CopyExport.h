#pragma once

// The JPEG copy export of the detail screen: a save panel behind an interface, the refusal of
// places inside the library folder and of every original, the render on the renderer's service
// and the atomic write through the destination's folder opened when the export starts, checked
// again right before the copy takes its name.
//
// Main thread only; the render runs on the renderer's service.

#include "catalog/CatalogRecords.h"
#include "store/ExportDestination.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace ulv {

class PhotoStore;

// Where the user places a copy. The program's chooser is a save dialog; tests script the answers.
class CopyDestinationChooser
{
public:
    virtual ~CopyDestinationChooser() = default;
    // The chosen file, or none when cancelled. The panel allows JPEG files only. It opens in
    // `folder`, where every export's dialog opens (never among the originals).
    virtual std::optional<std::filesystem::path> chooseCopyDestination(const std::filesystem::path& folder,
                                                                       const std::string& proposedName,
                                                                       const std::string& message) = 0;
};

// A modal save dialog over `parent`'s window, with the message above the file list.
std::shared_ptr<CopyDestinationChooser> makeDialogCopyDestinationChooser(QWidget* parent);

// One running export. It outlives the screen that started it: the render and the write finish
// even when the screen goes away. It deletes itself when done.
class CopyExport : public QObject
{
    Q_OBJECT

public:
    // The flow, from the panel on. Returns the running export, or none when nothing is to be done
    // (no file, a video, a cancelled panel) or the place was refused (the store's error says so).
    static CopyExport* start(PhotoStore& store, const PhotoAsset& photo, CopyDestinationChooser& chooser);

signals:
    // The copy was written, or the store's error says why not.
    void finished();

private:
    CopyExport(PhotoStore& store, std::filesystem::path source, ExportFile destination, const Uuid& photo,
               Adjustments edits);
};

} // namespace ulv
