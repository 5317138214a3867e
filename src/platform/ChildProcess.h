#pragma once

// Runs a program with an argument vector (never through a shell), collects its standard output,
// and kills it when its time limit passes or its cancellation token fires. Blocks the calling
// thread; any thread may call it.

#include "platform/Cancellation.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv {

struct ProcessRequest
{
    std::string program;                    // absolute path of the executable
    std::vector<std::string> args;          // arguments after the program name
    std::chrono::milliseconds timeLimit{0}; // 0: no limit
    std::optional<CancellationToken> cancellation;
    bool captureStandardError = false; // otherwise it goes to /dev/null
};

enum class ProcessOutcome
{
    exited,    // the program ran and exited (any status)
    signalled, // the program was ended by a signal it did not get from us
    timedOut,  // killed after its time limit
    cancelled, // killed because the token was cancelled
    failedToStart,
};

struct ProcessResult
{
    ProcessOutcome outcome = ProcessOutcome::failedToStart;
    int exitStatus = -1; // for exited
    int startError = 0;  // errno for failedToStart
    std::string standardOutput;
    std::string standardError;
};

ProcessResult runProcess(const ProcessRequest& request);

// Injectable runner, so tests can stand in for a program.
using ProcessRunner = std::function<ProcessResult(const ProcessRequest&)>;
ProcessRunner defaultProcessRunner();

} // namespace ulv
