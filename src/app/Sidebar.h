#pragma once

// The left column of the main window: the brand, the navigation list of the eleven sections in three
// headed groups and the archive row, and the folder card that names the open library and lets the
// user choose or change its folder. It keeps no state: the highlight and the card follow the store.
// Main thread.

#include "store/StoreTypes.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace ulv {
class PhotoStore;
}

namespace ulv::design {
class UlvaraButton;
class UlvaraLabel;
} // namespace ulv::design

namespace ulv::app {

// One navigation row; its object name is the section's identifier ("nav-Fotos"). A drag that
// rests on it opens its section, so photos can be carried from one section to another's cards.
class SidebarRow : public QAbstractButton
{
public:
    SidebarRow(Destination destination, QWidget* parent = nullptr);

    // How long a drag rests on the row before its section opens.
    static constexpr std::chrono::milliseconds kSpringDelay{700};

    Destination destination() const { return m_destination; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Destination m_destination;
    bool m_selected = false;
    QTimer* m_spring;
};

// The card at the foot of the column.
class FolderCard : public QWidget
{
public:
    explicit FolderCard(PhotoStore& store, QWidget* parent = nullptr);

    void refresh();
    design::UlvaraButton* button() const { return m_button; }
    QString libraryName() const;
    const char* symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& m_store;
    QWidget* m_icon;
    design::UlvaraLabel* m_name;
    design::UlvaraButton* m_button;
    const char* m_symbol = "photo.stack";
};

class Sidebar : public QWidget
{
public:
    explicit Sidebar(PhotoStore& store, QWidget* parent = nullptr);

    // The rows from top to bottom.
    const std::vector<SidebarRow*>& rows() const { return m_rows; }
    FolderCard* folderCard() const { return m_card; }

private:
    void refresh();

    PhotoStore& m_store;
    std::vector<SidebarRow*> m_rows;
    FolderCard* m_card;
};

} // namespace ulv::app
