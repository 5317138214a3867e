// Overlayfs views of the originals. An overlay shows its lower layers merged under its upper one and
// writes into the upper one; a walk up from a folder of it never meets the layers' folders. An export
// into an overlay whose upper layer is or lies in the library, or that shows the library's folders
// from a lower layer, is refused as one into the library itself; and a library that lies on an overlay
// stays the folder held when a file made in it gives it a new birth in the upper layer (copy-up).

#include "store/Bookmark.h"
#include "store/ExportDestination.h"
#include "store/HeldOriginals.h"

#include "support/DriveTests.h"
#include "support/TempDir.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace ulv {
namespace {

// An overlay mounted at `merged`, unmounted when it goes.
class Overlay
{
public:
    Overlay(const std::filesystem::path& lower, const std::filesystem::path& upper,
            const std::filesystem::path& work, const std::filesystem::path& merged)
        : m_merged(merged)
    {
        for (const auto& folder : {lower, upper, work, merged}) {
            std::filesystem::create_directories(folder);
        }
        const std::string options =
            "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
        if (::geteuid() != 0) {
            m_cannotMount = "mounting an overlay needs root";
        } else if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
            m_cannotMount = std::string("mount overlay: ") + std::strerror(errno);
        }
    }
    ~Overlay()
    {
        if (m_cannotMount.empty()) {
            ::umount2(m_merged.c_str(), MNT_DETACH);
        }
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    const std::string& cannotMount() const { return m_cannotMount; }

private:
    std::filesystem::path m_merged;
    std::string m_cannotMount;
};

struct OverlayCase
{
    const char* name;
    // Below the test's folder: the library "disco/Fotos" and another folder "disco/Otros", each with a
    // "2024"; the overlay is mounted at "vista", its work folder beside its upper layer.
    const char* lower;
    const char* upper;
    const char* exportedInto; // below "vista"
    bool refused;
    friend void PrintTo(const OverlayCase& c, std::ostream* out) { *out << c.name; }
};

class OverlayView : public testing::TestWithParam<OverlayCase>
{};

TEST_P(OverlayView, IsJudgedByTheLayersItShowsAndWritesInto)
{
    const OverlayCase& c = GetParam();
    test::TempDir dir;
    const std::filesystem::path base = std::filesystem::canonical(dir.path());
    const std::filesystem::path library = base / "disco" / "Fotos";
    std::filesystem::create_directories(library / "2024");
    std::filesystem::create_directories(base / "disco" / "Otros" / "2024");
    const std::filesystem::path upper = base / c.upper;
    const Overlay overlay(base / c.lower, upper,
                          upper.parent_path() / (upper.filename().string() + "-trabajo"), base / "vista");
    if (!overlay.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(overlay.cannotMount());
    }
    const HeldOriginalsFolder held = holdOriginalsFolder(HeldOriginalsFolder::Role::library, library);
    std::filesystem::create_directories(base / "vista" / c.exportedInto);
    const std::optional<std::string> refusal =
        folderRefusal(openDestinationFolder(base / "vista" / c.exportedInto), {held});
    EXPECT_EQ(refusal, c.refused ? std::optional<std::string>(kOriginalsFolderRefusal) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, OverlayView,
    testing::Values(OverlayCase{"upperIsTheLibrary", "disco/Otros", "disco/Fotos", "2024", true},
                    OverlayCase{"upperInsideTheLibrary", "disco/Otros", "disco/Fotos/capa", "2024", true},
                    OverlayCase{"lowerIsTheLibrary", "disco/Fotos", "arriba", "2024", true},
                    OverlayCase{"lowerHoldingTheLibrary", "disco", "arriba", "Fotos/2024", true},
                    OverlayCase{"lowerHoldingTheLibraryElsewhere", "disco", "arriba", "Otros/2024", false},
                    OverlayCase{"layersApart", "disco/Otros", "arriba", "2024", false}),
    [](const testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.name); });

// The library in an overlay, a folder of its lower layer: a file made in it copies the folder up,
// which gives it a new birth, but it is still the folder chosen and held.
TEST(OverlayLibrary, StaysTheFolderHeldWhenAFileIsMadeInIt)
{
    test::TempDir dir;
    const std::filesystem::path base = std::filesystem::canonical(dir.path());
    std::filesystem::create_directories(base / "abajo" / "Fotos" / "2024");
    const Overlay overlay(base / "abajo", base / "arriba", base / "trabajo", base / "vista");
    if (!overlay.cannotMount().empty()) {
        ULV_SKIP_WITHOUT_DRIVE(overlay.cannotMount());
    }
    const std::filesystem::path library = base / "vista" / "Fotos";
    const std::string bookmark = makeBookmark(library);
    const HeldOriginalsFolder held =
        holdOriginalsFolder(HeldOriginalsFolder::Role::library, library, bookmark);
    ASSERT_EQ(findHeldOriginals({held}).refusal, std::nullopt);

    test::writeFile(library / "nueva.jpg", "foto");
    ASSERT_TRUE(std::filesystem::exists(base / "arriba" / "Fotos" / "nueva.jpg"));
    EXPECT_FALSE(resolveBookmark(bookmark)->stale);
    EXPECT_EQ(findHeldOriginals({held}).refusal, std::nullopt);
    EXPECT_EQ(folderRefusal(openDestinationFolder(library / "2024"), {held}), kOriginalsFolderRefusal);
}

} // namespace
} // namespace ulv
