/*
 * Writes new content from a copy into an existing file in place, in such a way that a later
 * process can finish the job after a crash. WriteBackNote::take puts the copy and then a note
 * naming both files on the disk; writeBack or writeBackPart may change the file after that, and
 * done() drops the note. At a later start finishWriteBacks reads the notes of processes that are
 * gone and runs the same two functions again from the beginning, which works because the copy
 * itself is only read. Files are recognised by device and inode, not by path alone.
 */
#include "platform/temp/write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"
#include "platform/temp/job_temp.h"

namespace pl::temp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotePrefix = "write-back";
constexpr const char* kNoteFolderPrefix = "pellandry-writeback";
constexpr const char* kNoteMagic = "pellandry write-back 2";
// The most readNote asks readRegularFile for.
constexpr std::size_t kMaxNoteBytes = 64 * 1024;

std::mutex probeMutex;
std::function<void(long long)> probe;

// The function is copied under the lock and called outside it, so a probe may itself call
// setWriteBackProbe without deadlocking.
void callProbe(long long written) {
    std::function<void(long long)> p;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        p = probe;
    }
    if (p) p(written);
}

// Repeats short and interrupted reads, so a result below n means the end of the file was reached;
// -1 is a read error. Callers compare the result with n.
ssize_t readAt(int fd, char* into, std::size_t n, off_t at) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, into + done, n - done, at + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += std::size_t(r);
    }
    return ssize_t(done);
}

// fsync of a folder, so that a name made in it outlives a crash of the machine.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The device and inode pairs tell whether the paths still lead to the same files. With at = -1 the
// copy holds the whole new content and newSize is not used.
struct Note {
    fs::path file, copy;
    dev_t fileDev = 0, copyDev = 0;
    ino_t fileIno = 0, copyIno = 0;
    long long at = -1, newSize = -1;  // a copy of part of the new content: where it goes, the new length
};

// Each field ends in a zero byte, the one character a path cannot contain, so names with line
// breaks survive. The order must match the indexes in readNote.
std::string noteText(const Note& n) {
    std::string text;
    for (const std::string& field :
         {std::string(kNoteMagic), n.file.string(), std::to_string(n.fileDev), std::to_string(n.fileIno), n.copy.string(),
          std::to_string(n.copyDev), std::to_string(n.copyIno), std::to_string(n.at), std::to_string(n.newSize)})
        text += field + '\0';
    return text;
}

