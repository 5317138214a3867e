/*
 * Turns catalog records and enumerators into text, for display or comparison, and turns raw words
 * back into enumerators. The reverse lookups compare against rawText itself, so each raw word is
 * spelled in one place. Nothing here changes a record; each result is built from the current
 * fields.
 */
#include "catalog/CatalogRecords.h"

#include <algorithm>

namespace ulv {

std::string OriginalMetadata::captureDisplayText() const
{
    std::string text = dateSource.value_or("Sin fecha de captura");
    // Only the first candidate decides the suffix, and the checks before front() keep an absent or
    // empty list from being read. The suffix follows the fallback text too.
    if (captureCandidates && !captureCandidates->empty() && captureCandidates->front().dateOnly) {
        text += " · hora desconocida";
    }
    return text;
}

const char* rawText(AssetState state)
{
    switch (state) {
    case AssetState::available:
        return "available";
    case AssetState::missing:
        return "missing";
    case AssetState::damaged:
        return "damaged";
    case AssetState::unsupported:
        return "unsupported";
    }
    return "available";
}

const char* rawText(StoryKind kind)
{
    switch (kind) {
    case StoryKind::moment:
        return "moment";
    case StoryKind::event:
        return "event";
    case StoryKind::album:
        return "album";
    }
    return "moment";
}

std::optional<AssetState> assetStateFromRaw(std::string_view text)
{
    // Matching is exact, so "Missing" gives nullopt. A new state must join this list as well as
    // rawText, or its own word would not be recognised here.
    for (auto state :
         {AssetState::available, AssetState::missing, AssetState::damaged, AssetState::unsupported}) {
        if (text == rawText(state)) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<StoryKind> storyKindFromRaw(std::string_view text)
{
    for (auto kind : {StoryKind::moment, StoryKind::event, StoryKind::album}) {
        if (text == rawText(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string PhotoAsset::displayName() const
{
    if (!personal.title.empty()) {
        return personal.title;
    }
    const auto slash = relativePath.rfind('/');
    // "2019/05/a.jpg" gives "a.jpg"; a path without a slash is returned whole.
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

std::string Story::proposalKey() const
{
    std::vector<std::string> texts;
    texts.reserve(photos.size());
    for (const auto& photo : photos) {
        texts.push_back(photo.toString());
    }
    // Sorting makes the key independent of photo order: ids B, A and A, B both give "A:B".
    // Repeated ids stay repeated, and no photos give an empty key.
    std::sort(texts.begin(), texts.end());
    std::string key;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            key += ':';
        }
        key += texts[i];
    }
    return key;
}

std::string_view kindTitle(StoryKind kind)
{
    switch (kind) {
    case StoryKind::moment:
        return "Momento";
    case StoryKind::event:
        return "Evento";
    case StoryKind::album:
        return "Álbum";
    }
    return {};
}

std::string_view kindTitleLowercase(StoryKind kind)
{
    switch (kind) {
    case StoryKind::moment:
        return "momento";
    case StoryKind::event:
        return "evento";
    case StoryKind::album:
        return "álbum";
    }
    return {};
}

std::string_view kindSymbol(StoryKind kind)
{
    switch (kind) {
    case StoryKind::moment:
        return "square.stack.3d.up";
    case StoryKind::event:
        return "book.closed";
    case StoryKind::album:
        return "rectangle.stack";
    }
    return {};
}

} // namespace ulv
