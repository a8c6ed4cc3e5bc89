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
#include <set>
#include <sstream>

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
    if (close == std::string::npos) return {};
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
            if (noted_.insert(folder).second) std::ofstream(file_, std::ios::app) << folder.string() << '\n';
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

Outcome<PartialFile> createPartialBeside(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate = folder / (kPartialPrefix + pid + "-" + std::to_string(++counter));
        // 0666 less the umask: the finished file gets the permissions of any new file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::error_code ec;
            journal().opened(fs::absolute(folder, ec));
            return PartialFile{fd, candidate};
        }
        if (errno != EEXIST) {
            return Result::fail(Status::CannotWrite,
                                "cannot create a file in " + folder.string() + ": " + std::strerror(errno));
        }
    }
    return Result::fail(Status::CannotWrite, "cannot find a free temporary name in " + folder.string());
}

void releasePartial() { journal().closed(); }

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

bool ownerAlive(const fs::path& folder) {
    std::ifstream f(folder / kOwnerMarker);
    long pid = 0;
    std::string started;
    if (!(f >> pid >> started) || pid <= 0) return true;  // no readable marker: not ours to judge
    return startTime(pid) == started;
}

std::vector<fs::path> removeLeftovers(const fs::path& tempRoot) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (dir.filename().string().rfind("pellandry", 0) != 0) continue;
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (!fs::exists(dir / kOwnerMarker) || ownerAlive(dir)) continue;
        long pid = 0;
        std::ifstream(dir / kOwnerMarker) >> pid;
        // The partial files the dead process noted, recognised by its id in their names.
        std::vector<std::string> folders;
        std::error_code je;
        for (fs::directory_iterator j(dir, je), jend; !je && j != jend; j.increment(je))
            if (j->path().filename().string().rfind(kJournal, 0) == 0) {
                std::ifstream journalFile(j->path());
                for (std::string line; std::getline(journalFile, line);) folders.push_back(line);
            }
        for (const std::string& folder : folders) {
            std::error_code e;
            for (fs::directory_iterator f(folder, e), fend; !e && f != fend; f.increment(e)) {
                long owner = 0;
                if (!isPartialName(f->path().filename().string(), &owner) || owner != pid) continue;
                if (!f->is_regular_file(e)) continue;
                if (fs::remove(f->path(), e)) removed.push_back(f->path());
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
