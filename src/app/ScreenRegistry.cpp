/*
 * Keeps what the program registers in arrays indexed by the enum's value: a second registration
 * for a kind replaces the first, and an unregistered kind yields an empty function that callers
 * must test.
 */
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

void ScreenRegistry::setSheet(SheetKind kind, SheetFiller filler)
{
    m_sheets[static_cast<std::size_t>(kind)] = std::move(filler);
}

const SheetFiller& ScreenRegistry::sheet(SheetKind kind) const
{
    return m_sheets[static_cast<std::size_t>(kind)];
}

} // namespace ulv::app
