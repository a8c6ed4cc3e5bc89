/*
 * Gives tests throwaway folders, sockets and mounted file systems, and reads /proc for process
 * state and write counts. The mounting types share one convention: the constructor does not throw
 * when the mount is refused but puts the reason in `why`, and the destructor unmounts only while
 * `why` is empty. FatFolder and ForcedOwnerFolder also compare device numbers from before and
 * after the helper program ran, so its exit status alone is not taken as proof of a mount.
 */
#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <cstring>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <vector>
#include <stdexcept>

namespace pl::test {

std::filesystem::path dataDir() {
    const char* d = std::getenv("PL_TEST_DATA");
    return d ? std::filesystem::path(d) : std::filesystem::path(PL_SOURCE_DIR) / "tests" / "data";
}

std::filesystem::path buildDir() {
    const char* d = std::getenv("PL_BUILD_DIR");
    return d ? std::filesystem::path(d) : std::filesystem::path(PL_BINARY_DIR);
}

bool makeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one exactly as long as sun_path is refused;
    // a cut-off name would bind somewhere else.
    if (path.string().size() >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::strcpy(addr.sun_path, path.c_str());
    // bind creates the name on disk, and closing the descriptor does not remove it. A path that
    // already exists makes bind fail.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

ScratchDir::ScratchDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "pl-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool processEndedSoon(pid_t pid) {
    // By the clock: a busy machine may take a while to end and reap it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        // No stat file, or one that can no longer be read, means the process is gone.
        if (!std::getline(stat, text)) return true;
        // The program name stands in parentheses and may itself hold a ')', so the last one
        // counts: in "12 (a) b) Z 1" the state is two characters after it.
        const size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

SmallDisk::SmallDisk(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
    std::filesystem::create_directories(at);
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, size.c_str()) != 0)
        why = std::string("cannot mount a small file system here: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open.
    if (why.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

bool SmallDisk::leave(std::size_t left) const {
    struct statvfs st {};
    if (::statvfs(at_.c_str(), &st) != 0) return false;
    // f_bavail counts blocks of f_frsize bytes. With 1048576 bytes free and `left` at 65536, the
    // filler gets 983040.
    const std::size_t free = std::size_t(st.f_bavail) * st.f_frsize;
    if (free < left) return false;
    std::ofstream(at_ / "filler", std::ios::binary) << std::string(free - left, 'f');
    return true;
}

namespace {

// Runs a program with its output thrown away; its exit status, 127 when it is not installed.
int runQuietly(const std::vector<std::string>& args) {
    // These pointers borrow from `args`, which outlives the call; execvp needs the null at the
    // end.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // -1 covers a failed fork or wait and a child ended by a signal, keeping them apart from real
    // exit statuses (0 to 255).
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

FatFolder::FatFolder(const std::filesystem::path& image, const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at);
    if (::geteuid() != 0) {
        why = "mounting a folder needs root";
        return;
    }
    // truncate would keep the contents of an image left there, so the file starts anew.
    std::filesystem::remove(image);
    int rc = runQuietly({"truncate", "-s", "8M", image.string()});
    if (rc == 0) rc = runQuietly({"mkfs.vfat", image.string()});
    if (rc != 0) {
        why = rc == 127 ? "mkfs.vfat is not installed" : "cannot make a FAT image";
        return;
    }
    struct stat before {};
    ::stat(at.c_str(), &before);
    // fusefat returns once the folder is mounted (it goes on in the background).
    rc = runQuietly({"fusefat", "-o", "rw+", image.string(), at.string()});
    struct stat after {};
    if (rc != 0 || ::stat(at.c_str(), &after) != 0 || after.st_dev == before.st_dev) {
        if (rc == 0) ::umount2(at.c_str(), MNT_DETACH);
        why = rc == 127 ? "fusefat is not installed" : "fusefat cannot mount here";
    }
}

FatFolder::~FatFolder() {
    if (why.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

ForcedOwnerFolder::ForcedOwnerFolder(const std::filesystem::path& backing, const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(backing);
    std::filesystem::create_directories(at);
    if (::geteuid() != 0) {
        why = "mounting a folder needs root";
        return;
    }
    struct stat before {};
    ::stat(at.c_str(), &before);
    // bindfs returns once the folder is mounted (it goes on in the background).
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("bindfs", "bindfs", "--force-user=nobody", "--force-group=nogroup", backing.c_str(), at.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // After a failed fork status is still 0, which reads as a normal exit with 0, so the
        // general reason is given.
        why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "bindfs is not installed" : "bindfs cannot mount here";
        return;
    }
    struct stat after {};
    // A new device number proves the mount; an owner still equal to this user shows that the
    // forced owner did not take effect.
    if (::stat(at.c_str(), &after) != 0 || after.st_dev == before.st_dev || after.st_uid == ::geteuid()) {
        ::umount2(at.c_str(), MNT_DETACH);
        why = "bindfs mounted no folder with another owner";
    }
}

ForcedOwnerFolder::~ForcedOwnerFolder() {
    if (why.empty()) ::umount2(at_.c_str(), MNT_DETACH);
}

uint64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // The file holds pairs such as "wchar: 20", read until the key matches; 0 comes back when the
    // file or key is not there.
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

}  // namespace pl::test
