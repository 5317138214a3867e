#pragma once

// What the inbox browser shows in place of photos: the status view that explains an empty list
// (reading, unreadable folder, missing access, stopped, up to date, no match, no period, empty
// period) with its way out, and the prompt shown in the inbox scope before a folder is chosen.
// Main thread.

#include "inbox/InboxTexts.h"

#include <QWidget>

class QVBoxLayout;

namespace ulv::design {
class UlvaraButton;
}

namespace ulv {

class PhotoStore;

class InboxEmptyStateView : public QWidget
{
public:
    explicit InboxEmptyStateView(PhotoStore& store, QWidget* parent = nullptr);

    // Shows the state of the browser now; nothing changes when it is the state already shown.
    void show(const EmptyStateContent& content);
    const EmptyStateContent& content() const { return m_content; }
    design::UlvaraButton* button() const { return m_button; }

private:
    void act();

    PhotoStore& m_store;
    QVBoxLayout* m_column;
    EmptyStateContent m_content;
    bool m_shown = false;
    design::UlvaraButton* m_button = nullptr;
};

class InboxFolderPrompt : public QWidget
{
public:
    explicit InboxFolderPrompt(QWidget* parent = nullptr);
};

} // namespace ulv
