/*
 * Connects the router's screen and sheet kinds to the code that builds them. Registration only
 * stores functions; a view is created when one of them is called with a context, from which it
 * takes the store and, for a story page, the story. Screens come back as new widgets owned by the
 * given parent, while sheets fill a frame that the caller already has.
 */
#include "library/views/LibraryScreens.h"

#include "library/views/ArchiveView.h"
#include "library/views/LibraryView.h"
#include "library/views/StoriesView.h"
#include "library/views/StoryDetail.h"
#include "library/views/StoryForm.h"
#include "library/views/StoryListSheets.h"

namespace ulv {

QWidget* makeLibraryScreen(const screens::ScreenContext& context, QWidget* parent)
{
    return new LibraryView(context.store, parent);
}

QWidget* makeStoriesScreen(const screens::ScreenContext& context, QWidget* parent)
{
    return new StoriesView(context.store, parent);
}

QWidget* makeArchiveScreen(const screens::ScreenContext& context, QWidget* parent)
{
    return new ArchiveView(context.store, parent);
}

QWidget* makeStoryScreen(const screens::ScreenContext& context, QWidget* parent)
{
    // A story page cannot be built without its story, so callers must be ready for a null result
    // from this factory.
    if (!context.story) {
        return nullptr;
    }
    return new StoryDetail(context.store, *context.story, parent);
}

void registerLibraryScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::library, &makeLibraryScreen);
    screens.set(screens::ScreenKind::stories, &makeStoriesScreen);
    screens.set(screens::ScreenKind::archive, &makeArchiveScreen);
    screens.set(screens::ScreenKind::storyDetail, &makeStoryScreen);
    screens.setSheet(screens::SheetKind::storyForm,
                     [](const screens::SheetContext& context, design::SheetFrame& sheet) {
                         // The one optional span is split into two optional dates, so the form
                         // receives both ends or neither. A context without a kind starts the form
                         // as a moment.
                         const std::optional<std::pair<Date, Date>>& span = context.span;
                         StoryForm::fill(sheet, context.store, context.kind.value_or(StoryKind::moment),
                                         std::nullopt, span ? std::optional<Date>(span->first) : std::nullopt,
                                         span ? std::optional<Date>(span->second) : std::nullopt);
                     });
    screens.setSheet(screens::SheetKind::storyPicker,
                     [](const screens::SheetContext& context, design::SheetFrame& sheet) {
                         StoryPicker::fill(sheet, context.store, context.photoIDs);
                     });
}

} // namespace ulv
