/*
 * Supports the store tests with waiting helpers, fakes and builders of test data. The waiting
 * helpers keep Qt's event loop turning, so that queued work can run while a condition is polled.
 * The desktop fake records each request and then takes its answer from the front of a queue, so a
 * test fills the queues before the store asks. The gated scanner hands out a callable that shares
 * its gate and counters, which lets a test hold a scan between its start and its work.
 */
#include "StoreTestSupport.h"

#include "store/Bookmark.h"
#include "support/MediaFixtures.h"

#include "platform/AtomicFile.h"
#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QTest>

#include <sys/stat.h>

namespace ulv::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so one that already holds gives true even with a
    // timeout of zero, and it gets a last test after the final wait.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    QTest::qWait(static_cast<int>(duration.count()));
}

std::optional<std::filesystem::path> FakeDesktop::chooseFolder(const FolderRequest& request)
{
    folderRequests.push_back(request);
    // An unscripted request gets the same answer as a queued nullopt, so the store goes on instead
    // of blocking on a panel.
    if (folders.empty()) {
        return std::nullopt;
    }
    auto answer = folders.front();
    folders.pop_front();
    return answer;
}

std::optional<std::filesystem::path> FakeDesktop::chooseSaveFile(const SaveRequest& request)
{
    saveRequests.push_back(request);
    if (saveFiles.empty()) {
        return std::nullopt;
    }
    auto answer = saveFiles.front();
    saveFiles.pop_front();
    return answer;
}

void FakeDesktop::revealFile(const std::filesystem::path& file)
{
    revealed.push_back(file);
}

void FakeDesktop::openFolder(const std::filesystem::path& folder)
{
    opened.push_back(folder);
}

LibraryScanner GatedScanner::scanner()
{
    // The gate is shared and lives as long as the callable, but the counters are plain pointers
    // into this object, which therefore has to outlive its scans. `fake` is copied here: setting
    // it later does not change a scanner already handed out.
    return [gate = m_gate, started = &m_started, finished = &m_finished,
            fake = fake](const std::filesystem::path& root, const std::vector<PhotoAsset>& existing,
                         const CancellationToken& cancellation) {
        // Counted before the gate, so a test can see that a scan has begun while it is still held.
        ++*started;
        // The destructor counts a throwing scan as well as a returning one.
        struct CountedEnd
        {
            std::atomic<int>* finished;
            ~CountedEnd() { ++*finished; }
        } end{finished};
        {
            std::unique_lock lock(gate->mutex);
            // Cancellation is not looked at here: a held scan stays until open(), even when its
            // token is cancelled.
            gate->changed.wait(lock, [&] { return !gate->closed; });
        }
        if (fake) {
            return fake(root, existing);
        }
        return scanOriginals(root, existing, cancellation);
    };
}

void GatedScanner::close()
{
    std::lock_guard lock(m_gate->mutex);
    m_gate->closed = true;
}

void GatedScanner::open()
{
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->closed = false;
    }
    m_gate->changed.notify_all();
}

PhotoStoreOptions testOptions(std::vector<std::string> arguments)
{
    PhotoStoreOptions options;
    // The program name takes index 0, as in argv: {"--demo"} becomes {"ulv-fotos", "--demo"}.
    arguments.insert(arguments.begin(), "ulv-fotos");
    options.arguments = std::move(arguments);
    options.saveDelay = std::chrono::milliseconds(60);
    options.rescanInterval = std::chrono::hours(1);
    return options;
}

LibraryReference rememberLibrary(const std::filesystem::path& dataDirectory,
                                 const std::filesystem::path& folder)
{
    LibraryReference reference{Uuid::random(), makeBookmark(folder), folder.string()};
    LibraryPreferences preferences;
    preferences.libraries.push_back(reference);
    preferences.current = reference.id;
    std::filesystem::create_directories(dataDirectory);
    writeFileAtomically(dataDirectory / "libraries.json", encodeLibraryPreferences(preferences));
    return reference;
}

void writePicture(const std::filesystem::path& file, int width, int height)
{
    std::filesystem::create_directories(file.parent_path());
    makePng(file, width, height);
}

std::uint64_t inodeOf(const std::filesystem::path& file)
{
    struct stat st
    {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

PhotoAsset makeAsset(const std::string& relativePath, std::optional<std::string> captureText)
{
    PhotoAsset asset;
    asset.relativePath = relativePath;
    // The checksum is taken from the path and not from any content, so records with different
    // paths do not pass for duplicates unless a test overwrites it.
    asset.fileIdentity = "1:" + std::to_string(std::hash<std::string>{}(relativePath) % 100000);
    asset.sha256 = sha256Hex(relativePath);
    asset.kind = "JPG";
    asset.original.captureText = std::move(captureText);
    return asset;
}

} // namespace ulv::test
