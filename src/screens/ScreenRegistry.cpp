/*
 * Keeps three tables of callables, each an array indexed by the numeric value of its enum, and
 * maps sidebar sections to screen kinds. Setting a kind again replaces what was there, and a kind
 * never set yields an empty std::function, so a caller tests it before calling. The enumerators
 * must run from zero without gaps and agree with the count constants, since the index is used as
 * it comes.
 */
#include "screens/ScreenRegistry.h"

namespace ulv::screens {

void ScreenRegistry::set(ScreenKind kind, ScreenFactory factory)
{
    m_factories[static_cast<std::size_t>(kind)] = std::move(factory);
}

// The reference points into this registry: it lives no longer than the registry, and a later set()
// for the kind shows through it.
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

int sheetWidth(SheetKind kind)
{
    return kind == SheetKind::importPreview || kind == SheetKind::history ? 700 : 520;
}

void ScreenRegistry::setPane(PaneKind kind, PaneFactory factory)
{
    m_panes[static_cast<std::size_t>(kind)] = std::move(factory);
}

const PaneFactory& ScreenRegistry::pane(PaneKind kind) const
{
    return m_panes[static_cast<std::size_t>(kind)];
}

ScreenKind screenFor(Destination destination)
{
    switch (destination) {
    case Destination::photos:
    case Destination::favorites:
        return ScreenKind::library;
    case Destination::time:
        return ScreenKind::timeline;
    case Destination::moments:
    case Destination::events:
    case Destination::albums:
        return ScreenKind::stories;
    case Destination::people:
        return ScreenKind::people;
    case Destination::places:
        return ScreenKind::map;
    case Destination::files:
        return ScreenKind::archive;
    case Destination::books:
        return ScreenKind::books;
    case Destination::restore:
        return ScreenKind::restoration;
    }
    // Reached only when no case matches; with no default label, a compiler can warn about an
    // enumerator left out.
    return ScreenKind::library;
}

} // namespace ulv::screens
