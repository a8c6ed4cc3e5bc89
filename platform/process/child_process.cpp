#include "platform/process/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pl::process {

namespace fs = std::filesystem;

const char* toText(ProcessStatus s) {
    switch (s) {
    case ProcessStatus::Ok: return "ok";
    case ProcessStatus::NotFound: return "not found in PATH";
    case ProcessStatus::CannotStart: return "cannot be started";
    case ProcessStatus::CannotOpenInput: return "its input cannot be opened";
    case ProcessStatus::ExitedWithError: return "exited with an error";
    case ProcessStatus::KilledBySignal: return "was ended by a signal";
    }
    return "unknown process status";
}

std::string ExitStatus::text() const {
    switch (status) {
    case ProcessStatus::ExitedWithError: return "exited with status " + std::to_string(code);
    case ProcessStatus::KilledBySignal: {
        const char* name = sigdescr_np(code);
        return std::string("was ended by signal ") + std::to_string(code) + (name ? std::string(" (") + name + ")" : "");
    }
    default: return toText(status);
    }
}

std::vector<fs::path> searchDirectories(std::string_view pathVariable) {
    std::vector<fs::path> dirs;
    size_t from = 0;
    while (from <= pathVariable.size()) {
        size_t colon = pathVariable.find(':', from);
        if (colon == std::string_view::npos) colon = pathVariable.size();
        const std::string_view entry = pathVariable.substr(from, colon - from);
        if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
        from = colon + 1;
    }
    return dirs;
}

std::vector<fs::path> searchDirectoriesFromEnvironment() {
    if (const char* path = std::getenv("PATH")) return searchDirectories(path);
    // What the C library's own default would be, less any current-folder entry.
    return searchDirectories("/usr/local/bin:/usr/bin:/bin");
}

