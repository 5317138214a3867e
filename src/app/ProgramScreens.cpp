// The screens of the subsystems the program links. A subsystem's view target plugs its screen in
// here with one line (and is linked by src/app/CMakeLists.txt), for example
//     screens.set(ScreenKind::timeline, &makeTimelineScreen);
// where makeTimelineScreen(const ScreenContext&, QWidget* parent) returns the new screen; a sheet
// likewise with screens.setSheet(SheetKind::history, &fillHistorySheet).
#include "app/ScreenRegistry.h"
#include "detail/PhotoDetail.h"
#include "inbox/views/ChangeHistorySheet.h"
#include "inbox/views/ImportPreviewSheet.h"
#include "timeline/views/TimelineScreen.h"

namespace ulv::app {

ScreenRegistry programScreens()
{
    ScreenRegistry screens;
    screens.set(ScreenKind::timeline, &makeTimelineScreen);
    screens.set(ScreenKind::photoDetail, &makePhotoDetailScreen);
    screens.setSheet(SheetKind::history, &fillChangeHistorySheet);
    screens.setSheet(SheetKind::importPreview, &fillImportPreviewSheet);
    return screens;
}

} // namespace ulv::app
