#pragma once

// The detail area of the main window: a rounded pane that shows the opening screen while a library
// opens, the focused photo, the chosen story's page, or the screen of the chosen section (from the
// screen table; an empty panel with the section's title where no subsystem provides one). A screen
// is replaced only when another kind of screen is due, or another photo or story. Main thread.

#include "app/ProgramScreens.h"
#include "app/ShellModels.h"
#include "platform/Uuid.h"

#include <QWidget>

#include <optional>
#include <variant>

namespace ulv {
class UlvaraIdentity;
}

namespace ulv::app {

// What the router shows, compared to decide whether the screen must be made anew.
struct RouterKey
{
    Route route = Route::destination;
    std::optional<ScreenKind> kind;
    std::optional<Uuid> item; // the photo or story shown

    friend bool operator==(const RouterKey&, const RouterKey&) = default;
};

class DetailRouter : public QWidget
{
public:
    DetailRouter(PhotoStore& store, FeatureLibrary& features, UlvaraIdentity* identity,
                 const ScreenRegistry& screens, QWidget* parent = nullptr);

    const RouterKey& key() const { return m_key; }
    // The screen shown now.
    QWidget* screen() const { return m_screen; }
    // Re-evaluates the route (connected to the store's changes).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeScreen(const RouterKey& key, const std::optional<PhotoAsset>& photo,
                        const std::optional<Story>& story);

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    UlvaraIdentity* m_identity;
    const ScreenRegistry& m_screens;
    QWidget* m_content;
    QWidget* m_border;
    QWidget* m_screen = nullptr;
    RouterKey m_key;
    bool m_hasScreen = false;
};

} // namespace ulv::app