std::optional<fs::path> findProgram(std::string_view name, const std::vector<fs::path>& directories) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
    for (const fs::path& dir : directories) {
        const fs::path candidate = dir / name;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

namespace {

// The spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool haveActions = false, haveAttr = false;
    ~SpawnSetup() {
        if (haveActions) posix_spawn_file_actions_destroy(&actions);
        if (haveAttr) posix_spawnattr_destroy(&attr);
    }
};

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

constexpr std::string_view kTagVariable = "PL_CHILD_TAG=";

// The programs started and not yet reaped, and the child-subreaper flag held for them (see the
// header's thread model). Never destroyed: a ChildProcess may outlive static destruction.
struct Registry {
    std::mutex mutex;
    std::set<pid_t> leaders;
    bool wasSubreaper = false;  // the host's own setting, given back when the last one is reaped
    unsigned long serial = 0;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// With the lock held: the first program makes orphans of its descendants ours.
void holdSubreaper(Registry& r) {
    if (!r.leaders.empty()) return;
    int was = 0;
    r.wasSubreaper = ::prctl(PR_GET_CHILD_SUBREAPER, &was) == 0 && was != 0;
    if (!r.wasSubreaper) (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void releaseSubreaper(Registry& r) {
    if (r.leaders.empty() && !r.wasSubreaper) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Reads a small /proc file; empty when it is gone or unreadable.
std::string readProcFile(const std::string& path, size_t limit) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; text.size() < limit && (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return text;
}

struct ProcEntry {
    pid_t pid = 0, parent = 0, group = 0;
};

// Every process with its parent and group.
std::vector<ProcEntry> processes() {
    std::vector<ProcEntry> list;
    DIR* dir = ::opendir("/proc");
    if (!dir) return list;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        // The command name may hold blanks and brackets: the fields count from the last ')'.
        const std::string stat = readProcFile("/proc/" + std::string(e->d_name) + "/stat", 1024);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0, group = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) continue;
        list.push_back({pid_t(pid), pid_t(parent), pid_t(group)});
    }
    ::closedir(dir);
    return list;
}

bool carriesTag(pid_t pid, const std::string& mark) {
    const std::string env = readProcFile("/proc/" + std::to_string(pid) + "/environ", 1 << 20);
    for (size_t at = env.find(mark); at != std::string::npos; at = env.find(mark, at + 1))
        if ((at == 0 || env[at - 1] == '\0') && (at + mark.size() == env.size() || env[at + mark.size()] == '\0'))
            return true;
    return false;
}

// With the lock held, after the program `leader` has ended (unreaped, so its number still names
// its group, or already reaped elsewhere when `groupHeld` is false): ends what it left. Its group
// is killed; every orphan that fell to us and is of the group or carries its mark is killed and
// reaped, round after round, since killing one hands its own children to us.
void endLeftovers(Registry& r, pid_t leader, bool groupHeld, const std::string& tag) {
    if (groupHeld) ::kill(-leader, SIGKILL);
    const pid_t self = ::getpid();
    const std::string mark = std::string(kTagVariable) + tag;
    std::set<pid_t> victims;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        bool left = false;
        for (const ProcEntry& p : processes()) {
            if (p.pid == leader || p.pid == self) continue;
            const bool member = groupHeld && p.group == leader;
            if (p.parent != self) {
                // Dies with its group; its parent, dying too, hands it to us.
                left = left || member;
                continue;
            }
            if (!member && !victims.count(p.pid) && (r.leaders.count(p.pid) || !carriesTag(p.pid, mark))) continue;
            // Our child until we reap it, so its number cannot have been given to another. Once
            // reaped, its children are ours: another round looks for them.
            ::kill(p.pid, SIGKILL);
            victims.insert(p.pid);
            int ws = 0;
            if (::waitpid(p.pid, &ws, WNOHANG) == p.pid) victims.erase(p.pid);  // its number is free again
            left = true;
        }
        if (!left || std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) (void)stop();
    closeOutput();
    closeFd(errFd_);
}

void ChildProcess::closeOutput() {
    if (out_) {
        out_.reset();  // closes outFd_
        outFd_ = -1;
    }
    closeFd(outFd_);
}

ProcessStatus ChildProcess::start(const SpawnRequest& request, std::string* error) {
    auto fail = [&](ProcessStatus s, const std::string& why) {
        if (error) *error = why;
        return s;
    };
    if (pid_ > 0 || outFd_ >= 0) return fail(ProcessStatus::CannotStart, "a program is already running");
    exit_.reset();
    closeFd(errFd_);

    // Every descriptor we make is close-on-exec; the child gets copies only on 0, 1 and 2.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(ProcessStatus::CannotStart, std::strerror(errno));
    int readEnd = pipeFds[0], writeEnd = pipeFds[1];
    // Standard error goes to memory, not a pipe: a chatty program can never block on it while we
    // read only its output.
    errFd_ = ::memfd_create("child-stderr", MFD_CLOEXEC);
    int nullFd = -1;
    if (request.stdinFd < 0) nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto cleanup = [&] {
        closeFd(readEnd);
        closeFd(writeEnd);
        closeFd(nullFd);
    };
    const int inFd = request.stdinFd >= 0 ? request.stdinFd : nullFd;
    if (inFd < 0) {
        cleanup();
        return fail(ProcessStatus::CannotStart, "no standard input for the program");
    }

    SpawnSetup setup;
    setup.haveActions = posix_spawn_file_actions_init(&setup.actions) == 0;
    setup.haveAttr = setup.haveActions && posix_spawnattr_init(&setup.attr) == 0;
    if (!setup.haveAttr) {
        cleanup();
        return fail(ProcessStatus::CannotStart, "out of memory");
    }
    posix_spawn_file_actions_adddup2(&setup.actions, inFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO);
    if (errFd_ >= 0) posix_spawn_file_actions_adddup2(&setup.actions, errFd_, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that other code opened without close-on-exec stay ours too.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
    // Signals we ignore or block (SIGPIPE, for one) are the program's defaults again: a decoder
    // whose reader has gone must end, not spin on failed writes.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    // A group of its own: stop() ends what a wrapper script started along with the script.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argStore;
    argStore.reserve(request.args.size() + 1);
    argStore.push_back(request.program.filename().string());
    argStore.insert(argStore.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Our environment with the program's mark, which what it starts inherits.
    tag_ = std::to_string(::getpid()) + "-" + std::to_string(++reg.serial);
    std::vector<std::string> envStore{std::string(kTagVariable) + tag_};
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).substr(0, kTagVariable.size()) != kTagVariable) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    holdSubreaper(reg);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    closeFd(writeEnd);
    closeFd(nullFd);
    if (rc != 0) {
        releaseSubreaper(reg);
        cleanup();
        return fail(ProcessStatus::CannotStart, std::strerror(rc));
    }
    reg.leaders.insert(pid);
    pid_ = pid;
    outFd_ = readEnd;
    return ProcessStatus::Ok;
}

std::FILE* ChildProcess::output(const pl::CancelFlag* cancel) {
    if (!out_ && outFd_ >= 0) {
        out_ = std::make_unique<PipeStream>(outFd_, cancel);
        if (!out_->get()) {  // it closed the descriptor
            out_.reset();
            outFd_ = -1;
        }
    }
    return out_ ? out_->get() : nullptr;
}

void ChildProcess::setOutputDeadline(std::chrono::steady_clock::time_point until) {
    if (out_) out_->setDeadline(until);
}

void ChildProcess::setOutputIdleLimit(std::chrono::milliseconds limit) {
    if (out_) out_->setIdleLimit(limit);
}

ReadStop ChildProcess::outputStop() const { return out_ ? out_->stopped() : ReadStop::None; }

ExitStatus ChildProcess::reap(int waitStatus) {
    ExitStatus s;
    if (WIFEXITED(waitStatus)) {
        s.code = WEXITSTATUS(waitStatus);
        s.status = s.code == 0 ? ProcessStatus::Ok : ProcessStatus::ExitedWithError;
    } else if (WIFSIGNALED(waitStatus)) {
        s.code = WTERMSIG(waitStatus);
        s.status = ProcessStatus::KilledBySignal;
    }
    pid_ = -1;
    exit_ = s;
    return s;
}

ExitStatus ChildProcess::finishEnded() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    endLeftovers(reg, pid_, true, tag_);
    int ws = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &ws, 0);
    } while (r < 0 && errno == EINTR);
    reg.leaders.erase(pid_);
    releaseSubreaper(reg);
    if (r != pid_) {
        pid_ = -1;
        exit_ = ExitStatus{};
        return *exit_;
    }
    return reap(ws);
}

