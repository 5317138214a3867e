#pragma once

// The inbox browser's scope (the inbox folder's files, or the photos of the selected timeline
// period) and the photos selected in it. The store saves the scope with the inbox state.

// Before the platform headers: moc misreads <compare> when it comes ahead of Qt's own.
#include "store/ScreenNavigation.h"

#include "platform/Uuid.h"

#include <unordered_set>

namespace ulv {

class InboxNavigation : public ScreenNavigation
{
    Q_OBJECT

public:
    // True: the inbox folder; false: the selected period.
    bool inboxMode() const { return m_inboxMode; }
    void setInboxMode(bool inboxMode);
    const std::unordered_set<Uuid>& selection() const { return m_selection; }
    void setSelection(std::unordered_set<Uuid> selection);

signals:
    void inboxModeChanged();
    void selectionChanged();

private:
    bool m_inboxMode = true;
    std::unordered_set<Uuid> m_selection;
};

} // namespace ulv
