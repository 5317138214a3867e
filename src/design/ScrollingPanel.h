#pragma once

// Controls inside a scrolling panel and the mouse wheel. A wheel turned over a slider of the panel
// scrolls the panel, unless the slider has the keyboard focus (the user clicked it or reached it
// with Tab): scrolling past a column of sliders must never move one of them.
//
// Main thread.

class QAbstractScrollArea;

namespace ulv::design {

// Applies the rule to every slider inside the panel's content now (call it once the content is
// built) and takes the wheel from those sliders' focus policy.
void scrollWheelPassesSliders(QAbstractScrollArea& panel);

} // namespace ulv::design
