/*
 * Hands the screen registry plain function pointers for the inbox pane and its two sheets, so a
 * screen opened through the registry is built without its opener including the browser or sheet
 * classes.
 */
#include "inbox/views/InboxScreens.h"

#include "design/SheetFrame.h"
#include "inbox/views/ChangeHistorySheet.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/ImportPreviewSheet.h"
#include "screens/ScreenRegistry.h"

namespace ulv {

QWidget* makeInboxPane(PhotoStore& store, FeatureLibrary* features, QWidget* parent)
{
    return new ImportBrowser(store, features, parent);
}

void registerInboxScreens(screens::ScreenRegistry& screens)
{
    screens.setPane(screens::PaneKind::inbox, &makeInboxPane);
    screens.setSheet(screens::SheetKind::history, &fillChangeHistorySheet);
    screens.setSheet(screens::SheetKind::importPreview, &fillImportPreviewSheet);
}

} // namespace ulv
