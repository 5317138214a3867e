#include "detail/views/PhotoDetail.h"

#include "screens/ScreenRegistry.h"

namespace ulv {

QWidget* makePhotoDetailScreen(const screens::ScreenContext& context, QWidget* parent)
{
    // The screen finds the focused photo in the store itself and follows every later change.
    return new PhotoDetail(context.store, parent);
}

void registerDetailScreens(screens::ScreenRegistry& screens)
{
    screens.set(screens::ScreenKind::photoDetail, &makePhotoDetailScreen);
}

} // namespace ulv
