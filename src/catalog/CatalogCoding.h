#pragma once

// JSON coding of the catalog records. Encoders write keys in ascending order and leave absent
// optional fields out; decoders are strict (see platform/Json.h) and throw json::JsonDecodeError.

#include "catalog/CatalogRecords.h"
#include "platform/Json.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ulv {

void encode(json::JsonWriter& out, const ColorTransform& value);
void encode(json::JsonWriter& out, const Adjustments& value);
void encode(json::JsonWriter& out, const DateAssignment& value);
void encode(json::JsonWriter& out, const PersonalInfo& value);
void encode(json::JsonWriter& out, const CaptureDateCandidate& value);
void encode(json::JsonWriter& out, const OriginalMetadata& value);
void encode(json::JsonWriter& out, const PhotoAsset& value);
void encode(json::JsonWriter& out, const Story& value);
void encode(json::JsonWriter& out, const Catalog& value);

ColorTransform decodeColorTransform(const json::Value& v);
Adjustments decodeAdjustments(const json::Value& v);
DateAssignment decodeDateAssignment(const json::Value& v);
PersonalInfo decodePersonalInfo(const json::Value& v);
CaptureDateCandidate decodeCaptureDateCandidate(const json::Value& v);
OriginalMetadata decodeOriginalMetadata(const json::Value& v);
PhotoAsset decodePhotoAsset(const json::Value& v);
Story decodeStory(const json::Value& v);
Catalog decodeCatalog(const json::Value& v);
// A JSON array of photos, in order. Long arrays are decoded in parts of at least `photosPerPart`
// on several threads (up to four); the first photo that cannot be decoded fails the whole, as in order.
std::vector<PhotoAsset> decodePhotoAssets(const json::Value& assets, std::size_t photosPerPart = 8192);

// The whole catalog as index-file text (pretty, sorted keys) or compact text (catalog copies).
std::string encodeCatalog(const Catalog& catalog, json::Layout layout = json::Layout::pretty);
// Parses and decodes catalog text; throws json::JsonDecodeError.
Catalog decodeCatalogText(std::string text);
// The same, parsing in place: `text` is modified.
Catalog decodeCatalogText(LargeBuffer& text);
// The same for a large index: its photos are parsed and decoded in parts of about `bytesPerPart`
// on several threads, and no tree of the whole file is built. The result and the errors are those
// of decodeCatalogText: a file it cannot split, or any failure, is decoded whole. `decodedInParts`,
// when given, tells which way the result came.
Catalog decodeCatalogTextInParts(LargeBuffer& text, std::size_t bytesPerPart = std::size_t{8} << 20,
                                 bool* decodedInParts = nullptr);

} // namespace ulv