void ChildProcess::forget() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Its number may be anyone's now: only the orphans carrying its mark are ended.
    endLeftovers(reg, pid_, false, tag_);
    reg.leaders.erase(pid_);
    releaseSubreaper(reg);
    pid_ = -1;
    exit_ = ExitStatus{};
}

ExitStatus ChildProcess::wait() {
    closeOutput();
    if (pid_ <= 0) return exit_.value_or(ExitStatus{});
    // Seen ended but left unreaped, so that its group can still be ended by its number.
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {  // someone else reaped it (a SIGCHLD handler set to ignore)
        forget();
        return *exit_;
    }
    return finishEnded();
}

bool ChildProcess::poll() {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        forget();
        return true;
    }
    if (info.si_pid != pid_) return false;
    (void)finishEnded();
    return true;
}

namespace {
// Polls until `done` or the time is up.
template <typename F>
bool pollFor(std::chrono::milliseconds span, F done) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
}  // namespace

ExitStatus ChildProcess::wait(std::chrono::milliseconds patience, std::chrono::milliseconds grace,
                              const pl::CancelFlag* cancel) {
    closeOutput();
    bool cancelled = false;
    const bool ended = pollFor(patience, [&] {
        cancelled = cancel && cancel->load() != 0;
        return poll() || cancelled;
    });
    if (ended && !cancelled) return exit_.value_or(ExitStatus{});
    return stop(grace);
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
    // Ended before we stopped it: how it ended is its own.
    if (poll()) {
        closeOutput();
        return exit_.value_or(ExitStatus{});
    }
    closeOutput();
    ExitStatus s;
    if (poll()) {
        // Ended as its output closed (a broken pipe): our doing, not its failure.
        s = exit_.value_or(ExitStatus{});
    } else {
        // The whole group, while the program is not reaped: until then its number cannot have
        // been given to another process.
        ::kill(-pid_, SIGTERM);
        if (pollFor(grace, [this] { return poll(); })) {
            s = exit_.value_or(ExitStatus{});
        } else {
            ::kill(-pid_, SIGKILL);
            s = wait();
        }
    }
    s.stopped = true;
    exit_ = s;
    return s;
}

std::string ChildProcess::lastErrorLine() const {
    if (errFd_ < 0) return {};
    struct stat st{};
    if (::fstat(errFd_, &st) != 0 || st.st_size <= 0) return {};
    constexpr off_t kTail = 4096;
    const off_t from = std::max<off_t>(0, st.st_size - kTail);
    std::string tail(size_t(st.st_size - from), '\0');
    const ssize_t got = ::pread(errFd_, tail.data(), tail.size(), from);
    if (got <= 0) return {};
    tail.resize(size_t(got));
    // Progress shown with carriage returns and backspaces counts as line breaks.
    for (char& c : tail)
        if (c == '\r' || c == '\b') c = '\n';
    auto isSpace = [](char c) { return c == '\n' || c == ' ' || c == '\t'; };
    while (!tail.empty() && isSpace(tail.back())) tail.pop_back();
    const size_t start = tail.find_last_of('\n');
    std::string line = start == std::string::npos ? tail : tail.substr(start + 1);
    while (!line.empty() && isSpace(line.front())) line.erase(line.begin());
    constexpr size_t kMax = 300;
    if (line.size() > kMax) line = line.substr(0, kMax) + "…";
    return line;
}

}  // namespace pl::process
