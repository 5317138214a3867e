/*
 * Turns a Catalog into JSON text and back. Encoding walks down from the catalog through its photos
 * and stories, each encode overload writing one object and calling the overloads of the structs
 * nested in it. The decode functions mirror that walk, reading members by key through an
 * ObjectReader and reporting bad data by exception. Members are written in alphabetical order of
 * their keys, so a new field belongs at its sorted place in encode and also needs a line in the
 * matching decoder. Photos are decoded on up to four threads, stories one after another. Text is
 * parsed in place, so its buffer must outlive the decoding.
 */
#include "catalog/CatalogCoding.h"

#include "catalog/Logging.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace ulv {

using json::JsonWriter;
using json::ObjectReader;

void encode(JsonWriter& out, const ColorTransform& value)
{
    out.startObject();
    out.member("bias", value.bias);
    out.member("gain", value.gain);
    out.endObject();
}

void encode(JsonWriter& out, const Adjustments& value)
{
    out.startObject();
    // Without a colour match the key is left out altogether; decodeAdjustments then finds no
    // member and leaves the optional empty.
    if (value.colorMatch) {
        out.key("colorMatch");
        encode(out, *value.colorMatch);
    }
    out.member("contrast", value.contrast);
    out.member("cropSquare", value.cropSquare);
    out.member("exposure", value.exposure);
    out.member("highlights", value.highlights);
    out.member("noise", value.noise);
    out.member("quarterTurns", value.quarterTurns);
    out.member("saturation", value.saturation);
    out.member("shadows", value.shadows);
    out.member("sharpness", value.sharpness);
    out.member("warmth", value.warmth);
    out.endObject();
}

void encode(JsonWriter& out, const DateAssignment& value)
{
    out.startObject();
    out.member("assigned", value.assigned);
    out.member("backupBatch", value.backupBatch);
    out.member("changedAt", value.changedAt);
    out.optionalMember("previousCapture", value.previousCapture);
    out.endObject();
}

void encode(JsonWriter& out, const PersonalInfo& value)
{
    out.startObject();
    if (value.dateAssignment) {
        out.key("dateAssignment");
        encode(out, *value.dateAssignment);
    }
    // A nested struct is written as a key followed at once by its own encode call, which supplies
    // the value. Nothing may be written between the two, or the key would be paired with the wrong
    // value.
    out.key("edits");
    encode(out, value.edits);
    out.member("favorite", value.favorite);
    out.member("hidden", value.hidden);
    out.member("notes", value.notes);
    out.member("people", value.people);
    out.member("place", value.place);
    out.member("tags", value.tags);
    out.member("title", value.title);
    out.endObject();
}

void encode(JsonWriter& out, const CaptureDateCandidate& value)
{
    out.startObject();
    out.member("dateOnly", value.dateOnly);
    out.optionalMember("offset", value.offset);
    out.member("source", value.source);
    out.member("text", value.text);
    out.endObject();
}

void encode(JsonWriter& out, const OriginalMetadata& value)
{
    out.startObject();
    out.optionalMember("aperture", value.aperture);
    // An absent list and an empty one mean different things and must stay distinct: absent writes
    // no key, while an empty list writes an empty array. CaptureMetadataReader draws the same line
    // between "no usable answer" and "read, no date".
    if (value.captureCandidates) {
        out.key("captureCandidates");
        out.startArray();
        for (const auto& candidate : *value.captureCandidates) {
            encode(out, candidate);
        }
        out.endArray();
    }
    out.optionalMember("captureText", value.captureText);
    out.optionalMember("dateMetadataVerified", value.dateMetadataVerified);
    out.optionalMember("dateSource", value.dateSource);
    out.optionalMember("duration", value.duration);
    out.optionalMember("fileCreated", value.fileCreated);
    out.optionalMember("focal", value.focal);
    out.member("height", value.height);
    out.optionalMember("iso", value.iso);
    out.optionalMember("latitude", value.latitude);
    out.optionalMember("lens", value.lens);
    out.optionalMember("longitude", value.longitude);
    out.optionalMember("make", value.make);
    out.optionalMember("model", value.model);
    out.optionalMember("offset", value.offset);
    out.member("orientation", value.orientation);
    out.optionalMember("shutter", value.shutter);
    out.member("width", value.width);
    out.endObject();
}

