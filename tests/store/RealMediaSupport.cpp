/*
 * Makes tagged JPEGs, then reads tags and file hashes back as maps that tests can compare before
 * and after an operation.
 */
#include "RealMediaSupport.h"

#include "catalog/PhotoDateCache.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "support/MediaFixtures.h"

namespace ulv::test {

void makeTaggedJpeg(const std::filesystem::path& file, const std::vector<std::string>& assignments)
{
    makeJpeg(file, 48, 32);
    if (!assignments.empty()) {
        tagWithExiftool(file, assignments);
    }
}

std::map<std::string, std::string> readTags(const std::filesystem::path& file,
                                            const std::vector<std::string>& tags)
{
    std::vector<std::string> args = {"-j", "-G1", "-a", "-s"};
    args.insert(args.end(), tags.begin(), tags.end());
    // The "--" ends the options, so a path that starts with a dash is still taken as a file.
    args.insert(args.end(), {"--", file.string()});
    const ToolResult result = runExiftool(args);
    std::map<std::string, std::string> values;
    // A failed run marks the test as failed but does not stop it; the caller gets an empty map.
    if (result.exitCode != 0) {
        ADD_FAILURE() << result.output;
        return values;
    }
    const auto document = json::Document::parse(result.output);
    for (const auto& member : document.root()[0].GetObject()) {
        // Values that arrive as JSON numbers are left out, so a missing key does not prove the tag
        // is absent.
        if (member.value.IsString() && std::string_view(member.name.GetString()) != "SourceFile") {
            values[member.name.GetString()] = member.value.GetString();
        }
    }
    return values;
}

std::map<std::string, std::string> filesBelow(const std::vector<std::filesystem::path>& folders)
{
    std::map<std::string, std::string> files;
    for (const auto& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // is_regular_file follows links, so links need their own test.
            if (entry.is_regular_file() && !entry.is_symlink()) {
                const auto relative = std::filesystem::relative(entry.path(), folder);
                // Folders sharing a last name share keys, and the later file replaces the earlier.
                files[(folder.filename() / relative).string()] = sha256OfFile(entry.path());
            }
        }
    }
    return files;
}

PhotoStoreOptions RealMediaFixture::realOptions()
{
    PhotoStoreOptions result = testOptions();
    auto fake = std::make_shared<FakeDesktop>();
    // This pointer does not own the fake; the options' shared pointer keeps it alive.
    desktop = fake.get();
    result.desktop = fake;
    return result;
}

} // namespace ulv::test
