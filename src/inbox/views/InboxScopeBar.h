#pragma once

// The first row of the inbox browser: on the left the scope ("Buzón" or "Del periodo") and the
// search field; on the right the inbox's controls: the learned suggestions, "Automático" with its
// choice of scope, stopping or reloading the reading of the inbox folder, "Carpeta…" and the guide's
// help button. It shows everything in one row when the width allows and in two rows otherwise.
// Main thread.

#include <QWidget>

#include <filesystem>
#include <optional>

class QLineEdit;
class QMenu;
class QAction;

namespace ulv::design {
class UlvaraButton;
class UlvaraSegmentedControl;
class UlvaraSpinner;
class UlvaraSymbolButton;
} // namespace ulv::design

namespace ulv {

class FeatureLibrary;
class InboxBrowserModel;

class InboxScopeBar : public QWidget
{
    Q_OBJECT

public:
    // Without a feature library there are no learned suggestions to show.
    InboxScopeBar(InboxBrowserModel& model, FeatureLibrary* features, QWidget* parent = nullptr);

    // Reads the store again (enabling, the reading control, the counts).
    void refresh();

    design::UlvaraSegmentedControl* scopePicker() const { return m_scope; }
    QLineEdit* searchField() const { return m_search; }
    QWidget* automaticButton() const { return m_automatic; }
    QMenu* automaticMenu() const { return m_menu; }
    QAction* onlySelectedAction() const { return m_onlySelected; }
    QAction* wholeInboxAction() const { return m_wholeInbox; }
    QAction* selectVisibleAction() const { return m_selectVisible; }
    design::UlvaraButton* learnedButton() const { return m_learned; }
    design::UlvaraButton* stopButton() const { return m_stop; }
    design::UlvaraButton* reloadButton() const { return m_reload; }
    design::UlvaraButton* folderButton() const { return m_folder; }
    // Whether everything fits in one row now.
    bool wide() const { return m_wide; }
    // Whether the learned suggestions button shows its dot.
    bool suggestionsDot() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The learned suggestions button: the browser opens "Tu manera de organizar".
    void learningRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildScopeGroup();
    void buildControlGroup();
    void connectSignals();
    void placeGroups();
    int wideWidth() const;
    void refreshMenu();
    void refreshSuggestions();

    InboxBrowserModel& m_model;
    FeatureLibrary* m_features;
    QWidget* m_scopeGroup;
    QWidget* m_controlGroup;
    design::UlvaraSegmentedControl* m_scope;
    QLineEdit* m_search;
    design::UlvaraSpinner* m_spinner;
    design::UlvaraButton* m_learned;
    QWidget* m_automatic;
    QMenu* m_menu;
    QAction* m_onlySelected;
    QAction* m_wholeInbox;
    QAction* m_selectVisible;
    design::UlvaraButton* m_stop;
    design::UlvaraButton* m_reload;
    design::UlvaraButton* m_folder;
    design::UlvaraSymbolButton* m_help;
    std::optional<std::filesystem::path> m_reloadFolder;
    bool m_wide = true;
};

} // namespace ulv
