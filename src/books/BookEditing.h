#pragma once

// The rules of the books screen, the editor and the photo chooser, without widgets: which photos a
// new book takes, adding and removing photos under the 200-photo limit, keeping the spread inside
// the book, saving with an honest outcome, and the screen's texts. Main thread (they read the store).

#include "catalog/CatalogRecords.h"
#include "store/FeatureRecords.h"

#include <string>
#include <vector>

namespace ulv {
class FeatureLibrary;
class PhotoStore;
} // namespace ulv

namespace ulv::books {

inline constexpr const char* kSavedMessage = "Fotolibro guardado";

// A new book of the selected photos in catalog order: available, not videos, at most 200.
PhotoBookProject newBookFromSelection(const PhotoStore& store);
// The photos the chooser offers: catalog order, not videos, not hidden, available.
std::vector<const PhotoAsset*> offeredPhotos(const PhotoStore& store);

// Removes every occurrence when the book holds the id; otherwise appends it while the book has
// fewer than 200. Returns whether the book changed.
bool togglePhoto(PhotoBookProject& project, const Uuid& id);
// Moves the id to the front; false (nothing changes) when the book does not hold it.
bool moveToFront(PhotoBookProject& project, const Uuid& id);
// The place of the id in the book counted from 1 (its first occurrence), or 0.
int badgeNumber(const PhotoBookProject& project, const Uuid& id);
// min(spread, spreads - 1) of the book, never below 0.
int clampedSpread(const PhotoBookProject& project, int spread);

// Writes books.json through the feature library and says whether it was written: false when the
// feature files are blocked or the write failed (the library then shows its storage error).
bool saveBooks(FeatureLibrary& features);
// Replaces the book with the same id in the feature library's list; false when it is gone.
bool storeBook(FeatureLibrary& features, const PhotoBookProject& project);

// "12 fotos · Lino" under a book card.
std::string cardCaption(const PhotoBookProject& project);
// "2 / 5" between the editor's arrows.
std::string spreadCounter(int spread, int spreads);
// The notice for k photos of the book that this library cannot show; empty when k is 0.
std::string unavailableNotice(std::size_t bookEntries, std::size_t inputs);

} // namespace ulv::books
