/*
 * Translates photo books, the face index and restorations to JSON and back, for the files that the
 * feature library loads and saves. Each encoder has a decoder that reads the same members, and
 * nested records go through their own pair. Encoders write the fixed member names in alphabetical
 * order by hand, so a new member belongs in its sorted place; decoders look members up by name and
 * do not depend on that order. A decoder throws on a value it cannot accept, and its caller then
 * gets no record at all.
 */
#include "store/FeatureRecords.h"

#include <cmath>
#include <limits>

namespace ulv {

using json::JsonWriter;
using json::ObjectReader;

// These texts are also what a book's "template" member holds on disk. Changing one makes books
// saved with the old text fail to decode, which blocks saving for that library.
std::string_view title(BookTemplate bookTemplate)
{
    // Without a default branch, compilers can warn when a new template has no title here.
    switch (bookTemplate) {
    case BookTemplate::linen:
        return "Lino";
    case BookTemplate::midnight:
        return "Medianoche";
    case BookTemplate::editorial:
        return "Editorial";
    case BookTemplate::instant:
        return "Instantáneas";
    }
    return "";
}

// Compares the exact bytes, so letter case and accents count. Only templates listed in
// kAllBookTemplates are found: one left out could be saved but not read again.
std::optional<BookTemplate> bookTemplateFromTitle(std::string_view text)
{
    for (const BookTemplate bookTemplate : kAllBookTemplates) {
        if (title(bookTemplate) == text) {
            return bookTemplate;
        }
    }
    return std::nullopt;
}

void encode(JsonWriter& out, const ImageRegion& value)
{
    out.startObject();
    out.member("height", value.height);
    out.member("id", value.id);
    out.member("width", value.width);
    out.member("x", value.x);
    out.member("y", value.y);
    out.endObject();
}

ImageRegion decodeImageRegion(const json::Value& v)
{
    const ObjectReader r(v, "ImageRegion");
    ImageRegion region;
    region.id = r.uuid("id");
    region.x = r.number("x");
    region.y = r.number("y");
    region.width = r.number("width");
    region.height = r.number("height");
    return region;
}

namespace {

void encode(JsonWriter& out, const FaceSample& value)
{
    out.startObject();
    out.member("assetID", value.assetID);
    out.key("box");
    encode(out, value.box);
    out.member("confirmed", value.confirmed);
    // Written only for a cut face: the others keep the form they were read in.
    if (value.cut) {
        out.member("cut", true);
    }
    // A face without a version keeps the form it was read in.
    if (value.descriptionVersion != 0) {
        // Zero stands for no version and is written by leaving the member out, so a stored version
        // is at least 1, which is what decodeFaceSample demands.
        out.member("descriptionVersion", static_cast<std::int64_t>(value.descriptionVersion));
    }
    out.key("embedding");
    out.startArray();
    for (const float component : value.embedding) {
        // The double of a float is exact and its shortest text reads back as the same float.
        out.number(static_cast<double>(component));
    }
    out.endArray();
    out.member("groupID", value.groupID);
    out.member("id", value.id);
    out.member("revision", value.revision);
    out.endObject();
}

// Members that were always written are required; "cut" and "descriptionVersion" may be absent and
// then leave false and 0, the values the encoder omits.
FaceSample decodeFaceSample(const json::Value& v)
{
    const ObjectReader r(v, "FaceSample");
    FaceSample sample;
    sample.id = r.uuid("id");
    sample.assetID = r.uuid("assetID");
    sample.revision = r.string("revision");
    sample.box = decodeImageRegion(r.object("box"));
    for (const double component : r.numberArray("embedding")) {
        // Checked before narrowing, because converting a double beyond the range of float is
        // undefined in C++. A stored 1e39 is refused, as the largest float is about 3.4e38. The
        // isfinite test is needed too, since a NaN would pass the comparison.
        if (!std::isfinite(component) || std::fabs(component) > std::numeric_limits<float>::max()) {
            r.fail("embedding", "valor fuera del intervalo");
        }
        sample.embedding.push_back(static_cast<float>(component));
    }
    sample.groupID = r.uuid("groupID");
    sample.confirmed = r.boolean("confirmed");
    // Absent in an index made before faces kept it, and for a face the photo does not cut.
    sample.cut = r.optBoolean("cut").value_or(false);
    // Absent in an index made before faces kept it.
    if (const auto version = r.optInteger("descriptionVersion")) {
        // The upper bound keeps the cast to int exact: 2147483648 is refused where int has 32
        // bits. A stored 0 is refused as well, since the encoder never writes it.
        if (*version < 1 || *version > std::numeric_limits<int>::max()) {
            r.fail("descriptionVersion", "valor fuera del intervalo");
        }
        sample.descriptionVersion = static_cast<int>(*version);
    }
    return sample;
}

void encode(JsonWriter& out, const HealingStroke& value)
{
    out.startObject();
    out.member("id", value.id);
    out.key("points");
    out.startArray();
    for (const BrushPoint& point : value.points) {
        out.startObject();
        out.member("x", point.x);
        out.member("y", point.y);
        out.endObject();
    }
    out.endArray();
    out.member("radius", value.radius);
    out.endObject();
}

// Points are read in the order they were written. An empty list is accepted and gives a stroke
// without points.
HealingStroke decodeHealingStroke(const json::Value& v)
{
    const ObjectReader r(v, "HealingStroke");
    HealingStroke stroke;
    stroke.id = r.uuid("id");
    for (const json::Value& item : r.array("points").GetArray()) {
        const ObjectReader point(item, "BrushPoint");
        stroke.points.push_back(BrushPoint{point.number("x"), point.number("y")});
    }
    stroke.radius = r.number("radius");
    return stroke;
}

} // namespace

// Photos are the member names of "appliedNames" and "revisions", while people and samples are
// lists and keep their order.
void encode(JsonWriter& out, const FaceLibrary& value)
{
    out.startObject();
    out.key("appliedNames");
    out.startObject();
    for (const auto& [photo, names] : value.appliedNames) {
        out.member(photo, names);
    }
    out.endObject();
    out.key("people");
    out.startArray();
    for (const FacePerson& person : value.people) {
        out.startObject();
        // A person nobody was told apart from keeps the form it was read in.
        if (!person.apartFrom.empty()) {
            out.member("apartFrom", person.apartFrom);
        }
        out.member("id", person.id);
        out.member("name", person.name);
        out.endObject();
    }
    out.endArray();
    out.key("revisions");
    out.startObject();
    for (const auto& [photo, revision] : value.revisions) {
        out.member(photo, revision);
    }
    out.endObject();
    out.key("samples");
    out.startArray();
    for (const FaceSample& sample : value.samples) {
        encode(out, sample);
    }
    out.endArray();
    out.endObject();
}

// One bad sample, person or name rejects the whole index, so the caller keeps its previous value
// and never a partly read one.
FaceLibrary decodeFaceLibrary(const json::Value& v)
{
    const ObjectReader r(v, "FaceLibrary");
    FaceLibrary faces;
    for (const json::Value& item : r.array("samples").GetArray()) {
        faces.samples.push_back(decodeFaceSample(item));
    }
    for (const json::Value& item : r.array("people").GetArray()) {
        const ObjectReader person(item, "FacePerson");
        FacePerson read{person.uuid("id"), person.string("name"), {}};
        // Absent in an index made before people kept it.
        if (person.optArray("apartFrom")) {
            read.apartFrom = person.uuidArray("apartFrom");
        }
        faces.people.push_back(std::move(read));
    }
    const json::Value& revisions = r.object("revisions");
    // Assigned by key, so if a photo is repeated in the object its last revision stays.
    for (const auto& member : revisions.GetObject()) {
        faces.revisions[json::asString(member.name, "revisions")] = json::asString(member.value, "revisions");
    }
    const json::Value& applied = r.object("appliedNames");
    for (const auto& member : applied.GetObject()) {
        // GetArray may only be called on a list, so the type is tested first to turn a wrong one
        // into a decoding error that names the member.
        if (!member.value.IsArray()) {
            r.fail("appliedNames", "se esperaba una lista de nombres");
        }
        std::vector<std::string> names;
        for (const json::Value& name : member.value.GetArray()) {
            names.push_back(json::asString(name, "appliedNames"));
        }
        faces.appliedNames[json::asString(member.name, "appliedNames")] = std::move(names);
    }
    return faces;
}

// The recipe is a nested object with its own sorted members, written in place because it has no
// encoder of its own.
void encode(JsonWriter& out, const RestorationProject& value)
{
    out.startObject();
    out.member("id", value.id);
    out.member("modified", value.modified);
    out.key("recipe");
    out.startObject();
    out.member("color", value.recipe.color);
    out.member("detail", value.recipe.detail);
    out.member("noise", value.recipe.noise);
    out.key("strokes");
    out.startArray();
    for (const HealingStroke& stroke : value.recipe.strokes) {
        encode(out, stroke);
    }
    out.endArray();
    out.endObject();
    out.endObject();
}

RestorationProject decodeRestorationProject(const json::Value& v)
{
    const ObjectReader r(v, "RestorationProject");
    RestorationProject project;
    project.id = r.uuid("id");
    // A reader of its own for the nested object, so its members are looked up inside "recipe" and
    // not beside "id" and "modified".
    const ObjectReader recipe(r.object("recipe"), "RestorationRecipe");
    project.recipe.noise = recipe.number("noise");
    project.recipe.color = recipe.number("color");
    project.recipe.detail = recipe.number("detail");
    for (const json::Value& item : recipe.array("strokes").GetArray()) {
        project.recipe.strokes.push_back(decodeHealingStroke(item));
    }
    project.modified = r.date("modified");
    return project;
}

// The template is stored by its title and not by its enum value, so reordering the enum does not
// change what saved books mean.
void encode(JsonWriter& out, const PhotoBookProject& value)
{
    out.startObject();
    out.member("captions", value.captions);
    out.member("id", value.id);
    out.member("photos", value.photos);
    out.member("subtitle", value.subtitle);
    out.member("template", title(value.bookTemplate));
    out.member("title", value.title);
    out.member("updated", value.updated);
    out.endObject();
}

// Photos keep their stored order.
PhotoBookProject decodePhotoBookProject(const json::Value& v)
{
    const ObjectReader r(v, "PhotoBookProject");
    PhotoBookProject book;
    book.id = r.uuid("id");
    book.title = r.string("title");
    book.subtitle = r.string("subtitle");
    const auto bookTemplate = bookTemplateFromTitle(r.string("template"));
    // fail throws, so the dereference below is reached only with a known template. Falling back to
    // a default one instead would let the next save replace the book's stored choice.
    if (!bookTemplate) {
        r.fail("template", "plantilla desconocida");
    }
    book.bookTemplate = *bookTemplate;
    book.photos = r.uuidArray("photos");
    book.captions = r.boolean("captions");
    book.updated = r.date("updated");
    return book;
}

} // namespace ulv
