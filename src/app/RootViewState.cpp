/*
 * Stores the window's shared values and announces each change. The value is written before the
 * signal, because directly connected slots read it back during the emit. Setters do not compare
 * with the old value, so setting the same one again still notifies and listeners must cope with
 * repeats.
 */
#include "app/RootViewState.h"

namespace ulv::app {

void RootViewState::setSidebar(bool shown)
{
    m_sidebar = shown;
    emit sidebarChanged();
}

void RootViewState::setNewKind(std::optional<StoryKind> kind)
{
    m_newKind = kind;
    emit newKindChanged();
}

void RootViewState::setAssociation(bool open)
{
    m_association = open;
    emit associationChanged();
}

void RootViewState::setDarkMode(bool dark)
{
    m_darkMode = dark;
    emit darkModeChanged();
}

void RootViewState::setChangingBirthday(bool open)
{
    m_changingBirthday = open;
    emit changingBirthdayChanged();
}

void RootViewState::setBirthday(Date day)
{
    m_birthday = day;
    emit birthdayChanged();
}

void RootViewState::setStudio(bool open)
{
    m_studio = open;
    emit studioChanged();
}

void RootViewState::setSharing(bool open)
{
    m_sharing = open;
    emit sharingChanged();
}

} // namespace ulv::app

#include "moc_RootViewState.cpp"
