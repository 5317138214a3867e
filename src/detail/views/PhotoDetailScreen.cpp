#include "detail/views/PhotoDetail.h"

#include "design/SheetFrame.h"
#include "screens/ScreenRegistry.h"

namespace ulv {

QWidget* makePhotoDetailScreen(const screens::ScreenContext& context, QWidget* parent)
{
    // The screen finds the focused photo in the store itself and follows every later change.
    auto* detail = new PhotoDetail(context.store, parent);
    // The share button has already made this photo the whole selection; the sharing sheet takes it.
    const screens::ScreenRegistry* registry = context.screens;
    if (registry != nullptr && registry->sheet(screens::SheetKind::sharing)) {
        QObject::connect(detail, &PhotoDetail::shareRequested, detail,
                         [detail, registry, &store = context.store, features = &context.features] {
                             auto* sheet = new design::SheetFrame(
                                 detail, screens::sheetWidth(screens::SheetKind::sharing));
                             registry->sheet(screens::SheetKind::sharing)(
                                 {store, features, nullptr, std::nullopt, {}, nullptr, std::nullopt}, *sheet);
                             sheet->setAttribute(Qt::WA_DeleteOnClose);
                             sheet->present();
                         });
    }
    return detail;
}

void registerDetailScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::photoDetail, &makePhotoDetailScreen);
}

} // namespace ulv
