// The screens of the features the program links. Each feature puts its screens, panes and sheets
// into the registry with one function, called here (and its view target is linked by
// src/app/CMakeLists.txt).
#include "app/ProgramScreens.h"
#include "books/views/PhotoBooksView.h"
#include "detail/views/PhotoDetail.h"
#include "faces/views/PeopleScreen.h"
#include "inbox/views/InboxScreens.h"
#include "library/views/LibraryScreens.h"
#include "map/views/PhotoMapView.h"
#include "restoration/views/RestorationView.h"
#include "sharing/views/SharingSheet.h"
#include "studio/views/StudioSheet.h"
#include "timeline/views/TimelineScreen.h"

namespace ulv::app {

ScreenRegistry programScreens()
{
    ScreenRegistry screens;
    registerTimelineScreens(screens);
    registerInboxScreens(screens);
    registerLibraryScreens(screens);
    registerDetailScreens(screens);
    books::registerBooksScreens(screens);
    faces::registerFacesScreens(screens);
    restoration::registerRestorationScreens(screens);
    studio::registerStudioScreens(screens);
    map::registerMapScreens(screens);
    sharing::registerSharingScreens(screens);
    return screens;
}

} // namespace ulv::app
