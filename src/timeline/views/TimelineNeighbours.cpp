// The screens the timeline embeds, each made by its own part of the program: one line each. The
// inbox pane is the inbox browser's (src/inbox/views/ImportBrowser.cpp).

#include "timeline/views/TimelineScreen.h"

#include <QDialog>

namespace ulv {

bool hasMomentForm()
{
    return false;
}

QDialog* makeMomentForm(PhotoStore& /*store*/, Date /*start*/, Date /*end*/, QWidget* /*parent*/)
{
    return nullptr;
}

} // namespace ulv
