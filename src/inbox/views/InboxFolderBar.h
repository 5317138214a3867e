#pragma once

// The last row of the inbox browser: the folder it shows, the grouping level ("Ver por"), the
// restore of the last organisation (after a confirmation), the change history, and a reminder that
// organised files go into year and month folders. Main thread.

#include <QWidget>

class QComboBox;

namespace ulv::design {
class LinkButton;
class UlvaraLabel;
} // namespace ulv::design

namespace ulv {

class InboxBrowserModel;

class InboxFolderBar : public QWidget
{
public:
    InboxFolderBar(InboxBrowserModel& model, QWidget* parent = nullptr);

    void refresh();
    // Asks to restore the last change; "Restaurar" in the alert restores it.
    void confirmRestoreLastChange();

    design::UlvaraLabel* folderLabel() const { return m_folder; }
    QComboBox* levelPicker() const { return m_level; }
    design::LinkButton* restoreButton() const { return m_restore; }
    design::LinkButton* historyButton() const { return m_history; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InboxBrowserModel& m_model;
    design::UlvaraLabel* m_folder;
    QComboBox* m_level;
    design::LinkButton* m_restore;
    design::LinkButton* m_history;
};

} // namespace ulv
