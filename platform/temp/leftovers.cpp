#include "platform/temp/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "platform/file/regular_file.h"
#include "platform/temp/job_temp.h"
#include "platform/temp/write_back.h"
#include "platform/wav/wav_header.h"

namespace pl::temp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialPrefix = ".plpart-";
constexpr const char* kJournal = "partial-folders";

// The start time of a process (clock ticks since boot), which tells a reused id apart; empty
// when no process runs under the id. A zombie (killed, not yet reaped) runs no more: what it
// left is a dead process's.
std::string startTime(long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return {};
    // Field 22; the command name (field 2) may hold blanks, so count after its closing ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return {};
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
        if (i == 3 && (field == "Z" || field == "X")) return {};
        if (i == 22) return field;
    }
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

// Never destroyed: a process ended by exit() (as the display's plug-in ends it when the display
// goes away) runs static destructors while other threads still write partial files, and the
// journal must outlive them for the next start to find those files.
Journal& journal() {
    static Journal* const j = new Journal;
    return *j;
}

std::atomic<unsigned> counter{0};

}  // namespace

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      dev_(other.dev_),
      ino_(other.ino_),
      owner_(other.owner_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        dirFd_ = std::exchange(other.dirFd_, -1);
        dev_ = other.dev_;
        ino_ = other.ino_;
        owner_ = other.owner_;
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

Commit commitFor(const fs::path& target) {
    struct stat st {};
    return ::lstat(target.c_str(), &st) == 0 ? Commit::Replace : Commit::KeepOthers;
}

Result PartialFile::commit(const fs::path& target) {
    auto moved = commit(target, Commit::Replace);
    return moved ? Result{} : moved.result();
}

Result PartialFile::stillOurs() const {
    struct stat st {};
    if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Result::fail(Status::CannotWrite, path_.string() + ": " + std::strerror(errno));
    if (st.st_dev != dev_ || st.st_ino != ino_)
        return Result::fail(Status::CannotWrite, "another file was put in place of " + path_.string());
    return {};
}

Outcome<fs::path> PartialFile::commit(const fs::path& target, Commit how) {
    if (dirFd_ < 0) return Result::fail(Status::Failed, "nothing to move onto " + target.string());
    if (Result ours = stillOurs(); !ours.ok()) return ours;
    // The file from the folder it is in now; the target where the caller names it, so an output
    // whose folder went away is not written into the folder's new place.
    if (how == Commit::Replace) {
        if (::renameat(dirFd_, name_.c_str(), AT_FDCWD, target.c_str()) != 0)
            return Result::fail(Status::CannotWrite,
                                "cannot move the finished file onto " + target.string() + ": " + std::strerror(errno));
        release();
        return target;
    }
    auto moved = moveWithoutReplacing(dirFd_, name_, target, how);
    if (moved) release();
    return moved;
}

fs::path nextNumberedName(const fs::path& name) {
    const std::string stem = name.stem().string();
    const std::string ext = name.extension().string();
    std::string base = stem;
    unsigned long n = 1;
    // A number of ours already at the end counts on.
    if (const auto open = stem.rfind('('); open != std::string::npos && stem.size() > open + 2 && stem.back() == ')') {
        const std::string digits = stem.substr(open + 1, stem.size() - open - 2);
        if (digits.size() < 10 && digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0') {
            base = stem.substr(0, open);
            n = std::stoul(digits) + 1;
        }
    }
    return name.parent_path() / (base + "(" + std::to_string(n) + ")" + ext);
}

namespace {

// Whether `to` still holds the empty file `held` made to reserve it.
bool stillReserved(const fs::path& to, const struct stat& held) {
    struct stat now {};
    return ::lstat(to.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino && now.st_size == 0;
}

// Where a file system has neither no-replace renames nor hard links: the name is first taken by
// an empty file of ours (an exclusive create, which no other file can slip under), and the file
// is renamed onto that reservation only while it is still ours and empty. 0, or why not: EEXIST
// when another file holds the name.
int renameOntoReservation(int dirFd, const std::string& name, const fs::path& to, bool& moveRefused) {
    moveRefused = false;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    struct stat held {};
    const bool known = ::fstat(fd, &held) == 0;
    ::close(fd);
    // Written into or put aside meanwhile: the name is someone else's now, and stays theirs.
    if (!known || !stillReserved(to, held)) return EEXIST;
    if (::renameat(dirFd, name.c_str(), AT_FDCWD, to.c_str()) == 0) return 0;
    const int err = errno;
    moveRefused = true;
    if (stillReserved(to, held)) (void)::unlink(to.c_str());
    return err;
}

}  // namespace

Outcome<fs::path> moveWithoutReplacing(int dirFd, const std::string& name, const fs::path& target, Commit how) {
    fs::path to = target;
    for (int attempt = 0; attempt < 10000; ++attempt, to = nextNumberedName(to)) {
        if (::renameat2(dirFd, name.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        int err = errno;
        // The rename onto our own reservation was refused: another name would fare no better.
        bool moveRefused = false;
        // A file system that cannot rename without replacing: a second link can be made only
        // where no name stands, then the hidden one goes.
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
            if (::linkat(dirFd, name.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
                (void)::unlinkat(dirFd, name.c_str(), 0);
                return to;
            }
            err = errno;
            // Nor hard links (shared folders of virtual machines, 9p, many FUSE file systems).
            if (err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL) {
                err = renameOntoReservation(dirFd, name, to, moveRefused);
                if (err == 0) return to;
            }
        }
        if (err != EEXIST || moveRefused || how != Commit::NextFree) {
            const bool taken = err == EEXIST && !moveRefused;
            Result why = Result::fail(Status::CannotWrite,
                                      taken ? "another file took the name " + to.string() + " meanwhile"
                                            : "cannot move the finished file onto " + to.string() + ": " +
                                                  std::strerror(err));
            errno = err;
            return why;
        }
    }
    return Result::fail(Status::CannotWrite, "no free name beside " + target.string());
}

Result PartialFile::adoptReplacement() {
    if (dirFd_ < 0) return Result::fail(Status::Failed, "nothing to adopt at " + path_.string());
    struct stat st {};
    if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Result::fail(Status::CannotWrite, path_.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        return Result::fail(Status::CannotWrite, "another file was put in place of " + path_.string());
    // Still the one it created: known by what its descriptor showed, not by an owner, which a
    // shared or squashed folder chooses itself.
    if (st.st_dev == dev_ && st.st_ino == ino_) return {};
    // A component's file is created as ours are, so the folder gave it the same owner.
    if (st.st_dev != dev_ || st.st_uid != owner_)
        return Result::fail(Status::CannotWrite, "another file was put in place of " + path_.string());
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return {};
}

void PartialFile::discard() {
    if (dirFd_ < 0) return;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    (void)::unlinkat(dirFd_, name_.c_str(), 0);
    release();
}

Outcome<PartialFile> createPartialBeside(const fs::path& target, mode_t mode) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Result::fail(Status::CannotWrite, "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = kPartialPrefix + pid + "-" + std::to_string(++counter);
        // 0666 less the umask by default: the finished file gets the permissions of any new file.
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            struct stat st {};
            (void)::fstat(fd, &st);
            std::error_code ec;
            journal().opened(fs::absolute(folder, ec));
            PartialFile partial;
            partial.dev_ = st.st_dev;
            partial.ino_ = st.st_ino;
            partial.owner_ = st.st_uid;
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

// A marker holds two numbers.
constexpr std::size_t kMaxMarkerBytes = 64;
// A journal holds a folder name per output folder a process wrote into.
constexpr std::size_t kMaxJournalBytes = 4 << 20;

// The marker of a folder; nothing when there is none or it is not one of ours. Read only as a
// small regular file of ours, itself and not through a link: a pipe in its place must not hold
// up a program's start, and a link to some file naming a dead process must not make a folder
// look like a dead one's.
std::optional<Owner> readOwner(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return std::nullopt;
    const int fd = ::openat(dir, kOwnerMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    ::close(dir);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char buf[kMaxMarkerBytes + 1];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        st.st_size <= static_cast<off_t>(kMaxMarkerBytes))
        n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0 || static_cast<std::size_t>(n) > kMaxMarkerBytes) return std::nullopt;
    std::istringstream in(std::string(buf, static_cast<std::size_t>(n)));
    Owner owner;
    if (!(in >> owner.pid >> owner.started) || owner.pid <= 0) return std::nullopt;
    return owner;
}

// The folders a journal names (each record ends in a NUL, so any folder name fits).
std::vector<std::string> journalFolders(const fs::path& journalFile) {
    std::vector<std::string> folders;
    const auto text = file::readRegularFile(journalFile.string(), kMaxJournalBytes);
    if (!text) return folders;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start) folders.emplace_back(*text, start, end - start);
    return folders;
}

// A folder of ours in the temp folder whose owner is gone: its owner, and the start time of
// whatever runs under the owner's id now (empty: nothing).
struct DeadFolder {
    Owner owner;
    std::string running;
};
std::optional<DeadFolder> deadFolder(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::nullopt;
    // Ours by its marker, whatever its name; its owner's id now names no process, or another one.
    const auto owner = readOwner(dir);
    if (!owner) return std::nullopt;
    std::string running = startTime(owner->pid);
    if (running == owner->started) return std::nullopt;
    return DeadFolder{*owner, std::move(running)};
}

bool isRecordingFolder(const fs::path& dir) {
    return dir.filename().string().rfind(std::string(kRecordingFolderPrefix) + "-", 0) == 0;
}

// The recordings in a recorder's folder: its files that hold something (a file the recorder
// made and never wrote is no recording), never through a link.
std::vector<fs::path> recordingsIn(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (it->path().filename() == kOwnerMarker) continue;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) found.push_back(it->path());
    }
    return found;
}

// Moves `file` onto `target` or the next free name, never replacing anything; across file
// systems by a copy that becomes the target only when whole. The name it has now.
Outcome<fs::path> moveFile(const fs::path& file, const fs::path& target) {
    fs::path folder = file.parent_path();
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Result::fail(Status::CannotRead, folder.string() + ": " + std::strerror(errno));
    const std::string name = file.filename().string();
    auto moved = moveWithoutReplacing(dir, name, target, Commit::NextFree);
    if (moved || errno != EXDEV) {
        ::close(dir);
        return moved;
    }
    const int in = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    auto partial = createPartialBeside(target);
    Result failed;
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        failed = Result::fail(Status::CannotRead, file.string() + ": " + std::strerror(in < 0 ? errno : EINVAL));
    else if (!partial)
        failed = partial.result();
    if (failed.ok()) {
        const int out = partial->takeFd();
        std::vector<char> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed = Result::fail(Status::CannotRead, file.string() + ": " + std::strerror(errno));
                break;
            }
            if (n == 0) break;
            ssize_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) break;
                done += w;
            }
            if (done < n) {
                failed = Result::fail(Status::CannotWrite, target.string() + ": " + std::strerror(errno));
                break;
            }
        }
        if (failed.ok() && (::fsync(out) != 0 || ::close(out) != 0))
            failed = Result::fail(Status::CannotWrite, target.string() + ": " + std::strerror(errno));
        else if (!failed.ok())
            ::close(out);
    }
    if (in >= 0) ::close(in);
    if (!failed.ok()) {
        ::close(dir);
        return failed;  // the partial copy goes with its object; the recording stays
    }
    moved = partial->commit(target, Commit::NextFree);
    if (moved) (void)::unlinkat(dir, name.c_str(), 0);
    ::close(dir);
    return moved;
}

