/*
 * Starts a program with posix_spawn, gathers its output through pipes, then reaps it. One loop on
 * the calling thread polls the pipes and checks cancellation and the deadline; it ends when the
 * pipes are closed, not when the program exits. Only then does waitpid supply the exit status. A
 * descriptor of -1 means closed throughout, which lets each exit path close whatever remains.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ulv {

namespace {

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ProcessResult runProcess(const ProcessRequest& request)
{
    ProcessResult result;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of programs started elsewhere in the process,
    // which would otherwise hold a write end open and delay the end of output. The dup2 copies
    // made for the child don't carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 ||
        (request.captureStandardError && ::pipe2(errPipe, O_CLOEXEC) != 0)) {
        // Saved before the closes below, which may change errno.
        result.startError = errno;
        closeIfOpen(outPipe[0]);
        closeIfOpen(outPipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (request.captureStandardError) {
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a kill also reaches anything the program started.
    posix_spawnattr_setpgroup(&attributes, 0);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child; the empty mask likewise undoes signals blocked in the calling thread.
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigmask(&attributes, &noMask);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    // The pointers lead into the request's own strings, which outlive the spawn call.
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& arg : request.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its write ends, or its reads would never see the end of the output.
    closeIfOpen(outPipe[1]);
    closeIfOpen(errPipe[1]);
    if (spawnError != 0) {
        closeIfOpen(outPipe[0]);
        closeIfOpen(errPipe[0]);
        result.startError = spawnError;
        return result;
    }

    using Clock = std::chrono::steady_clock;
    // Without a limit the deadline is the clock's maximum, so the comparison below needs no
    // special case.
    const auto deadline =
        request.timeLimit.count() > 0 ? Clock::now() + request.timeLimit : Clock::time_point::max();
    bool killed = false;
    char buffer[1 << 16];
    while (outPipe[0] >= 0 || errPipe[0] >= 0) {
        if (!killed) {
            const bool cancelled = request.cancellation && request.cancellation->isCancelled();
            const bool late = Clock::now() >= deadline;
            // Kills once, then keeps reading until the pipes close, so output already written is
            // kept. Cancellation wins when both apply.
            if (cancelled || late) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                killed = true;
                result.outcome = cancelled ? ProcessOutcome::cancelled : ProcessOutcome::timedOut;
            }
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (outPipe[0] >= 0) {
            fds[count++] = {outPipe[0], POLLIN, 0};
        }
        if (errPipe[0] >= 0) {
            fds[count++] = {errPipe[0], POLLIN, 0};
        }
        // Short slices so that cancellation and the time limit are noticed promptly.
        const int ready = ::poll(fds, count, 50);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up can arrive without POLLIN; the read then returns 0 and the pipe is closed
            // below.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == outPipe[0] ? result.standardOutput : result.standardError)
                    .append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (fds[i].fd == outPipe[0]) {
                    closeIfOpen(outPipe[0]);
                } else {
                    closeIfOpen(errPipe[0]);
                }
            }
        }
    }
    closeIfOpen(outPipe[0]);
    closeIfOpen(errPipe[0]);

    int status = 0;
    // Reaps the child so that no zombie stays, retrying when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The outcome was set at the kill and must not become signalled; exitStatus stays -1.
    if (killed) {
        return result;
    }
    if (WIFEXITED(status)) {
        result.outcome = ProcessOutcome::exited;
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.outcome = ProcessOutcome::signalled;
    }
    return result;
}

ProcessRunner defaultProcessRunner()
{
    return [](const ProcessRequest& request) { return runProcess(request); };
}

} // namespace ulv
