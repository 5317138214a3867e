/*
 * Starts a private X server and runs this same test binary again on it, limited to one test. The
 * server reports its display through a pipe, and that display goes into the child's environment.
 * The server object stays in scope until the child has finished, and its destructor then ends the
 * process. The verdict rests on both the child's exit status and its printed summary.
 */
#include "XvfbChild.h"

#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

extern char** environ;

namespace ulv::app::test {
namespace {

// An Xvfb server on the first free display, ended with this object.
class Xvfb
{
public:
    Xvfb()
    {
        int pipeEnds[2];
        // Close-on-exec keeps the pipe's own descriptors out of the server, which gets just the
        // copy made on descriptor 3.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            m_error = "no pipe for Xvfb";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes the display it took to descriptor 3 once it accepts connections.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments = {"Xvfb", "-displayfd",   "3",         "-screen",
                                              "0",    "1600x1000x24", "-nolisten", "tcp"};
        // These pointers lead into the strings of `arguments`, so that vector must stay alive and
        // unchanged until the spawn.
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // The error number is the return value here; errno is not how this call reports failure.
        const int error = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        // The server holds its own copy of the write end by now. The parent must close its own, or
        // the server's death would not show as end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        if (error != 0) {
            // After a failed spawn the pid is unspecified; -1 makes the destructor skip it.
            m_pid = -1;
            ::close(pipeEnds[0]);
            m_error = "Xvfb could not be started (scripts/install-deps.sh installs it): errno " +
                      std::to_string(error);
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The number may arrive in pieces, so reading goes on until the newline. Each poll waits
        // at most a second, which keeps the deadline checked.
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{pipeEnds[0], POLLIN, 0};
            if (::poll(&ready, 1, 1000) < 0 && errno != EINTR) {
                break;
            }
            char buffer[16];
            // A closed, empty pipe may report only POLLHUP; reading then gives 0 and ends the
            // loop. After an interrupted poll, revents is still 0 and the loop tries again.
            const ssize_t got =
                (ready.revents & (POLLIN | POLLHUP)) != 0 ? ::read(pipeEnds[0], buffer, sizeof buffer) : -1;
            if (got == 0) {
                break; // Xvfb ended without a display
            }
            if (got > 0) {
                number.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(pipeEnds[0]);
        // The server may still be running here; m_pid stays set, so the destructor ends it.
        if (number.find('\n') == std::string::npos) {
            m_error = "Xvfb took no display";
            return;
        }
        // "97\n" becomes ":97".
        m_display = ":" + number.substr(0, number.find('\n'));
    }

    ~Xvfb()
    {
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // A copy would signal and wait for the same process a second time.
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return m_display; }
    const std::string& error() const { return m_error; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};

} // namespace

XvfbChildRun runTestOnXvfb(const std::string& testName)
{
    XvfbChildRun run;
    const Xvfb server;
    if (server.display().empty()) {
        run.output = server.error();
        return run;
    }
    // Resolved here because inside the child the link would name env first.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    ProcessRequest request;
    // The child gets this environment with the display, without the test runner's own settings
    // (sharding, reports), which would make it skip its test or write over the runner's files; in
    // the program's folder, where ctest runs it (this process's folder may be gone by now).
    request.program = "/usr/bin/env";
    // env needs its options first, then the assignments, then the program with its arguments.
    request.args = {"-C",
                    program.parent_path().string(),
                    "-u",
                    "GTEST_SHARD_INDEX",
                    "-u",
                    "GTEST_TOTAL_SHARDS",
                    "-u",
                    "GTEST_OUTPUT",
                    "-u",
                    "WAYLAND_DISPLAY",
                    "DISPLAY=" + server.display(),
                    "QT_QPA_PLATFORM=xcb",
                    program.string(),
                    "--gtest_filter=" + testName,
                    "--gtest_color=no"};
    request.timeLimit = std::chrono::minutes(3);
    request.captureStandardError = true;
    const ProcessResult result = runProcess(request);
    run.output = result.standardOutput + result.standardError;
    // GoogleTest also exits with 0 when the filter matches nothing or the test skips, so the
    // summary is searched too. Colour codes would split the searched text, hence --gtest_color=no.
    run.passed = result.outcome == ProcessOutcome::exited && result.exitStatus == 0 &&
                 run.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                 run.output.find("[  SKIPPED ]") == std::string::npos;
    return run;
}

} // namespace ulv::app::test