// "Recording 2026-12-18 10-41-05.wav": when it was last written, which tells the user which it
// is. A WAV file by its content gets the ".wav" its hidden name may lack (a writer killed
// before it could give the file its name).
std::string recordingName(const fs::path& file, bool isWav) {
    struct stat st {};
    char when[32] = "";
    struct tm local {};
    if (::stat(file.c_str(), &st) == 0 && ::localtime_r(&st.st_mtime, &local))
        std::strftime(when, sizeof when, " %Y-%m-%d %H-%M-%S", &local);
    return "Recording" + std::string(when) + (isWav ? std::string(".wav") : file.extension().string());
}

// The folder `name` in home, or the next numbered name while something that is not a folder of
// ours stands there.
Outcome<fs::path> ownFolder(const fs::path& home, const std::string& name) {
    std::error_code ec;
    fs::create_directories(home, ec);
    fs::path folder = home / name;
    for (int attempt = 0; attempt < 100; ++attempt, folder = nextNumberedName(folder)) {
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return Result::fail(Status::CannotWrite, folder.string() + ": " + std::strerror(errno));
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return folder;
    }
    return Result::fail(Status::CannotWrite, "no free folder name in " + home.string());
}

}  // namespace

KeptRecordings keepRecordings(const fs::path& tempRoot, const fs::path& home, const std::string& name) {
    KeptRecordings kept;
    kept.wanted = home / name;
    std::error_code ec;
    for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (!isRecordingFolder(dir) || !deadFolder(dir)) continue;
        for (const fs::path& file : recordingsIn(dir)) {
            if (kept.folder.empty()) {
                auto folder = ownFolder(home, name);
                if (!folder) {
                    kept.why = folder.text();
                    kept.stayed.push_back(file);
                    continue;
                }
                kept.folder = *folder;
            }
            // Named before its sizes are put right, which would make it look written now.
            const bool isWav = wav::readInfo(file.string()).ok();
            const std::string named = recordingName(file, isWav);
            // A recorder that was killed left sizes that declare less than the file holds.
            if (isWav) (void)wav::settleSizes(file.string());
            auto moved = moveFile(file, kept.folder / named);
            if (moved) {
                kept.files.push_back(*moved);
            } else {
                if (kept.why.empty()) kept.why = moved.text();
                kept.stayed.push_back(file);
            }
        }
    }
    return kept;
}

