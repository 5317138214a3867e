#pragma once

// This test program run again as a child process, for tests that kill a run in the middle of its work.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulv::test {

// A child process of this very program (even if its file was replaced since it started), its output
// written to a log; killed and reaped however the test ends.
class ChildProcess
{
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::filesystem::path& log);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    bool running() const { return started() && !m_status; }

    // Whether the child has ended by now, reaping it when it has.
    bool ended();
    // Waits for the child to end, at most `limit`; its wait status, or nothing when it had not ended
    // by then and was killed (a hung child fails its test instead of hanging the run). The default is
    // generous: a sanitizer build on a loaded two-core machine.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::minutes(10));
    // Sends SIGKILL and waits for the child; its wait status.
    int kill();

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    bool m_hung = false; // killed at the limit of a wait
};

// This process's environment for a child, with `variable` set to `folder` and none of the test
// runner's settings (sharding, output files), which would make the child skip its test or write over
// the parent's reports.
std::vector<std::string> childEnvironment(const std::string& variable, const std::filesystem::path& folder);

} // namespace ulv::test
