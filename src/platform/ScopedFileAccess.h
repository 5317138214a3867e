#pragma once

// Access to a set of files and folders held for the length of an operation. Linux has no sandbox
// scope to start or stop, so every entry counts as granted and nothing happens on release; the
// type keeps its shape so that plans, previews and restores hold one the same way everywhere.
//
// Immutable after construction: any thread may read it, and copies of a plan share one instance.

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace ulv {

class ScopedFileAccess
{
public:
    // Duplicates are granted once; `active()` keeps the order of first appearance.
    explicit ScopedFileAccess(const std::vector<std::filesystem::path>& entries)
    {
        std::set<std::filesystem::path> seen;
        for (const auto& entry : entries) {
            if (seen.insert(entry).second) {
                m_active.push_back(entry);
            }
        }
    }
    ScopedFileAccess(const ScopedFileAccess&) = delete;
    ScopedFileAccess& operator=(const ScopedFileAccess&) = delete;

    const std::vector<std::filesystem::path>& active() const { return m_active; }

private:
    std::vector<std::filesystem::path> m_active;
};

using SharedFileAccess = std::shared_ptr<const ScopedFileAccess>;

inline SharedFileAccess makeFileAccess(const std::vector<std::filesystem::path>& entries)
{
    return std::make_shared<const ScopedFileAccess>(entries);
}

} // namespace ulv