KeptRecordings keepRecordings(const fs::path& home, const std::string& name) {
    return keepRecordings(systemTemp(), home, name);
}

std::vector<fs::path> removeLeftovers(const fs::path& tempRoot, std::vector<UnfinishedWriteBack>* unfinished) {
    std::vector<fs::path> removed;
    // A user's file a dead process was writing back into is finished before its copy could go.
    std::set<fs::path> keep;
    auto left = finishWriteBacks(tempRoot, [](const fs::path& dir) { return deadFolder(dir).has_value(); }, keep);
    if (unfinished) *unfinished = std::move(left);
    std::error_code ec;
    for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        std::error_code ae;
        if (keep.count(dir) || keep.count(fs::absolute(dir, ae))) continue;
        const auto dead = deadFolder(dir);
        if (!dead) continue;
        const Owner* owner = &dead->owner;
        const std::string& running = dead->running;
        // A recording is the user's: it waits for keepRecordings, never deleted here.
        if (isRecordingFolder(dir) && !recordingsIn(dir).empty()) continue;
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
                    if (keep.count(f->path())) continue;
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

std::vector<fs::path> removeLeftovers(std::vector<UnfinishedWriteBack>* unfinished) {
    return removeLeftovers(systemTemp(), unfinished);
}

}  // namespace pl::temp
