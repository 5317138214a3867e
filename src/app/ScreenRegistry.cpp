#include "app/ScreenRegistry.h"

namespace ulv::app {

void ScreenRegistry::set(ScreenKind kind, ScreenFactory factory)
{
    m_factories[static_cast<std::size_t>(kind)] = std::move(factory);
}

const ScreenFactory& ScreenRegistry::factory(ScreenKind kind) const
{
    return m_factories[static_cast<std::size_t>(kind)];
}

} // namespace ulv::app