std::optional<Note> readNote(const fs::path& path) {
    const auto text = file::readRegularFile(path.string(), kMaxNoteBytes);
    if (!text) return std::nullopt;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = text->find('\0', start)) != std::string::npos; start = end + 1)
        fields.emplace_back(*text, start, end - start);
    // A field counts only with its closing zero byte. If a note ending in "5000" was cut off after
    // "50", eight fields are found and the note is refused, instead of 50 being taken as the
    // length.
    if (fields.size() != 9 || fields[0] != kNoteMagic || fields[1].empty() || fields[4].empty()) return std::nullopt;
    // stoull and stoll throw on text that is no number or is out of range; either makes the note
    // unreadable.
    try {
        Note n;
        n.file = fields[1];
        n.fileDev = dev_t(std::stoull(fields[2]));
        n.fileIno = ino_t(std::stoull(fields[3]));
        n.copy = fields[4];
        n.copyDev = dev_t(std::stoull(fields[5]));
        n.copyIno = ino_t(std::stoull(fields[6]));
        n.at = std::stoll(fields[7]);
        n.newSize = std::stoll(fields[8]);
        return n;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Finishes one noted write-back; empty, or why it could not be.
std::string finish(const Note& n) {
    // O_NOFOLLOW refuses a link in the last part of the path, and O_NONBLOCK keeps the open from
    // hanging on a pipe put there. The checks below look at the opened descriptor, so what is
    // checked is also what is read.
    const int copy = ::open(n.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (copy < 0) return n.copy.string() + ": " + std::strerror(errno);
    struct stat c {};
    if (::fstat(copy, &c) != 0 || !S_ISREG(c.st_mode) || c.st_dev != n.copyDev || c.st_ino != n.copyIno) {
        ::close(copy);
        return "another file was put in place of " + n.copy.string();
    }
    // Opened for reading too, since writeBack compares the old content with the copy.
    const int file = ::open(n.file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        const int err = errno;
        ::close(copy);
        return n.file.string() + ": " + std::strerror(err);
    }
    struct stat f {};
    std::string why;
    // A file that was replaced since the note was taken holds something else, so it is left as it
    // is and reported.
    if (::fstat(file, &f) != 0 || !S_ISREG(f.st_mode) || f.st_dev != n.fileDev || f.st_ino != n.fileIno) {
        why = n.file.string() + " is no longer the file that was being written";
    } else {
        bool changed = false;
        // A negative offset marks a copy of the whole content. A half-written file needs no
        // special handling: writeBack looks for the differences afresh, and writeBackPart writes
        // its whole range again.
        const int err = n.at < 0 ? writeBack(copy, file, &changed) : writeBackPart(copy, n.at, n.newSize, file, &changed);
        if (err != 0) why = n.file.string() + ": " + file::writeErrorText(err);
    }
    ::close(file);
    ::close(copy);
    return why;
}

}  // namespace

void setWriteBackProbe(std::function<void(long long)> p) {
    std::lock_guard<std::mutex> lock(probeMutex);
    probe = std::move(p);
}

// Returns 0 or an errno value. If it fails with *changed still false, the file's content and
// length are as they were. Only the range from the first difference on is written: with two
// 10-byte files differing at offsets 3 and 6, from becomes 3 and to becomes 7, so four bytes are
// written.
int writeBack(int copy, int file, bool* changed) {
    *changed = false;
    struct stat c {}, f {};
    if (::fstat(copy, &c) != 0 || ::fstat(file, &f) != 0) return errno;
    const off_t newSize = c.st_size, oldSize = f.st_size;
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<char> a(kBlock), b(kBlock);
    // The first byte that differs.
    const off_t common = std::min(newSize, oldSize);
    // Stays at common when the shorter file is the beginning of the longer one. Growing from 5 to
    // 8 bytes then writes only offsets 5 to 7, and shrinking writes nothing and just cuts the end
    // off.
    off_t from = common;
    for (off_t at = 0; at < common; at += off_t(kBlock)) {
        const std::size_t n = std::size_t(std::min<off_t>(off_t(kBlock), common - at));
        if (readAt(copy, a.data(), n, at) != ssize_t(n) || readAt(file, b.data(), n, at) != ssize_t(n))
            return errno != 0 ? errno : EIO;
        const auto miss = std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin());
        if (miss.first != a.begin() + std::ptrdiff_t(n)) {
            from = at + (miss.first - a.begin());
            break;
        }
    }
    // With the length unchanged, the last byte that differs ends what is written.
    off_t to = newSize;
    if (newSize == oldSize) {
        to = from;
        // Goes backwards block by block, but not below from, and stops at the first block from the
        // end that holds a difference.
        for (off_t end = newSize; end > from;) {
            const off_t at = std::max<off_t>(from, end - off_t(kBlock));
            const std::size_t n = std::size_t(end - at);
            if (readAt(copy, a.data(), n, at) != ssize_t(n) || readAt(file, b.data(), n, at) != ssize_t(n))
                return errno != 0 ? errno : EIO;
            std::size_t k = n;
            while (k > 0 && a[k - 1] == b[k - 1]) --k;
            if (k > 0) {
                to = at + off_t(k);
                break;
            }
            end = at;
        }
        if (to == from) return 0;  // nothing differs
    }
    if (newSize > oldSize) {
        // Room for the growth: the blocks the longer file needs beyond its own, and one more.
        struct statvfs vfs {};
        if (::fstatvfs(file, &vfs) == 0 && vfs.f_frsize > 0) {
            const auto blocks = [&](off_t size) { return (uint64_t(size) + vfs.f_frsize - 1) / vfs.f_frsize; };
            // Checked before any write, so that a full disk is noticed while the file is still
            // intact. With 4096-byte blocks, growing from 5000 to 13000 bytes goes from 2 blocks
            // to 4, so 3 must be free.
            if (uint64_t(vfs.f_bavail) < blocks(newSize) - blocks(oldSize) + 1) return ENOSPC;
        }
        // Held before the first byte is written, where the file system can (a quota shows here).
        if (::fallocate(file, FALLOC_FL_KEEP_SIZE, oldSize, newSize - oldSize) != 0 && file::isOutOfSpace(errno))
            return errno;
    }
    // The probe gets 0 before the first write, the running total after each block, and -1 once the
    // content and length are in place but not yet synced.
    callProbe(0);
    long long written = 0;
    for (off_t at = from; at < to;) {
        const std::size_t n = std::size_t(std::min<off_t>(off_t(kBlock), to - at));
        if (readAt(copy, a.data(), n, at) != ssize_t(n)) return errno != 0 ? errno : EIO;
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(file, a.data() + done, n - done, at + off_t(done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes counts as a full disk; retrying it could loop forever.
            if (w <= 0) return w == 0 ? ENOSPC : errno;
            *changed = true;
            done += std::size_t(w);
        }
        at += off_t(n);
        written += (long long)n;
        callProbe(written);
    }
    // The surplus is cut off only after the new content has been written.
    if (newSize < oldSize) {
        *changed = true;
        if (::ftruncate(file, newSize) != 0) return errno;
    }
    callProbe(-1);
    // Success is reported only after the sync, since finishWriteBacks deletes the copy on the
    // strength of it.
    return ::fsync(file) == 0 ? 0 : errno;
}

// Writes the part at offset at without comparing, and leaves the bytes outside that range alone
// apart from setting the length. The whole part must fit within newSize, else EINVAL comes back
// before anything is touched.
int writeBackPart(int part, long long at, long long newSize, int file, bool* changed) {
    *changed = false;
    struct stat p {}, f {};
    if (::fstat(part, &p) != 0 || ::fstat(file, &f) != 0) return errno;
    const off_t oldSize = f.st_size;
    if (at < 0 || newSize < 0 || at + p.st_size > newSize) return EINVAL;
    if (newSize > oldSize) {
        struct statvfs vfs {};
        if (::fstatvfs(file, &vfs) == 0 && vfs.f_frsize > 0) {
            const auto blocks = [&](off_t size) { return (uint64_t(size) + vfs.f_frsize - 1) / vfs.f_frsize; };
            if (uint64_t(vfs.f_bavail) < blocks(off_t(newSize)) - blocks(oldSize) + 1) return ENOSPC;
        }
        if (::fallocate(file, FALLOC_FL_KEEP_SIZE, oldSize, off_t(newSize) - oldSize) != 0 && file::isOutOfSpace(errno))
            return errno;
    }
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<char> a(kBlock);
    callProbe(0);
    long long written = 0;
    for (off_t from = 0; from < p.st_size;) {
        const std::size_t n = std::size_t(std::min<off_t>(off_t(kBlock), p.st_size - from));
        if (readAt(part, a.data(), n, from) != ssize_t(n)) return errno != 0 ? errno : EIO;
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(file, a.data() + done, n - done, off_t(at) + from + off_t(done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w == 0 ? ENOSPC : errno;
            *changed = true;
            done += std::size_t(w);
        }
        from += off_t(n);
        written += (long long)n;
        callProbe(written);
    }
    // Sets the length in both directions. With an old length of 1000, a part of 200 bytes at 900
    // and a newSize of 1500, the writes reach 1100 and this extends the file to 1500, the gap
    // reading as zeros.
    if (newSize != (long long)oldSize) {
        *changed = true;
        if (::ftruncate(file, off_t(newSize)) != 0) return errno;
    }
    callProbe(-1);
    return ::fsync(file) == 0 ? 0 : errno;
}

struct WriteBackNote::Folder {
    JobTempFolder folder{kNoteFolderPrefix};
};

WriteBackNote::WriteBackNote() = default;
WriteBackNote::~WriteBackNote() { done(); }

// Must succeed before the first byte of file is changed, or a crash would leave nothing to finish
// from. The descriptors supply the identities and stay the caller's to close; the paths are what a
// later process opens.
Result WriteBackNote::take(const fs::path& file, int fileFd, const fs::path& copy, int copyFd, long long at,
                           long long newSize) {
    done();
    struct stat f {}, c {};
    if (::fstat(fileFd, &f) != 0 || ::fstat(copyFd, &c) != 0)
        return Result::fail(Status::CannotWrite, file.string() + ": " + std::strerror(errno));
    // The copy whole on the disk before the note says it is.
    if (::fsync(copyFd) != 0) return Result::fail(Status::CannotWrite, copy.string() + ": " + file::writeErrorText(errno));
    syncFolder(copy.parent_path());
    Note n;
    std::error_code ec;
    // Made absolute because the process that reads the note may run in another working directory.
    n.file = fs::absolute(file, ec);
    n.copy = fs::absolute(copy, ec);
    n.fileDev = f.st_dev;
    n.fileIno = f.st_ino;
    n.copyDev = c.st_dev;
    n.copyIno = c.st_ino;
    n.at = at;
    n.newSize = newSize;
    const std::string text = noteText(n);
    try {
        folder_ = std::make_unique<Folder>();
        const fs::path path = folder_->folder.createFile(kNotePrefix, "");
        // The note is written through a descriptor of its own, so that it can be synced and every
        // write error seen.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error(path.string() + ": " + std::strerror(errno));
        std::size_t done = 0;
        int err = 0;
        while (done < text.size()) {
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                err = w < 0 ? errno : ENOSPC;
                break;
            }
            done += std::size_t(w);
        }
        if (err == 0 && ::fsync(fd) != 0) err = errno;
        ::close(fd);
        if (err != 0) throw std::runtime_error(folder_->folder.path().string() + ": " + file::writeErrorText(err));
        // The note's content is synced already; this makes its name in the folder last too.
        syncFolder(folder_->folder.path());
    } catch (const std::exception& e) {
        // After a failure this object holds no note, so the caller must not start the write-back.
        folder_.reset();
        return Result::fail(Status::CannotWrite, e.what());
    }
    return {};
}

void WriteBackNote::done() { folder_.reset(); }

// The folder has to be told to stay before the reset destroys the object that manages it.
void WriteBackNote::keep() {
    if (folder_) folder_->folder.keep();
    folder_.reset();
}

// Adds to keep the copies, their folders and the note folders of write-backs that could not be
// finished, so that the caller can spare them when it cleans up.
std::vector<UnfinishedWriteBack> finishWriteBacks(const fs::path& tempRoot,
                                                  const std::function<bool(const fs::path&)>& ownerGone,
                                                  std::set<fs::path>& keep) {
    std::vector<UnfinishedWriteBack> unfinished;
    std::error_code ec;
    for (fs::directory_iterator it(tempRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        if (dir.filename().string().rfind(std::string(kNoteFolderPrefix) + "-", 0) != 0 || !ownerGone(dir)) continue;
        // Collected first, because the loop below removes notes from the folder being listed.
        std::vector<fs::path> notes;
        std::error_code ne;
        for (fs::directory_iterator n(dir, ne), nend; !ne && n != nend; n.increment(ne))
            if (n->path().filename().string().rfind(kNotePrefix, 0) == 0) notes.push_back(n->path());
        bool kept = false;
        for (const fs::path& path : notes) {
            const auto note = readNote(path);
            if (!note) continue;  // not a note of ours: goes with its folder
            std::string why = finish(*note);
            if (why.empty()) {
                // The copy goes only while it is still the one noted.
                struct stat c {};
                // lstat looks at the name itself, so a link now standing there does not match and
                // is left alone.
                if (::lstat(note->copy.c_str(), &c) == 0 && c.st_dev == note->copyDev && c.st_ino == note->copyIno)
                    (void)::unlink(note->copy.c_str());
                std::error_code re;
                fs::remove(path, re);
                continue;
            }
            // The note stays beside its copy, so another start can try again.
            kept = true;
            keep.insert(note->copy);
            keep.insert(note->copy.parent_path());
            unfinished.push_back({note->file, note->copy, std::move(why)});
        }
        if (kept) {
            std::error_code ae;
            keep.insert(dir);
            // Paths in the set compare by their text, so the folder goes in both as listed and as
            // absolute.
            keep.insert(fs::absolute(dir, ae));
        }
    }
    return unfinished;
}

}  // namespace pl::temp
