// The main window's pure decisions: the router, the sidebar's order and identifiers, the toolbar's
// derived texts and its back rule, the overlay's states and the footer.
#include "app/ShellModels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ulv::app {
namespace {

// The rows with several flags set prove the order: false, true, true has both a photo and a story,
// and the photo wins.
TEST(Router, FirstMatchWins)
{
    struct Case
    {
        bool opening, photo, story;
        Route expected;
    };
    for (const Case& c :
         {Case{true, true, true, Route::opening}, Case{true, false, false, Route::opening},
          Case{false, true, true, Route::photoDetail}, Case{false, false, true, Route::storyDetail},
          Case{false, false, false, Route::destination}}) {
        // The flags are streamed as digits, so a failure on the third row prints 011.
        EXPECT_EQ(route(c.opening, c.photo, c.story), c.expected) << c.opening << c.photo << c.story;
    }
}

// Photos and favourites map to one screen kind, as do the three story sections. Those three are
// told apart by storyKindFor, which has no value for a section that holds no stories.
TEST(Router, SectionsOfOneKindShareTheirScreen)
{
    EXPECT_EQ(screenFor(Destination::photos), ScreenKind::library);
    EXPECT_EQ(screenFor(Destination::favorites), ScreenKind::library);
    EXPECT_EQ(screenFor(Destination::time), ScreenKind::timeline);
    EXPECT_EQ(screenFor(Destination::people), ScreenKind::people);
    EXPECT_EQ(screenFor(Destination::places), ScreenKind::map);
    EXPECT_EQ(screenFor(Destination::files), ScreenKind::archive);
    EXPECT_EQ(screenFor(Destination::books), ScreenKind::books);
    EXPECT_EQ(screenFor(Destination::restore), ScreenKind::restoration);
    const std::pair<Destination, StoryKind> stories[] = {{Destination::moments, StoryKind::moment},
                                                         {Destination::events, StoryKind::event},
                                                         {Destination::albums, StoryKind::album}};
    for (const auto& [destination, kind] : stories) {
        EXPECT_EQ(screenFor(destination), ScreenKind::stories);
        EXPECT_EQ(storyKindFor(destination), kind);
    }
    EXPECT_EQ(storyKindFor(Destination::photos), std::nullopt);
}

// The sidebar takes the toggle first and the focused photo second. The job bar takes the busy flag
// first and the presence of a task second, and needs both.
TEST(Router, SidebarAndImageJobBarVisibility)
{
    EXPECT_TRUE(sidebarShown(true, false));
    EXPECT_FALSE(sidebarShown(true, true)); // a focused photo hides it whatever the toggle says
    EXPECT_FALSE(sidebarShown(false, false));
    EXPECT_TRUE(imageJobBarShown(true, true));
    EXPECT_FALSE(imageJobBarShown(true, false)); // a busy flag without a task shows no bar
    EXPECT_FALSE(imageJobBarShown(false, true));
}

// Flattens the groups into two lists, so that the comparison covers the order of the groups as
// well as the order of the rows inside each.
TEST(Sidebar, GroupsListEverySectionOnceInTheirOwnOrder)
{
    std::vector<std::string> headers;
    std::vector<std::string> rows;
    for (const SidebarGroup& group : sidebarGroups()) {
        // A group may have no header. Its null pointer is recorded as empty text, because building
        // a std::string from null is undefined.
        headers.push_back(group.header != nullptr ? group.header : "");
        for (const Destination destination : group.rows) {
            rows.push_back(navigationIdentifier(destination));
        }
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"BIBLIOTECA", "CREAR", "TUS COLECCIONES", ""}));
    EXPECT_EQ(rows, (std::vector<std::string>{"nav-Fotos", "nav-Tiempo", "nav-Mapa", "nav-Personas",
                                              "nav-Fotolibros", "nav-Restaurar", "nav-Momentos",
                                              "nav-Eventos", "nav-Álbumes", "nav-Favoritos", "nav-Archivo"}));
    // A set drops duplicates, so a repeated row would make it smaller than the list of
    // destinations, and a destination without a row would leave it short as well.
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), kAllDestinations.size());
    EXPECT_DOUBLE_EQ(sidebarGroups()[0].tracking, 1.8);
    EXPECT_DOUBLE_EQ(sidebarGroups()[1].tracking, 1.6);
}

// Sets only the path and the title, the two fields from which the toolbar's title is expected to
// come.
PhotoAsset photo(const std::string& relativePath, const std::string& title)
{
    PhotoAsset asset;
    asset.relativePath = relativePath;
    asset.personal.title = title;
    return asset;
}

