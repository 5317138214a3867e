#include "app/ScreenRegistry.h"
#include "detail/PhotoDetail.h"

namespace ulv {

QWidget* makePhotoDetailScreen(const app::ScreenContext& context, QWidget* parent)
{
    // The screen finds the focused photo in the store itself and follows every later change.
    return new PhotoDetail(context.store, parent);
}

} // namespace ulv
