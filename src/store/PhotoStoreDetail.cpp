/*
 * Passes a folder to the desktop for opening.
 */
#include "store/PhotoStore.h"

namespace ulv {

void PhotoStore::openFolderInFileManager(const std::filesystem::path& folder)
{
    requireOwnThread();
    // Without a desktop, the request is dropped silently.
    if (m_options.desktop) {
        m_options.desktop->openFolder(folder);
    }
}

} // namespace ulv
