#pragma once

// The screens, panes and sheets of every feature this program links, in one registry. The shell
// speaks of them in the registry's own words. Main thread.

#include "screens/ScreenRegistry.h"

namespace ulv::app {

using screens::kSheetKindCount;
using screens::PaneKind;
using screens::ScreenContext;
using screens::ScreenFactory;
using screens::ScreenRegistry;
using screens::SheetContext;
using screens::SheetFiller;
using screens::SheetKind;
using screens::sheetWidth;

ScreenRegistry programScreens();

} // namespace ulv::app
