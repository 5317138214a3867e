#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ulv::test {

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
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error = posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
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

int ChildProcess::wait()
{
    if (running()) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_status = status;
    }
    return m_status.value_or(0);
}

int ChildProcess::kill()
{
    if (running()) {
        ::kill(m_pid, SIGKILL);
    }
    return wait();
}

std::vector<std::string> childEnvironment(const std::string& variable, const std::filesystem::path& folder)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("GTEST_") && !text.starts_with(variable + "=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back(variable + "=" + folder.string());
    return environment;
}

} // namespace ulv::test
