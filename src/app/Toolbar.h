#pragma once

// The main window's top row: room for the window buttons, show/hide the sidebar and "Volver", the
// title of what is shown, the photo search, the selection actions, the studio, the account and
// appearance menu and the create-and-organise menu. It changes nothing itself: its buttons set the
// window state (which opens sheets) or call the store and the account. Main thread.

#include "app/ShellModels.h"

#include <QToolButton>
#include <QWidget>

class QLineEdit;
class QMenu;

namespace ulv {
class PhotoStore;
}

namespace ulv::design {
class UlvaraButton;
class UlvaraLabel;
} // namespace ulv::design

namespace ulv {
class UlvaraIdentity;
}

namespace ulv::app {

class RootViewState;

// A borderless button that shows a symbol and opens its menu at once.
class MenuSymbolButton : public QToolButton
{
public:
    MenuSymbolButton(std::string symbol, int side, QSize frame, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    int m_side;
};

class Toolbar : public QWidget
{
public:
    Toolbar(PhotoStore& store, RootViewState& state, UlvaraIdentity* identity, QWidget* parent = nullptr);

    // The inputs of the derivations as they are now.
    ToolbarInputs inputs() const;
    const ToolbarState& current() const { return m_current; }

    QMenu* accountMenu() const { return m_accountMenu; }
    QMenu* createMenu() const { return m_createMenu; }
    // Fills the two menus for their current state (done before each is shown).
    void rebuildAccountMenu();
    void rebuildCreateMenu();

    void refresh();

private:
    void goBack();
    void buildRow();
    void connectSignals();

    PhotoStore& m_store;
    RootViewState& m_state;
    UlvaraIdentity* m_identity;
    ToolbarState m_current{};
    design::UlvaraButton* m_back;
    design::UlvaraLabel* m_title;
    design::UlvaraLabel* m_subtitle;
    QLineEdit* m_search;
    QAbstractButton* m_sidebarToggle;
    QAbstractButton* m_clear;
    QAbstractButton* m_studio;
    design::UlvaraButton* m_addToGroup;
    design::UlvaraButton* m_share;
    QMenu* m_accountMenu;
    QMenu* m_createMenu;
};

} // namespace ulv::app
