#pragma once

// Named colours for the few standard widgets styled by a style sheet.

#include "design/UlvaraPalette.h"

#include <QString>

namespace ulv::design {

// The colour's value for `appearance` with the alpha `alpha` (0 to 255), as a style sheet reads it.
inline QString styleSheetColor(const DynamicColor& color, Appearance appearance, int alpha = 255)
{
    QColor value = color.resolve(appearance);
    value.setAlpha(alpha);
    return value.name(QColor::HexArgb);
}

} // namespace ulv::design
