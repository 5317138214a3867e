// The signed-in window over a real store in the demonstration library: the sidebar's rows and
// highlight, the router's screens, the toolbar's bindings, the footer and the image-job bar.
#include "app/RootView.h"
#include "ShellTestSupport.h"
#include "app/DetailRouter.h"
#include "app/RootViewState.h"
#include "app/Sidebar.h"
#include "app/StatusBars.h"
#include "app/Toolbar.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "screens/ScreenRegistry.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"
#include "store/StoreTestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace ulv::app {
namespace {

class RootViewTest : public ::testing::Test
{
protected:
    RootViewTest()
        : store(data.path(), LifeProfile{Date{0}}, ulv::test::testOptions({"--demo"})), features(data.path())
    {}

    std::unique_ptr<RootView> makeRoot(const ScreenRegistry& registry)
    {
        auto root = std::make_unique<RootView>(store, features, nullptr, registry, alerts);
        root->resize(1000, 720);
        root->show();
        return root;
    }

    QString placeholderTitle(RootView& root)
    {
        auto* title =
            root.router()->screen()->findChild<design::UlvaraLabel*>(QStringLiteral("placeholder-title"));
        return title != nullptr ? title->text() : QString();
    }

    ulv::test::TempDir data;
    PhotoStore store;
    FeatureLibrary features;
    ScreenRegistry none;
    test::FakeAlerts alerts;
};

TEST_F(RootViewTest, SidebarRowsNavigateAndTheHighlightFollowsTheStore)
{
    auto root = makeRoot(none);
    const auto& rows = root->sidebar()->rows();
    ASSERT_EQ(rows.size(), 11U);
    EXPECT_EQ(rows.front()->objectName(), QStringLiteral("nav-Fotos"));
    EXPECT_EQ(rows.back()->objectName(), QStringLiteral("nav-Archivo"));
    EXPECT_TRUE(rows.front()->selected());

    auto* time = root->findChild<SidebarRow*>(QStringLiteral("nav-Tiempo"));
    ASSERT_NE(time, nullptr);
    QTest::mouseClick(time, Qt::LeftButton);
    EXPECT_EQ(store.destination(), Destination::time);
    EXPECT_TRUE(time->selected());
    EXPECT_FALSE(rows.front()->selected());
    EXPECT_EQ(placeholderTitle(*root), QStringLiteral("Tiempo"));

    // Changed elsewhere, the highlight follows too.
    store.navigate(Destination::albums);
    EXPECT_TRUE(root->findChild<SidebarRow*>(QStringLiteral("nav-Álbumes"))->selected());

    FolderCard* card = root->sidebar()->folderCard();
    EXPECT_EQ(card->libraryName(), QStringLiteral("Fotografías de demostración"));
    EXPECT_EQ(card->button()->text(), QStringLiteral("Elegir mi carpeta"));
    EXPECT_STREQ(card->symbol(), "photo.stack");
}

// A drag resting on a section's row opens that section, so its cards can take the drop; a drag that
// only passes over a row opens nothing.
TEST_F(RootViewTest, ADragRestingOnASectionOpensIt)
{
    auto root = makeRoot(none);
    auto* albums = root->findChild<SidebarRow*>(QStringLiteral("nav-Álbumes"));
    auto* events = root->findChild<SidebarRow*>(QStringLiteral("nav-Eventos"));
    ASSERT_TRUE(albums && events);
    std::vector<Destination> opened;
    QObject::connect(&store, &PhotoStore::destinationChanged, [&] { opened.push_back(store.destination()); });

    QMimeData photos;
    photos.setData(QStringLiteral("application/x-ulv-photos"), "ulv-photo:1");
    const QPoint middle = events->rect().center();
    QDragEnterEvent passing(middle, Qt::CopyAction, &photos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(events, &passing);
    EXPECT_TRUE(passing.isAccepted()) << "the row follows the drag";
    QDragLeaveEvent left;
    QApplication::sendEvent(events, &left);

    QDragEnterEvent resting(middle, Qt::CopyAction, &photos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(albums, &resting);
    QDragMoveEvent moving(middle, Qt::CopyAction, &photos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(albums, &moving);
    EXPECT_FALSE(moving.isAccepted()) << "the row is no place to drop photos";
    ASSERT_TRUE(ulv::test::waitUntil([&] { return store.destination() == Destination::albums; }));
    EXPECT_EQ(opened, std::vector<Destination>{Destination::albums}) << "Eventos was only passed over";
    EXPECT_TRUE(albums->selected());
}

TEST_F(RootViewTest, RouterKeepsAScreenWhileItsKindStaysAndReplacesItOtherwise)
{
    int libraryScreens = 0;
    ScreenRegistry registry;
    registry.set(ScreenKind::library, [&libraryScreens](const ScreenContext&, QWidget* parent) {
        ++libraryScreens;
        auto* screen = new QWidget(parent);
        screen->setObjectName(QStringLiteral("library-screen"));
        return screen;
    });
    auto root = makeRoot(registry);
    QWidget* first = root->router()->screen();
    EXPECT_EQ(first->objectName(), QStringLiteral("library-screen"));
    store.navigate(Destination::favorites);
    EXPECT_EQ(root->router()->screen(), first);
    EXPECT_EQ(libraryScreens, 1);

    store.navigate(Destination::moments);
    EXPECT_EQ(placeholderTitle(*root), QStringLiteral("Momentos"));
    store.navigate(Destination::events); // same screen, its title follows
    EXPECT_EQ(placeholderTitle(*root), QStringLiteral("Eventos"));

    store.navigate(Destination::photos);
    EXPECT_EQ(libraryScreens, 2); // shown anew after another kind

    // While a library opens the opening screen wins, even over a focused photo.
    ASSERT_FALSE(store.catalog().assets.empty());
    store.focusPhoto(store.catalog().assets.front().id);
    store.setOpeningLibrary(true);
    EXPECT_EQ(root->router()->key().route, Route::opening);
    store.setOpeningLibrary(false);
    EXPECT_EQ(root->router()->key().route, Route::photoDetail);
}

TEST_F(RootViewTest, SteppingToAnotherPhotoKeepsTheDetailScreen)
{
    auto root = makeRoot(none);
    ASSERT_GE(store.catalog().assets.size(), 2U);
    store.focusPhoto(store.catalog().assets[0].id);
    QWidget* screen = root->router()->screen();
    store.focusPhoto(store.catalog().assets[1].id);
    EXPECT_EQ(root->router()->screen(), screen); // its switches (editing, comparison) stay as they were
}

TEST_F(RootViewTest, FocusedPhotoHidesTheSidebarAndBackClosesItThenTheStory)
{
    auto root = makeRoot(none);
    const PhotoAsset& photo = store.catalog().assets.front();
    Story story;
    story.title = "Viaje";
    store.addStory(story);
    store.setStoryID(story.id);
    EXPECT_EQ(root->router()->key().route, Route::storyDetail);
    EXPECT_EQ(placeholderTitle(*root), QStringLiteral("Viaje"));
    store.focusPhoto(photo.id);
    EXPECT_EQ(root->router()->key().route, Route::photoDetail);
    EXPECT_TRUE(root->sidebarColumn()->isHidden());

    auto* back = root->findChild<design::UlvaraButton*>(QStringLiteral("toolbar-back"));
    ASSERT_TRUE(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton, {}, back->buttonRect().center().toPoint());
    EXPECT_FALSE(store.focusedID().has_value());
    EXPECT_TRUE(store.storyID().has_value());
    EXPECT_FALSE(root->sidebarColumn()->isHidden());
    QTest::mouseClick(back, Qt::LeftButton, {}, back->buttonRect().center().toPoint());
    EXPECT_FALSE(store.storyID().has_value());
    EXPECT_FALSE(back->isEnabled());

    // An id that matches no photo still hides the sidebar; the router falls through.
    store.setFocusedID(Uuid::random());
    EXPECT_TRUE(root->sidebarColumn()->isHidden());
    EXPECT_EQ(root->router()->key().route, Route::destination);

    store.setFocusedID(std::nullopt);
    root->state().setSidebar(false);
    EXPECT_TRUE(root->sidebarColumn()->isHidden());
}

TEST_F(RootViewTest, SearchFieldSelectionActionsAndMenusFollowTheStore)
{
    auto root = makeRoot(none);
    auto* search = root->findChild<QLineEdit*>(QStringLiteral("toolbar-search"));
    auto* clear = root->findChild<QWidget*>(QStringLiteral("toolbar-search-clear"));
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Buscar en mis fotos"));
    EXPECT_TRUE(clear->isHidden());
    QTest::keyClicks(search, QStringLiteral("cafe"));
    EXPECT_EQ(store.query(), "cafe");
    EXPECT_FALSE(clear->isHidden());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(store.query(), "");
    EXPECT_TRUE(clear->isHidden());
    EXPECT_TRUE(search->text().isEmpty());

    auto* addToGroup = root->findChild<QWidget*>(QStringLiteral("toolbar-add-to-group"));
    auto* share = root->findChild<QWidget*>(QStringLiteral("toolbar-share"));
    EXPECT_TRUE(addToGroup->isHidden());
    store.setSelected({store.catalog().assets.front().id});
    EXPECT_FALSE(addToGroup->isHidden());
    EXPECT_FALSE(share->isHidden());

    Toolbar* toolbar = root->toolbar();
    EXPECT_EQ(root->findChild<design::UlvaraLabel*>(QStringLiteral("toolbar-subtitle"))->text(),
              QStringLiteral("Demostración"));
    toolbar->rebuildCreateMenu();
    QStringList titles;
    bool refreshEnabled = true;
    for (QAction* action : toolbar->createMenu()->actions()) {
        if (!action->isSeparator()) {
            titles << action->text();
        }
        if (action->text() == QStringLiteral("Actualizar carpeta")) {
            refreshEnabled = action->isEnabled();
        }
    }
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Nuevo Momento"), QStringLiteral("Nuevo Evento"),
                           QStringLiteral("Nuevo Álbum"), QStringLiteral("Elegir carpeta de originales…"),
                           QStringLiteral("Actualizar carpeta"), QStringLiteral("Exportar organización…"),
                           QStringLiteral("Abrir demostración")}));
    EXPECT_FALSE(refreshEnabled); // demonstration library

    toolbar->rebuildAccountMenu();
    const QList<QAction*> account = toolbar->accountMenu()->actions();
    ASSERT_EQ(account.size(), 5);
    EXPECT_EQ(account[0]->text(), QStringLiteral("Modo oscuro"));
    EXPECT_EQ(account[3]->text(), QStringLiteral("Ulvara ID"));
    EXPECT_FALSE(account[3]->isEnabled());
    account[1]->trigger();
    EXPECT_TRUE(root->state().changingBirthday());
    toolbar->createMenu()->actions()[1]->trigger();
    EXPECT_EQ(root->state().newKind(), StoryKind::event);
}

// The account menu and the create menu end the toolbar at the window's right edge: each opens under
// its button and inside the window, ending at the button's right edge, not from its left edge out
// past the window's.
TEST_F(RootViewTest, TheToolbarsMenusOpenInsideTheWindow)
{
    auto root = makeRoot(none);
    // The window's right edge inside the offscreen screen (800 x 600): Qt keeps a menu inside the
    // screen only, and the window is what must bound it, as on a wide screen.
    root->setGeometry(-300, 20, 1000, 560);
    // Active and laid out before a menu opens: the window's activation would otherwise move it in
    // the menu's own event loop, after the menu was placed.
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto rectOf = [](const QWidget& widget) {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    };
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    for (const char* name : {"toolbar-account-menu", "toolbar-create-menu"}) {
        SCOPED_TRACE(name);
        auto* button = root->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        ASSERT_GT(rectOf(*button).right(), rectOf(*root).center().x()) << "laid out for the window's width";
        // The tool button runs its menu's own event loop: the menu, and the window and button as it
        // shows, are read and the menu closed from inside it.
        QMenu* menu = button->menu();
        QRect shown;
        QRect window;
        QRect at;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (menu->isVisible()) {
                shown = menu->geometry();
                window = rectOf(*root);
                at = rectOf(*button);
                menu->close();
            }
        });
        watch.start(5);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(ulv::test::waitUntil([&] { return shown.isValid() && !menu->isVisible(); }));
        EXPECT_TRUE(window.contains(shown)) << text(shown) << " in " << text(window);
        EXPECT_EQ(shown.top(), at.bottom() + 1) << "under the button";
        EXPECT_EQ(shown.right(), at.right()) << "ending at the button's right edge";
    }
}

