// The screens the timeline embeds, each made by its own part of the program: one line each.

#include "timeline/views/TimelineScreen.h"

#include <QDialog>

namespace ulv {

QWidget* makeInboxPane(PhotoStore& /*store*/, QWidget* parent)
{
    return new QWidget(parent);
}

bool hasMomentForm()
{
    return false;
}

QDialog* makeMomentForm(PhotoStore& /*store*/, Date /*start*/, Date /*end*/, QWidget* /*parent*/)
{
    return nullptr;
}

} // namespace ulv
