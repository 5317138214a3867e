// Showing a file in the file manager: without a session bus nobody takes the request, and the
// caller learns it (it then opens the folder instead).

#include "platform/FileManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ulv {
namespace {

TEST(FileManager, WithoutASessionBusTheRequestIsNotTaken)
{
    // Before anything in this process asked for the session bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ulv-no-bus", 1);
    EXPECT_FALSE(showInFileManager("/tmp/foto.jpg"));
}

} // namespace
} // namespace ulv
