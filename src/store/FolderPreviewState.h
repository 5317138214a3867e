#pragma once

// The state of the inbox folder scan as the store publishes it, with its one-line description for
// the inbox screen. A plain value; any thread.

#include <cstdint>
#include <string>

namespace ulv {

class FolderPreviewState
{
public:
    enum class Kind
    {
        idle,      // no inbox folder is being read
        loading,   // processed, total (0 until known), found
        ready,     // total, found, unreadable, withoutPreview, nonUtf8Files, nonUtf8Folders
        cancelled, // found: the assets delivered before the stop stay with the store
        failed,    // message
    };

    FolderPreviewState() = default;
    static FolderPreviewState idle() { return {}; }
    static FolderPreviewState loading(std::int64_t processed, std::int64_t total, std::int64_t found);
    // `nonUtf8Files` and `nonUtf8Folders`: media files and folders left out of `total` because their
    // names are not valid UTF-8.
    static FolderPreviewState ready(std::int64_t total, std::int64_t found, std::int64_t unreadable,
                                    std::int64_t withoutPreview, std::int64_t nonUtf8Files = 0,
                                    std::int64_t nonUtf8Folders = 0);
    static FolderPreviewState cancelled(std::int64_t found);
    static FolderPreviewState failed(std::string message);

    Kind kind() const { return m_kind; }
    std::int64_t processed() const { return m_processed; }
    std::int64_t total() const { return m_total; }
    std::int64_t found() const { return m_found; }
    std::int64_t unreadable() const { return m_unreadable; }
    std::int64_t withoutPreview() const { return m_withoutPreview; }
    std::int64_t nonUtf8Files() const { return m_nonUtf8Files; }
    std::int64_t nonUtf8Folders() const { return m_nonUtf8Folders; }
    const std::string& message() const { return m_message; }

    std::string statusText() const;

    // Values that a case does not carry stay zero or empty, so member-wise equality compares exactly
    // the values of the case.
    friend bool operator==(const FolderPreviewState&, const FolderPreviewState&) = default;

private:
    Kind m_kind = Kind::idle;
    std::int64_t m_processed = 0;
    std::int64_t m_total = 0;
    std::int64_t m_found = 0;
    std::int64_t m_unreadable = 0;
    std::int64_t m_withoutPreview = 0;
    std::int64_t m_nonUtf8Files = 0;
    std::int64_t m_nonUtf8Folders = 0;
    std::string m_message;
};

} // namespace ulv
