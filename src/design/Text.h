#pragma once

// The core keeps its texts in UTF-8; the widgets show QStrings.

#include <QString>

#include <string_view>

namespace ulv::design {

inline QString qtext(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace ulv::design
