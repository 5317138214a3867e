#pragma once

// The window state that the toolbar, the sheets and the alerts share: which sheet is open, light or
// dark, whether the sidebar is shown and the date the birth-date sheet edits. It lives as long as the
// signed-in workspace and is never saved. Main thread.

#include "catalog/CatalogRecords.h"
#include "platform/Date.h"

#include <QObject>

#include <optional>

namespace ulv::app {

class RootViewState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool sidebar() const { return m_sidebar; }
    void setSidebar(bool shown);
    // The kind of the story whose form is open.
    const std::optional<StoryKind>& newKind() const { return m_newKind; }
    void setNewKind(std::optional<StoryKind> kind);
    bool association() const { return m_association; }
    void setAssociation(bool open);
    bool darkMode() const { return m_darkMode; }
    void setDarkMode(bool dark);
    bool changingBirthday() const { return m_changingBirthday; }
    void setChangingBirthday(bool open);
    Date birthday() const { return m_birthday; }
    void setBirthday(Date day);
    bool studio() const { return m_studio; }
    void setStudio(bool open);
    bool sharing() const { return m_sharing; }
    void setSharing(bool open);

signals:
    void sidebarChanged();
    void newKindChanged();
    void associationChanged();
    void darkModeChanged();
    void changingBirthdayChanged();
    void birthdayChanged();
    void studioChanged();
    void sharingChanged();

private:
    bool m_sidebar = true;
    std::optional<StoryKind> m_newKind;
    bool m_association = false;
    bool m_darkMode = false;
    bool m_changingBirthday = false;
    Date m_birthday = Date::now();
    bool m_studio = false;
    bool m_sharing = false;
};

} // namespace ulv::app