TEST(Toolbar, Derivations)
{
    // Expected values follow the inputs in a fixed order: title, subtitle, account label,
    // appearance item, then selection actions, back and refresh.
    struct Case
    {
        const char* name;
        ToolbarInputs inputs;
        std::string title, subtitle, account, appearance;
        bool selection, back, refresh;
    };
    Story story;
    story.title = "Viaje a Mérida";
    std::vector<Case> cases;
    {
        // With no photo or story the title is the section's name. The demonstration flag replaces
        // the library name in the subtitle and turns refresh off, and without an account the label
        // is the generic one.
        ToolbarInputs in;
        in.destination = Destination::time;
        in.demo = true;
        in.libraryName = "Fotografías de demostración";
        cases.push_back(
            {"section", in, "Tiempo", "Demostración", "Ulvara ID", "Modo oscuro", false, false, false});
    }
    {
        // Photo and story are both present and the photo gives the title. Its own title is empty,
        // so the last part of the path is used: 2024/05/IMG_0042.JPG becomes IMG_0042.JPG. An
        // empty account identifier falls back to the name in the same way, and dark mode offers
        // the switch to light.
        ToolbarInputs in;
        in.hasFocusedID = true;
        in.hasStoryID = true;
        in.focusedPhoto = photo("2024/05/IMG_0042.JPG", "");
        in.currentStory = story;
        in.libraryName = "Fotos";
        in.hasAccount = true;
        in.accountName = "Ana";
        in.accountUlvID = "";
        in.darkMode = true;
        cases.push_back(
            {"photoWithoutTitle", in, "IMG_0042.JPG", "Fotos", "Ana", "Modo claro", false, true, true});
    }
    {
        // Here the photo's title wins over b.jpg and the account identifier over the name. The
        // photo is given without hasFocusedID, so back stays off: the title comes from the photo
        // itself, while back depends on the flags.
        ToolbarInputs in;
        in.hasSelection = true;
        in.focusedPhoto = photo("a/b.jpg", "Atardecer");
        in.libraryName = "Fotos";
        in.hasAccount = true;
        in.accountName = "Ana";
        in.accountUlvID = "ULV-7";
        cases.push_back(
            {"photoWithTitle", in, "Atardecer", "Fotos", "ULV-7", "Modo oscuro", true, false, true});
    }
    {
        // A story alone is enough to enable back. Refresh stays on although the library name reads
        // as disconnected, since that text is only passed through to the subtitle.
        ToolbarInputs in;
        in.hasStoryID = true;
        in.currentStory = story;
        in.libraryName = "Carpeta desconectada";
        cases.push_back({"story", in, "Viaje a Mérida", "Carpeta desconectada", "Ulvara ID", "Modo oscuro",
                         false, true, true});
    }
    for (const Case& c : cases) {
        const ToolbarState state = toolbarState(c.inputs);
        EXPECT_EQ(state.title, c.title) << c.name;
        EXPECT_EQ(state.subtitle, c.subtitle) << c.name;
        EXPECT_EQ(state.accountLabel, c.account) << c.name;
        EXPECT_EQ(state.appearanceItem, c.appearance) << c.name;
        EXPECT_EQ(state.showSelectionActions, c.selection) << c.name;
        EXPECT_EQ(state.canGoBack, c.back) << c.name;
        EXPECT_EQ(state.refreshEnabled, c.refresh) << c.name;
    }
}

// With both open, two presses are needed: the first closes the photo, which leaves false, true,
// and the second then closes the story.
TEST(Toolbar, BackClosesThePhotoFirstThenTheStory)
{
    EXPECT_EQ(backStep(true, true), BackStep::closePhoto);
    EXPECT_EQ(backStep(true, false), BackStep::closePhoto);
    EXPECT_EQ(backStep(false, true), BackStep::closeStory);
    EXPECT_EQ(backStep(false, false), BackStep::none);
}

// Closing takes over both texts even while organising is under way. The fifth expected value
// follows the worker flag; the sixth also needs a worker, and drops to false once cancellation is
// set, as in the recovering row.
TEST(Overlay, StateTable)
{
    struct Case
    {
        const char* name;
        bool organizing, closing, cancellation, worker;
        OverlayState expected;
    };
    const std::string organizing = "Organizando tu historia";
    const std::string recovering = "Recuperando tus archivos";
    const std::string saving = "Guardando tu historia";
    const std::string verified = "Respaldo, fechas y movimiento verificados";
    const std::string closingCaption = "Preparando el cierre";
    // In restoreWithoutWorker the overlay still shows with its usual texts, but both
    // worker-dependent values are false. In closingWhileOrganising they stay true, because closing
    // changes the texts and the fourth value without hiding a running worker.
    const Case cases[] = {
        {"hidden", false, false, false, false, {false, "", "", false, false, false}},
        {"organising", true, false, false, true, {true, organizing, verified, false, true, true}},
        {"recovering", true, false, true, true, {true, recovering, verified, false, true, false}},
        {"restoreWithoutWorker",
         true,
         false,
         false,
         false,
         {true, organizing, verified, false, false, false}},
        {"closing", false, true, false, false, {true, saving, closingCaption, true, false, false}},
        {"closingWhileOrganising", true, true, false, true, {true, saving, closingCaption, true, true, true}},
    };
    // The whole state is compared at once, so the row's name is what identifies a failing case.
    for (const Case& c : cases) {
        EXPECT_EQ(overlayState(c.organizing, c.closing, c.cancellation, c.worker), c.expected) << c.name;
    }
}

TEST(Footer, LibraryText)
{
    EXPECT_EQ(footerLibraryText(true), "Imágenes de demostración");
    EXPECT_EQ(footerLibraryText(false), "Local · originales en tu carpeta");
}

} // namespace
} // namespace ulv::app