TEST_F(RootViewTest, AppearanceSwitchRecoloursTheCanvas)
{
    auto root = makeRoot(none);
    EXPECT_EQ(root->grab().toImage().pixelColor(0, 719), QColor(0xF7F7FC));
    root->toolbar()->rebuildAccountMenu();
    root->toolbar()->accountMenu()->actions()[0]->trigger();
    EXPECT_TRUE(root->state().darkMode());
    EXPECT_EQ(root->grab().toImage().pixelColor(0, 719), QColor(0x15111E));
    root->toolbar()->rebuildAccountMenu();
    EXPECT_EQ(root->toolbar()->accountMenu()->actions()[0]->text(), QStringLiteral("Modo claro"));
}

TEST_F(RootViewTest, FooterAndImageJobBarFollowTheStore)
{
    auto root = makeRoot(none);
    Footer* footer = root->footer();
    EXPECT_EQ(footer->libraryText(), QStringLiteral("Imágenes de demostración"));
    EXPECT_EQ(footer->dotColor(), QColor(0xB13291));
    store.setOffline(true);
    EXPECT_EQ(footer->dotColor(), QColor(255, 149, 0));
    EXPECT_FALSE(footer->scanIndicatorShown());
    store.setScanning(true);
    EXPECT_TRUE(footer->scanIndicatorShown());
    store.setStatus("Leyendo tu carpeta…");
    EXPECT_EQ(footer->statusText(), QStringLiteral("Leyendo tu carpeta…"));

    EXPECT_TRUE(root->imageJobBar()->isHidden());
    store.setProcessingImages(true);
    EXPECT_TRUE(root->imageJobBar()->isHidden()); // a busy flag without a task shows no bar
    // Jobs raise the flag, then name themselves, then hand over their token last.
    store.setImageTaskTitle("Analizando rostros");
    CancellationToken job;
    store.setImageTask(job);
    EXPECT_FALSE(root->imageJobBar()->isHidden());
    EXPECT_EQ(root->imageJobBar()->findChild<design::UlvaraLabel*>()->text(),
              QStringLiteral("Analizando rostros"));
    auto* cancel = root->imageJobBar()->findChild<QWidget*>(QStringLiteral("image-job-cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(job.isCancelled());
    EXPECT_TRUE(store.processingImages()); // the job itself ends the slot
}

} // namespace
} // namespace ulv::app