void encode(JsonWriter& out, const PhotoAsset& value)
{
    out.startObject();
    out.member("bytes", value.bytes);
    out.optionalMember("changeStamp", value.changeStamp);
    out.member("fileIdentity", value.fileIdentity);
    out.member("id", value.id);
    out.member("kind", value.kind);
    out.optionalMember("metadataVersion", value.metadataVersion);
    out.member("modified", value.modified);
    out.key("original");
    encode(out, value.original);
    out.key("personal");
    encode(out, value.personal);
    out.member("relativePath", value.relativePath);
    out.member("sha256", value.sha256);
    // The state is stored as text, not as a number. assetStateFromRaw must accept each text
    // rawText can give, or an index saved here could not be decoded again.
    out.member("state", rawText(value.state));
    out.endObject();
}

void encode(JsonWriter& out, const Story& value)
{
    out.startObject();
    out.optionalMember("coverID", value.coverID);
    out.optionalMember("end", value.end);
    out.member("id", value.id);
    out.member("kind", rawText(value.kind));
    out.member("moments", value.moments);
    out.member("notes", value.notes);
    out.member("photos", value.photos);
    out.member("place", value.place);
    out.member("proposed", value.proposed);
    out.optionalMember("start", value.start);
    out.member("title", value.title);
    out.endObject();
}

void encode(JsonWriter& out, const Catalog& value)
{
    out.startObject();
    out.key("assets");
    out.startArray();
    for (const auto& asset : value.assets) {
        encode(out, asset);
    }
    out.endArray();
    out.member("ignoredProposals", value.ignoredProposals);
    out.member("rootPath", value.rootPath);
    out.member("schema", value.schema);
    out.key("stories");
    out.startArray();
    for (const auto& story : value.stories) {
        encode(out, story);
    }
    out.endArray();
    out.member("updated", value.updated);
    out.endObject();
}

ColorTransform decodeColorTransform(const json::Value& v)
{
    const ObjectReader r(v, "ColorTransform");
    // The values go in by position, gain before bias, although encode writes bias first. Both are
    // read the same way, so swapping them would still compile and would silently exchange the two.
    return ColorTransform{r.numberArray("gain"), r.numberArray("bias")};
}

Adjustments decodeAdjustments(const json::Value& v)
{
    const ObjectReader r(v, "Adjustments");
    Adjustments a;
    // find gives a null pointer when there is no value to read, and colorMatch then keeps its
    // empty default.
    if (const auto* match = r.find("colorMatch")) {
        a.colorMatch = decodeColorTransform(*match);
    }
    a.contrast = r.number("contrast");
    a.cropSquare = r.boolean("cropSquare");
    a.exposure = r.number("exposure");
    a.highlights = r.number("highlights");
    a.noise = r.number("noise");
    a.quarterTurns = r.integer("quarterTurns");
    a.saturation = r.number("saturation");
    a.shadows = r.number("shadows");
    a.sharpness = r.number("sharpness");
    a.warmth = r.number("warmth");
    return a;
}

DateAssignment decodeDateAssignment(const json::Value& v)
{
    const ObjectReader r(v, "DateAssignment");
    DateAssignment d;
    d.assigned = r.date("assigned");
    d.backupBatch = r.uuid("backupBatch");
    d.changedAt = r.date("changedAt");
    d.previousCapture = r.optString("previousCapture");
    return d;
}

PersonalInfo decodePersonalInfo(const json::Value& v)
{
    const ObjectReader r(v, "PersonalInfo");
    PersonalInfo p;
    if (const auto* assignment = r.find("dateAssignment")) {
        p.dateAssignment = decodeDateAssignment(*assignment);
    }
    p.edits = decodeAdjustments(r.object("edits"));
    p.favorite = r.boolean("favorite");
    p.hidden = r.boolean("hidden");
    p.notes = r.string("notes");
    p.people = r.stringArray("people");
    p.place = r.string("place");
    p.tags = r.stringArray("tags");
    p.title = r.string("title");
    return p;
}

