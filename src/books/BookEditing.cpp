/*
 * Builds and edits a book's ordered list of photo ids, where an id's position sets its badge
 * number and its place in the book. The editing functions change a project the caller holds;
 * storeBook then puts it in the feature library's list and saveBooks writes that list to disk, so
 * an edit lasts only after both, in that order. Small helpers turn counts and positions into the
 * screen's Spanish texts.
 */
#include "books/BookEditing.h"

#include "books/BookLooks.h"
#include "store/CountedNoun.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <algorithm>

namespace ulv::books {

PhotoBookProject newBookFromSelection(const PhotoStore& store)
{
    PhotoBookProject project;
    const auto& selected = store.selected();
    for (const PhotoAsset& photo : store.catalog().assets) {
        // The limit counts accepted photos, so a skipped video or unavailable photo does not use
        // up a place.
        if (project.photos.size() >= static_cast<std::size_t>(kMaxBookPhotos)) {
            break;
        }
        if (selected.contains(photo.id) && photo.kind != "video" && photo.state == AssetState::available) {
            project.photos.push_back(photo.id);
        }
    }
    return project;
}

// The pointers refer to entries of the store's catalog, so they must not be kept once that catalog
// changes.
std::vector<const PhotoAsset*> offeredPhotos(const PhotoStore& store)
{
    std::vector<const PhotoAsset*> offered;
    for (const PhotoAsset& photo : store.catalog().assets) {
        if (photo.kind != "video" && !photo.personal.hidden && photo.state == AssetState::available) {
            offered.push_back(&photo);
        }
    }
    return offered;
}

bool togglePhoto(PhotoBookProject& project, const Uuid& id)
{
    auto& photos = project.photos;
    // Removal comes before the limit test, so a full book can still give up a photo.
    if (std::find(photos.begin(), photos.end(), id) != photos.end()) {
        std::erase(photos, id);
        return true;
    }
    if (photos.size() >= static_cast<std::size_t>(kMaxBookPhotos)) {
        return false;
    }
    photos.push_back(id);
    return true;
}

bool moveToFront(PhotoBookProject& project, const Uuid& id)
{
    auto& photos = project.photos;
    if (std::find(photos.begin(), photos.end(), id) == photos.end()) {
        return false;
    }
    // Erasing every copy first leaves a single one: A B A with A moved becomes A B. The id must
    // not refer into this vector, because erasing shifts its elements.
    std::erase(photos, id);
    photos.insert(photos.begin(), id);
    return true;
}

int badgeNumber(const PhotoBookProject& project, const Uuid& id)
{
    const auto found = std::find(project.photos.begin(), project.photos.end(), id);
    return found == project.photos.end() ? 0 : static_cast<int>(found - project.photos.begin()) + 1;
}

int clampedSpread(const PhotoBookProject& project, int spread)
{
    // Five linen photos make 5 pages and 3 spreads, so spread 4 becomes 2 and -1 becomes 0.
    return std::max(0, std::min(spread, spreadCount(project) - 1));
}

bool saveBooks(FeatureLibrary& features)
{
    features.save();
    return !features.blocked() && !features.dirty().contains(FeatureLibrary::kBooksFile);
}

bool storeBook(FeatureLibrary& features, const PhotoBookProject& project)
{
    std::vector<PhotoBookProject> books = features.books();
    const auto found = std::find_if(books.begin(), books.end(),
                                    [&](const PhotoBookProject& book) { return book.id == project.id; });
    if (found == books.end()) {
        return false;
    }
    // An unchanged book skips setBooks but still counts as stored.
    if (*found != project) {
        *found = project;
        features.setBooks(std::move(books));
    }
    return true;
}

std::string cardCaption(const PhotoBookProject& project)
{
    return countedNoun(project.photos.size(), "foto", "fotos") + " · " +
           std::string(title(project.bookTemplate));
}

std::string spreadCounter(int spread, int spreads)
{
    return std::to_string(spread + 1) + " / " + std::to_string(spreads);
}

std::string unavailableNotice(std::size_t bookEntries, std::size_t inputs)
{
    // The sizes are unsigned, so this test must precede the subtraction; 12 entries with 10 inputs
    // report 2.
    if (inputs >= bookEntries) {
        return {};
    }
    return countedNoun(bookEntries - inputs, "foto no está disponible", "fotos no están disponibles") +
           " en esta biblioteca. Vuelve a añadirlas desde Añadir fotos.";
}

} // namespace ulv::books
