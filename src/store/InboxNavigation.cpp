/*
 * Hands each new inbox scope or selection to publish, together with the field it replaces and its
 * change signal.
 */
#include "store/InboxNavigation.h"

namespace ulv {

void InboxNavigation::setInboxMode(bool inboxMode)
{
    publish(m_inboxMode, inboxMode, &InboxNavigation::inboxModeChanged);
}

void InboxNavigation::setSelection(std::unordered_set<Uuid> selection)
{
    publish(m_selection, std::move(selection), &InboxNavigation::selectionChanged);
}

} // namespace ulv

#include "moc_InboxNavigation.cpp"