CaptureDateCandidate decodeCaptureDateCandidate(const json::Value& v)
{
    const ObjectReader r(v, "CaptureDateCandidate");
    CaptureDateCandidate c;
    c.dateOnly = r.boolean("dateOnly");
    c.offset = r.optString("offset");
    c.source = r.string("source");
    c.text = r.string("text");
    return c;
}

OriginalMetadata decodeOriginalMetadata(const json::Value& v)
{
    const ObjectReader r(v, "OriginalMetadata");
    OriginalMetadata m;
    m.aperture = r.optNumber("aperture");
    if (const auto* list = r.optArray("captureCandidates")) {
        // Filled apart and moved in at the end, so that an array with no items still yields a
        // present, empty list and not an absent one.
        std::vector<CaptureDateCandidate> candidates;
        candidates.reserve(list->Size());
        for (const auto& item : list->GetArray()) {
            candidates.push_back(decodeCaptureDateCandidate(item));
        }
        m.captureCandidates = std::move(candidates);
    }
    m.captureText = r.optString("captureText");
    m.dateMetadataVerified = r.optBoolean("dateMetadataVerified");
    m.dateSource = r.optString("dateSource");
    m.duration = r.optNumber("duration");
    m.fileCreated = r.optDate("fileCreated");
    m.focal = r.optNumber("focal");
    m.height = r.integer("height");
    m.iso = r.optNumber("iso");
    m.latitude = r.optNumber("latitude");
    m.lens = r.optString("lens");
    m.longitude = r.optNumber("longitude");
    m.make = r.optString("make");
    m.model = r.optString("model");
    m.offset = r.optString("offset");
    m.orientation = r.integer("orientation");
    m.shutter = r.optNumber("shutter");
    m.width = r.integer("width");
    return m;
}

PhotoAsset decodePhotoAsset(const json::Value& v)
{
    const ObjectReader r(v, "PhotoAsset");
    PhotoAsset a;
    a.bytes = r.integer("bytes");
    a.changeStamp = r.optString("changeStamp");
    a.fileIdentity = r.string("fileIdentity");
    a.id = r.uuid("id");
    a.kind = r.string("kind");
    a.metadataVersion = r.optInteger("metadataVersion");
    a.modified = r.date("modified");
    a.original = decodeOriginalMetadata(r.object("original"));
    a.personal = decodePersonalInfo(r.object("personal"));
    a.relativePath = r.string("relativePath");
    a.sha256 = r.string("sha256");
    const auto state = assetStateFromRaw(r.string("state"));
    // An unknown text gives an empty optional. The dereference after this check relies on r.fail
    // leaving by exception, since reading an empty optional is undefined.
    if (!state) {
        r.fail("state", "estado desconocido");
    }
    a.state = *state;
    return a;
}

Story decodeStory(const json::Value& v)
{
    const ObjectReader r(v, "Story");
    Story s;
    s.coverID = r.optUuid("coverID");
    s.end = r.optDate("end");
    s.id = r.uuid("id");
    const auto kind = storyKindFromRaw(r.string("kind"));
    // Unlike the kind of a photo, which is kept as free text, a story's kind must be one the
    // program knows. A single unknown one ends the decoding of the whole catalog.
    if (!kind) {
        r.fail("kind", "tipo desconocido");
    }
    s.kind = *kind;
    s.moments = r.uuidArray("moments");
    s.notes = r.string("notes");
    s.photos = r.uuidArray("photos");
    s.place = r.string("place");
    s.proposed = r.boolean("proposed");
    s.start = r.optDate("start");
    s.title = r.string("title");
    return s;
}

