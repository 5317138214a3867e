#pragma once

// The sheets that fill stories: "Añadir a…" (a story for the selected photos), "Añadir fotografías"
// (photos of the library for a story) and an Event's Moments. Their lists, texts and what saving
// writes. Pure functions unless they take the store (store's thread).

#include "catalog/CatalogRecords.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ulv {

class PhotoStore;

// "3 fotografías · se crean asociaciones".
std::string storyPickerCountLine(std::size_t photoCount);
inline constexpr std::string_view kStoryPickerEmpty =
    "Crea primero un Momento, Evento o Álbum con el botón +.";

// "De tu carpeta a «title». Los archivos permanecen en su lugar."
std::string addPhotosIntro(const Story& story);
// "1 seleccionada", "2 seleccionadas".
std::string chosenCountLine(std::size_t chosenCount);
// The photos the add-photos sheet offers: catalog photos, catalog order, not hidden, matching the
// query (a blank one matches all); photos already in the story too.
std::vector<const PhotoAsset*> addPhotosCandidates(PhotoStore& store, std::string_view query);
// A tap on a candidate: in or out of the chosen set.
void toggleChosen(std::unordered_set<Uuid>& chosen, const Uuid& photo);

// Every Moment of the catalog, proposed ones included, catalog order.
std::vector<const Story*> pickerMoments(const Catalog& catalog);
// The date under a Moment's title: "d 'de' MMMM 'de' yyyy" or "Sin fecha de captura".
std::string pickerMomentDate(const Story& moment);
// "Guardar": the Event's Moments become exactly the ticked ones (ids of Moments that no longer
// exist included). An Event that left the catalog is not recreated.
void saveEventMoments(PhotoStore& store, const Uuid& eventID, const std::unordered_set<Uuid>& ticked);

} // namespace ulv
