#include "library/views/LibraryScreens.h"

#include "library/views/ArchiveView.h"
#include "library/views/LibraryView.h"
#include "library/views/StoriesView.h"
#include "library/views/StoryDetail.h"
#include "library/views/StoryForm.h"
#include "library/views/StoryListSheets.h"

namespace ulv {

QWidget* makeLibraryScreen(const app::ScreenContext& context, QWidget* parent)
{
    return new LibraryView(context.store, parent);
}

QWidget* makeStoriesScreen(const app::ScreenContext& context, QWidget* parent)
{
    return new StoriesView(context.store, parent);
}

QWidget* makeArchiveScreen(const app::ScreenContext& context, QWidget* parent)
{
    return new ArchiveView(context.store, parent);
}

QWidget* makeStoryScreen(const app::ScreenContext& context, QWidget* parent)
{
    if (!context.story) {
        return nullptr;
    }
    return new StoryDetail(context.store, *context.story, parent);
}

void registerLibraryScreens(app::ScreenRegistry& screens)
{
    screens.set(app::ScreenKind::library, &makeLibraryScreen);
    screens.set(app::ScreenKind::stories, &makeStoriesScreen);
    screens.set(app::ScreenKind::archive, &makeArchiveScreen);
    screens.set(app::ScreenKind::storyDetail, &makeStoryScreen);
    screens.setSheet(
        app::SheetKind::storyForm, [](const app::SheetContext& context, design::SheetFrame& sheet) {
            StoryForm::fill(sheet, context.store, context.kind.value_or(StoryKind::moment), std::nullopt);
        });
    screens.setSheet(app::SheetKind::storyPicker,
                     [](const app::SheetContext& context, design::SheetFrame& sheet) {
                         StoryPicker::fill(sheet, context.store, context.photoIDs);
                     });
}

} // namespace ulv