// Decoding a large index takes as long as parsing it: its photos are decoded on several threads.
std::vector<PhotoAsset> decodePhotoAssets(const json::Value& assets, std::size_t photosPerPart)
{
    constexpr unsigned kMostThreads = 4;
    // Size and indexing are valid only on an array, so the type is checked before either is used.
    if (!assets.IsArray()) {
        throw json::JsonDecodeError("se esperaba una lista de fotos");
    }
    const std::size_t count = assets.Size();
    // hardware_concurrency may return 0 when the number is not known; the lower bound turns that
    // into one thread.
    const auto threads =
        static_cast<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads));
    // Whole parts only, at least one and at most one per thread. With photosPerPart at 256 and
    // four threads, 100 photos make 1 part, 1000 make 3 and 5000 make 4. The inner max keeps a
    // photosPerPart of 0 from dividing by zero.
    const std::size_t parts =
        std::clamp<std::size_t>(count / std::max<std::size_t>(photosPerPart, 1), 1, threads);
    // Each part decodes into its own places of the one list.
    std::vector<PhotoAsset> all(count);
    // One slot per part, so the threads record failures without a lock. An exception that escaped
    // a thread's function would end the program, hence the catch-all in decodePart.
    std::vector<std::exception_ptr> failures(parts);
    const auto decodePart = [&](std::size_t part) {
        try {
            // Multiplying before dividing makes each part end where the next begins, with no photo
            // skipped or decoded twice: 10 photos in 3 parts give 0 to 3, 3 to 6 and 6 to 10, ends
            // excluded.
            for (std::size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
                // Writing without a lock works because the list already has its full size and no
                // two parts share an index. Photos keep the order of the file whichever thread
                // finishes first.
                all[i] = decodePhotoAsset(assets[static_cast<rapidjson::SizeType>(i)]);
            }
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    {
        // The inner block matters: leaving it destroys the jthreads, which joins them. Only then
        // are the failures complete and the list ready to return.
        std::vector<std::jthread> helpers;
        helpers.reserve(parts - 1);
        for (std::size_t part = 1; part < parts; ++part) {
            // The system may refuse a new thread. The part is then decoded here, so a shortage
            // costs time but loses no photos.
            try {
                helpers.emplace_back(decodePart, part);
            } catch (const std::system_error& error) {
                qCDebug(catalogLog) << "no thread for a part of the index, decoded on this one:"
                                    << error.what();
                decodePart(part);
            }
        }
        // The calling thread takes the first part itself, so a list that makes a single part
        // starts no thread.
        decodePart(0);
    }
    // Each part stops at its first bad photo and the parts are checked in list order, so the error
    // reported for bad data is that of the earliest bad photo, as a plain loop would give.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return all;
}

Catalog decodeCatalog(const json::Value& v)
{
    const ObjectReader r(v, "Catalog");
    Catalog c;
    c.assets = decodePhotoAssets(r.array("assets"));
    c.ignoredProposals = r.stringArray("ignoredProposals");
    c.rootPath = r.string("rootPath");
    c.schema = r.integer("schema");
    // This refers to the array inside the parsed document, not to a copy, so the document must
    // stay alive while the stories are decoded.
    const auto& stories = r.array("stories");
    c.stories.reserve(stories.Size());
    for (const auto& item : stories.GetArray()) {
        c.stories.push_back(decodeStory(item));
    }
    c.updated = r.date("updated");
    return c;
}

// For 1000 assets the starting size is 4096 + 1000 * 2048 = 2052096 bytes. Stories are not counted
// in it.
std::string encodeCatalog(const Catalog& catalog, json::Layout layout)
{
    // About 1.7 KB per asset pretty-printed; reserving avoids regrowing a large buffer.
    JsonWriter out(layout, 4096 + catalog.assets.size() * 2048);
    encode(out, catalog);
    return out.take();
}

// Taken by value because parsing in place overwrites the text, and this way the damage stays in
// the function's own string. That string also outlives doc, whose strings point into it.
Catalog decodeCatalogText(std::string text)
{
    const auto doc = json::Document::parseInSitu(text);
    return decodeCatalog(doc.root());
}

// Works on the caller's buffer, which spares a copy of a large index. The contents are altered
// afterwards, even when decoding fails, so the same buffer cannot be parsed a second time.
Catalog decodeCatalogText(LargeBuffer& text)
{
    const auto doc = json::Document::parseInSitu(text);
    return decodeCatalog(doc.root());
}

} // namespace ulv
