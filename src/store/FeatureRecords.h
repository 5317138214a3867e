#pragma once

// The records of the per-library feature files that belong to later features: the face index
// (faces.json), photo restorations (restorations.json) and photo books (books.json). The feature
// library stores them whole; their features will add the operations. The JSON coding here is the
// files' format: every key described is required, unknown keys are ignored, keys are written sorted.
// Plain values; any thread.

#include "platform/Date.h"
#include "platform/Json.h"
#include "platform/Uuid.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// A rectangle in unit coordinates of an image, origin at the bottom left, with an identity.
struct ImageRegion
{
    Uuid id = Uuid::random();
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const ImageRegion&, const ImageRegion&) = default;
};

// One detected face in one photo.
struct FaceSample
{
    Uuid id = Uuid::random();
    Uuid assetID;
    std::string revision; // the photo's revision text when it was analysed
    ImageRegion box;
    std::vector<float> embedding; // 128 values of length 1 when made by the analysis
    Uuid groupID;                 // the FacePerson it belongs to
    bool confirmed = false;
    // How the embedding was made: the face engine's description version when it described the
    // face; 0 for a face of an index that kept no mark ("descriptionVersion" absent). Embeddings of
    // two versions are not compared.
    int descriptionVersion = 0;
    // The photo's edge runs through the face's eyes, nose or mouth, so its embedding says too little
    // of who it is to be grouped by; false in an index made before faces kept it ("cut" absent).
    bool cut = false;

    friend bool operator==(const FaceSample&, const FaceSample&) = default;
};

struct FacePerson
{
    Uuid id = Uuid::random();
    std::string name; // empty while unnamed
    // The people the user said this one is not: "No es esta persona" took a face of theirs into this
    // one. Empty in an index made before people kept it.
    std::vector<Uuid> apartFrom = {};

    friend bool operator==(const FacePerson&, const FacePerson&) = default;
};

// The face index of one library; a default value is the empty index.
struct FaceLibrary
{
    std::vector<FaceSample> samples;
    std::vector<FacePerson> people;
    std::map<std::string, std::string> revisions;                 // photo id text -> revision text
    std::map<std::string, std::vector<std::string>> appliedNames; // photo id text -> names written

    friend bool operator==(const FaceLibrary&, const FaceLibrary&) = default;
};

struct BrushPoint
{
    double x = 0; // 0 at the left edge, 1 at the right
    double y = 0; // 0 at the bottom edge, 1 at the top

    friend bool operator==(const BrushPoint&, const BrushPoint&) = default;
};

struct HealingStroke
{
    Uuid id = Uuid::random();
    std::vector<BrushPoint> points;
    double radius = 0.012; // fraction of the image's shorter side

    friend bool operator==(const HealingStroke&, const HealingStroke&) = default;
};

struct RestorationRecipe
{
    double noise = 0.25;
    double color = 0.35;
    double detail = 0.2;
    std::vector<HealingStroke> strokes;

    friend bool operator==(const RestorationRecipe&, const RestorationRecipe&) = default;
};

// The saved restoration of one photo; `id` is the photo's id.
struct RestorationProject
{
    Uuid id;
    RestorationRecipe recipe;
    Date modified = Date::now();

    friend bool operator==(const RestorationProject&, const RestorationProject&) = default;
};

enum class BookTemplate
{
    linen,
    midnight,
    editorial,
    instant,
};

inline constexpr std::array<BookTemplate, 4> kAllBookTemplates = {
    BookTemplate::linen, BookTemplate::midnight, BookTemplate::editorial, BookTemplate::instant};

// The raw value: shown as the template's title and stored in books.json.
std::string_view title(BookTemplate bookTemplate);
std::optional<BookTemplate> bookTemplateFromTitle(std::string_view title);

struct PhotoBookProject
{
    Uuid id = Uuid::random();
    std::string title = "Mis recuerdos";
    std::string subtitle;
    BookTemplate bookTemplate = BookTemplate::linen; // JSON key "template"
    std::vector<Uuid> photos;
    bool captions = true;
    Date updated = Date::now();

    friend bool operator==(const PhotoBookProject&, const PhotoBookProject&) = default;
};

void encode(json::JsonWriter& out, const ImageRegion& value);
void encode(json::JsonWriter& out, const FaceLibrary& value);
void encode(json::JsonWriter& out, const RestorationProject& value);
void encode(json::JsonWriter& out, const PhotoBookProject& value);

ImageRegion decodeImageRegion(const json::Value& v);
FaceLibrary decodeFaceLibrary(const json::Value& v);
RestorationProject decodeRestorationProject(const json::Value& v);
PhotoBookProject decodePhotoBookProject(const json::Value& v);

} // namespace ulv
