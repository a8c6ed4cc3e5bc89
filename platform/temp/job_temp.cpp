/*
 * Makes a private folder, marks it with its owner, and records in created_ each file it hands out,
 * so that cleanup touches only those. Unless keep() was called, the destructor deletes these
 * files, then the marker, then the folder.
 */
#include "platform/temp/job_temp.h"
#include "platform/temp/leftovers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pl {

JobTempFolder::JobTempFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp creates the folder with mode 0700.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder in " + base.string());
    // mkdtemp has written the real name over the X's in tmpl.
    dir_ = tmpl;
    // Who made it: a later start removes it only once this process is gone.
    temp::markOwner(dir_);
}

JobTempFolder::~JobTempFolder() {
    if (kept_) return;
    removeAll();
    std::error_code ec;
    // The marker is not in created_, and the folder could not go while it is there.
    std::filesystem::remove(dir_ / temp::kOwnerMarker, ec);
    std::filesystem::remove(dir_, ec);  // only succeeds when empty: foreign files are never deleted
}

std::filesystem::path JobTempFolder::createFile(const std::string& stem, const std::string& extension) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter also rises on a taken name: if "cover-1.jpg" exists, the next try is
        // "cover-2.jpg".
        std::filesystem::path p = dir_ / (stem + "-" + std::to_string(++counter_) + extension);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            created_.insert(p);
            return p;
        }
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("cannot create a temporary file in " + dir_.string());
}

bool JobTempFolder::remove(const std::filesystem::path& file) {
    // Paths are compared as written, so pass the one createFile() returned.
    auto it = created_.find(file);
    if (it == created_.end()) return false;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    created_.erase(it);
    return !ec;
}

void JobTempFolder::removeAll() {
    for (const auto& f : created_) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
    }
    created_.clear();
}

}  // namespace pl
