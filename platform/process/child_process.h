#pragma once

// Starting an outside program whose standard output we read through a pipe. The program is
// started directly from an argument vector (never through a shell), so no character of an
// argument has a meaning beyond itself. It inherits the three standard streams and nothing else;
// what it writes to its standard error is kept, for the reason when it fails. It runs in a
// process group of its own, and nothing it started outlives it: when it ends (by itself or
// stopped) its group is ended while its number is still held, and so is every descendant that
// left the group (a new session, say) and fell to us once its parent was gone. Every wait on it
// (its output, its end) can wake for a cancel.
//
// Thread model: one ChildProcess is used by one thread at a time; several may run on several
// threads. What they share is process-wide and behind one lock: the programs started and not yet
// reaped, and our standing as the reaper of orphaned descendants (the kernel's child-subreaper
// flag, set while any program runs and given back as it was when the last one is reaped). A
// start and the sweep for leftovers take that lock, so a program just started elsewhere is never
// taken for a leftover. Descendants that left the group are told ours by a mark in the
// environment each program gets; one that clears its environment and leaves the group escapes.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/cancel/cancel_flag.h"
#include "platform/process/pipe_stream.h"

namespace pl::process {

enum class ProcessStatus {
    Ok,
    NotFound,         // no executable of that name in the search path
    CannotStart,      // found, but the system would not run it
    CannotOpenInput,  // the file meant as its standard input
    ExitedWithError,  // a status other than 0
    KilledBySignal,
};

[[nodiscard]] const char* toText(ProcessStatus s);

// The directories of $PATH, or the system's default when it is unset. Only absolute entries
// count: an empty or relative entry would mean the current folder, where a file dropped beside
// the user's files could run in the program's place.
[[nodiscard]] std::vector<std::filesystem::path> searchDirectories(std::string_view pathVariable);
[[nodiscard]] std::vector<std::filesystem::path> searchDirectoriesFromEnvironment();

// The first executable regular file called `name` in `directories`.
[[nodiscard]] std::optional<std::filesystem::path> findProgram(std::string_view name,
                                                               const std::vector<std::filesystem::path>& directories);

struct SpawnRequest {
    std::filesystem::path program;  // the executable's path
    std::vector<std::string> args;  // after argv[0], which is the program's file name
    int stdinFd = -1;               // given to the program as its standard input; -1: /dev/null
};

struct ExitStatus {
    ProcessStatus status = ProcessStatus::Ok;
    int code = 0;          // exit code, or the signal number
    bool stopped = false;  // it ended after we asked it to (stop()): how is then our doing
    [[nodiscard]] bool ok() const { return status == ProcessStatus::Ok; }
    [[nodiscard]] std::string text() const;
};

// How long a program asked to end may take before it is ended without asking: short, so that a
// cancel returns at once even from a program that ignores the request.
inline constexpr std::chrono::milliseconds kDefaultStopGrace{200};

class ChildProcess {
public:
    ChildProcess() = default;
    // Stops a program still running (as stop()) and reaps it: no zombie is left behind.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with its standard output on a pipe. On failure *error says why.
    [[nodiscard]] ProcessStatus start(const SpawnRequest& request, std::string* error = nullptr);

    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // The read end of the program's standard output, as a binary stream owned by this object.
    // A read that has to wait gives up (the stream's error set) once `cancel` is raised or the
    // output's deadline has passed; the first call decides the flag.
    [[nodiscard]] std::FILE* output(const pl::CancelFlag* cancel = nullptr);
    // From now on a read of the output that would wait past `until` gives up.
    void setOutputDeadline(std::chrono::steady_clock::time_point until);
    // From now on a read of the output that waits longer than `limit` with nothing coming gives up.
    void setOutputIdleLimit(std::chrono::milliseconds limit);
    // Why the last read of the output gave up, if one did.
    [[nodiscard]] ReadStop outputStop() const;

    // Closes our end of the pipe and waits for the program to end by itself.
    ExitStatus wait();
    // The same, but a program still running after `patience`, or when `cancel` is raised, is
    // stopped.
    ExitStatus wait(std::chrono::milliseconds patience, std::chrono::milliseconds grace = kDefaultStopGrace,
                    const pl::CancelFlag* cancel = nullptr);
    // Closes our end of the pipe, asks the program to end (SIGTERM), and after `grace` ends it
    // (SIGKILL); always reaps it.
    ExitStatus stop(std::chrono::milliseconds grace = kDefaultStopGrace);

    // The last line the program wrote to its standard error (trimmed, at most a few hundred
    // characters); empty when it wrote nothing.
    [[nodiscard]] std::string lastErrorLine() const;

private:
    void closeOutput();
    ExitStatus reap(int waitStatus);
    // Reaps the program if it has ended; true then.
    bool poll();
    // The program has ended but is not reaped: ends what it left and reaps it.
    ExitStatus finishEnded();
    // It was reaped by someone else: only what it left is ended.
    void forget();

    pid_t pid_ = -1;
    int outFd_ = -1;
    std::unique_ptr<PipeStream> out_;
    int errFd_ = -1;
    std::optional<ExitStatus> exit_;
    std::string tag_;  // the mark in its environment, inherited by what it starts
};

}  // namespace pl::process
