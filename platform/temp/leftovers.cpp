#include "platform/temp/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "platform/file/regular_file.h"
#include "platform/temp/job_temp.h"

namespace pl::temp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialPrefix = ".plpart-";
constexpr const char* kJournal = "partial-folders";

// The start time of a process (clock ticks since boot), which tells a reused id apart.
std::string startTime(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return {};
    // Field 22; the command name (field 2) may hold blanks, so count after its closing ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return {};
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) return field;
    return {};
}

fs::path systemTemp() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : base;
}

// This process's journal of the folders where it has partial files: a file in a private temp
// folder of its own, marked like every other. It exists only while a partial file does, so a
// crash leaves it for the next start to read and an orderly run leaves nothing.
class Journal {
public:
    void opened(const fs::path& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ != ::getpid()) {
            // A forked child: the journal it inherited is its parent's, not to be touched.
            (void)home_.release();
            noted_.clear();
            live_ = 0;
            pid_ = ::getpid();
        }
        ++live_;
        try {
            std::error_code ec;
            if (!home_ || !fs::is_directory(home_->path(), ec)) {
                home_.reset();
                noted_.clear();
                home_ = std::make_unique<JobTempFolder>("pellandry-journal");
                file_ = home_->createFile(kJournal, "");
            }
            if (noted_.insert(folder).second) std::ofstream(file_, std::ios::app) << folder.string() << '\0';
        } catch (const std::exception&) {
            // Without a journal a crash leaves the partial file for the user; the job itself
            // still removes it on every ordinary way out.
        }
    }
    void closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ != ::getpid()) return;
        if (live_ > 0 && --live_ == 0) {
            home_.reset();
            noted_.clear();
        }
    }

private:
    std::mutex mutex_;
    long pid_ = ::getpid();
    int live_ = 0;
    std::set<fs::path> noted_;
    std::unique_ptr<JobTempFolder> home_;
    fs::path file_;
};

Journal& journal() {
    static Journal j;
    return j;
}

std::atomic<unsigned> counter{0};

}  // namespace

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        dirFd_ = std::exchange(other.dirFd_, -1);
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
    }
    return *this;
}

int PartialFile::takeFd() { return std::exchange(fd_, -1); }

void PartialFile::release() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (dirFd_ >= 0) {
        ::close(std::exchange(dirFd_, -1));
        journal().closed();
    }
}

Result PartialFile::commit(const fs::path& target) {
    if (dirFd_ < 0) return Result::fail(Status::Failed, "nothing to move onto " + target.string());
    // The file from the folder it is in now; the target where the caller names it, so an output
    // whose folder went away is not written into the folder's new place.
    if (::renameat(dirFd_, name_.c_str(), AT_FDCWD, target.c_str()) != 0)
        return Result::fail(Status::CannotWrite,
                            "cannot move the finished file onto " + target.string() + ": " + std::strerror(errno));
    release();
    return {};
}

Result PartialFile::replace(const fs::path& target) {
    if (dirFd_ < 0) return Result::fail(Status::Failed, "nothing to move onto " + target.string());
    if (::renameat(dirFd_, name_.c_str(), AT_FDCWD, target.c_str()) != 0)
        return Result::fail(Status::CannotWrite, "cannot replace " + target.string() + ": " + std::strerror(errno));
    release();
    return {};
}

void PartialFile::discard() {
    if (dirFd_ < 0) return;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    (void)::unlinkat(dirFd_, name_.c_str(), 0);
    release();
}

Outcome<PartialFile> createPartialBeside(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Result::fail(Status::CannotWrite, "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = kPartialPrefix + pid + "-" + std::to_string(++counter);
        // 0666 less the umask: the finished file gets the permissions of any new file.
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::error_code ec;
            journal().opened(fs::absolute(folder, ec));
            PartialFile partial;
            partial.fd_ = fd;
            partial.dirFd_ = dirFd;
            partial.name_ = name;
            partial.path_ = folder / name;
            return partial;
        }
        if (errno != EEXIST) {
            const int err = errno;
            ::close(dirFd);
            return Result::fail(Status::CannotWrite,
                                "cannot create a file in " + folder.string() + ": " + std::strerror(err));
        }
    }
    ::close(dirFd);
    return Result::fail(Status::CannotWrite, "cannot find a free temporary name in " + folder.string());
}

bool isPartialName(const std::string& name, long* pid) {
    const std::string prefix(kPartialPrefix);
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
    if (pid) *pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    return true;
}

void markOwner(const fs::path& folder) {
    const long pid = ::getpid();
    std::ofstream(folder / kOwnerMarker) << pid << ' ' << startTime(pid) << '\n';
}

namespace {

struct Owner {
    long pid = 0;
    std::string started;
};

// The marker of a folder; nothing when there is none or it is not one of ours (read only as a
// regular file: a pipe in its place must not hold up a program's start).
std::optional<Owner> readOwner(const fs::path& folder) {
    const auto text = file::readRegularFile((folder / kOwnerMarker).string());
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    Owner owner;
    if (!(in >> owner.pid >> owner.started) || owner.pid <= 0) return std::nullopt;
    return owner;
}

// The folders a journal names (each record ends in a NUL, so any folder name fits).
std::vector<std::string> journalFolders(const fs::path& journalFile) {
    std::vector<std::string> folders;
    const auto text = file::readRegularFile(journalFile.string());
    if (!text) return folders;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start) folders.emplace_back(*text, start, end - start);
    return folders;
}

}  // namespace

std::vector<fs::path> removeLeftovers(const fs::path& tempRoot) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        // Ours by its marker, whatever its name; its owner's id now names no process, or another one.
        const auto owner = readOwner(dir);
        if (!owner) continue;
        const std::string running = startTime(owner->pid);
        if (running == owner->started) continue;
        std::vector<fs::path> journals;
        std::error_code je;
        for (fs::directory_iterator j(dir, je), jend; !je && j != jend; j.increment(je))
            if (j->path().filename().string().rfind(kJournal, 0) == 0) journals.push_back(j->path());
        // Partial files carry only the id: while another process runs under it, its files could
        // not be told from the dead one's, so the journal waits for a later start.
        if (!journals.empty() && !running.empty()) continue;
        for (const fs::path& journalFile : journals) {
            for (const std::string& folder : journalFolders(journalFile)) {
                std::error_code e;
                for (fs::directory_iterator f(folder, e), fend; !e && f != fend; f.increment(e)) {
                    long pid = 0;
                    if (!isPartialName(f->path().filename().string(), &pid) || pid != owner->pid) continue;
                    std::error_code te;
                    if (!f->is_regular_file(te) || f->is_symlink(te)) continue;
                    if (fs::remove(f->path(), te)) removed.push_back(f->path());
                }
            }
        }
        std::error_code e;
        fs::remove_all(dir, e);
        removed.push_back(dir);
    }
    return removed;
}

std::vector<fs::path> removeLeftovers() { return removeLeftovers(systemTemp()); }

}  // namespace pl::temp
