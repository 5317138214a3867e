/*
 * Runs the current executable again through posix_spawn and keeps the child's wait status once it
 * is collected. Until then running() is true for a started child; ended, wait and kill store the
 * status and afterwards leave the pid alone, since the system may give a reaped pid to another
 * process.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ulv::test {

namespace {

int reap(pid_t pid)
{
    int status = 0;
    // A handled signal can interrupt the wait while the child still runs, so EINTR means waiting
    // again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, const std::filesystem::path& log)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in order: stderr copies the already redirected stdout, so both share one
    // file offset and don't overwrite each other in the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error = posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // Keeps started() false, so no later call signals or waits for a pid that was never set.
        m_pid = -1;
    }
}

ChildProcess::~ChildProcess()
{
    if (running()) {
        kill();
    }
}

bool ChildProcess::ended()
{
    int status = 0;
    if (running() && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = status;
    }
    return !running();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    if (running()) {
        // waitpid takes no time limit, so it blocks on another thread while this one waits for at
        // most `limit`. After SIGKILL the same thread still collects the status.
        std::future<int> reaped = std::async(std::launch::async, reap, m_pid);
        if (reaped.wait_for(limit) != std::future_status::ready) {
            ::kill(m_pid, SIGKILL);
            m_hung = true;
        }
        m_status = reaped.get();
    }
    return m_hung ? std::nullopt : m_status;
}

int ChildProcess::kill()
{
    if (running()) {
        ::kill(m_pid, SIGKILL);
        m_status = reap(m_pid);
    }
    return m_status.value_or(0);
}

std::vector<std::string> childEnvironment(const std::string& variable, const std::filesystem::path& folder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The "=" limits the match to the whole name: replacing "DATA" drops "DATA=x" but keeps
        // "DATABASE=y".
        if (!text.starts_with("GTEST_") && !text.starts_with(variable + "=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back(variable + "=" + folder.string());
    return environment;
}

} // namespace ulv::test
