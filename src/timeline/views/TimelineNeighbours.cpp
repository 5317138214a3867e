// The screens the timeline embeds, each made by its own part of the program: one line each. The
// inbox pane is the inbox browser's (src/inbox/views/ImportBrowser.cpp).

#include "timeline/views/TimelineScreen.h"

#include "app/design/SheetFrame.h"
#include "library/views/StoryForm.h"

#include <QDialog>

namespace ulv {

bool hasMomentForm()
{
    return true;
}

QDialog* makeMomentForm(PhotoStore& store, Date start, Date end, QWidget* parent)
{
    auto* sheet = new design::SheetFrame(parent, StoryForm::kWidth);
    StoryForm::fill(*sheet, store, StoryKind::moment, std::nullopt, start, end);
    return sheet;
}

} // namespace ulv
