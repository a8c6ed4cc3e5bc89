// The tag library's stream over a descriptor given offsets and lengths from damaged headers:
// lengths and offsets above 2^63, as the library passes them unsigned, are capped at what the
// file holds and never taken for negative ones, and cost no memory beyond the file's size.
#include "platform/tags/audio_tag.h"
#include "platform/tags/fd_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using pl::tags::FdStream;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs `work` in a child whose data memory may grow by no more than `bytes`; its exit status
// (91 when an allocation beyond the limit was refused, or the signal that ended it).
int inSmallMemory(std::size_t bytes, const std::function<int()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Counted from what the process already maps; a sanitizer's reservations count too.
        unsigned long long dataKb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmData:", 0) == 0) dataKb = std::stoull(line.substr(7));
        const rlim_t limit = rlim_t(dataKb) * 1024 + bytes;
        const rlimit rl{limit, limit};
        if (dataKb == 0 || setrlimit(RLIMIT_DATA, &rl) != 0) _exit(90);
        try {
            _exit(work());
        } catch (const std::exception& e) {  // an allocation refused: never back into the test
            std::fprintf(stderr, "%s\n", e.what());
            _exit(91);
        }
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr unsigned long kAbove63 = (1ul << 63) + 5;

}  // namespace

TEST(FdStream, LengthsAndOffsetsAbove2To63AreCappedAtTheFile) {
    pl::test::ScratchDir dir;
    const fs::path p = dir / "f.bin";
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    writeAll(p, bytes);

    // Reads: at several places, lengths the library may compute from a damaged size field.
    const int code = inSmallMemory(64u << 20, [&] {
        const int fd = ::open(p.c_str(), O_RDONLY);
        FdStream s(fd, p.string(), true);
        int bad = 0;
        for (long at : {0L, 990L, 1000L, 5000L}) {
            for (unsigned long length : {5ul, 2000ul, (1ul << 32) + 10, kAbove63, ULONG_MAX - 2, ULONG_MAX}) {
                s.seek(at);
                const TagLib::ByteVector got = s.readBlock(length);
                const unsigned long left = at < 1000 ? 1000ul - at : 0;
                const unsigned long expected = std::min(length, left);
                if (got.size() != expected || s.tell() != at + long(expected)) ++bad;
                if (expected && got != TagLib::ByteVector(bytes.data() + at, unsigned(expected))) ++bad;
            }
        }
        // A seek past the largest offset stays there instead of wrapping to a negative one.
        s.seek(10);
        s.seek(LONG_MAX, TagLib::IOStream::Current);
        if (s.tell() != LONG_MAX || !s.readBlock(10).isEmpty()) ++bad;
        s.seek(-5);
        if (s.tell() != 0) ++bad;
        bad += s.error() != 0;
        ::close(fd);
        return bad;
    });
    EXPECT_EQ(code, 0) << "a read asked for more than the file holds, or returned the wrong bytes";

    // Writes: a start or a count above 2^63 is the file's end, not a negative offset.
    struct Case {
        const char* name;
        std::function<void(FdStream&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"insert past the end", [](FdStream& s) { s.insert("XY", kAbove63, 0); }, bytes + "XY"},
        {"insert replacing the rest", [](FdStream& s) { s.insert("XY", 990, kAbove63); }, bytes.substr(0, 990) + "XY"},
        {"remove from past the end", [](FdStream& s) { s.removeBlock(kAbove63, 10); }, bytes},
        {"remove the rest", [](FdStream& s) { s.removeBlock(10, ULONG_MAX); }, bytes.substr(0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(p, bytes);
        const int fd = ::open(p.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        FdStream s(fd, p.string(), false);
        c.change(s);
        EXPECT_EQ(s.error(), 0);
        ::close(fd);
        EXPECT_EQ(readAll(p), c.expected);
    }
}

// Musepack SV8 files whose first block states a size too small to hold its own header: the tag
// library asks for the rest of the block as a length above 2^63. Found by the tags fuzzer: reading
// or saving the tags of such a file allocated 4 GB and took half a minute. Both now finish within
// the memory of a small file, and a save that fails leaves the file as it was.
TEST(FdStream, MusepackBlockSizeBelowItsHeaderCostsNoMemory) {
    pl::test::ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string tail(1500, '\x5f');
    const Case cases[] = {
        {"the fuzzer's file", std::string("MPCK\x03\x00\x00\x18\x00\x00\x00\x00\x5f\x00\xf3", 15)},
        {"a stream header of size 0", std::string("MPCKSH\x00", 7) + tail},
        {"a stream header of size 1", std::string("MPCKSH\x01", 7) + tail},
        {"a stream header of size 2", std::string("MPCKSH\x02", 7) + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "crafted.mpc";
        writeAll(p, c.bytes);
        for (int version : {1, 2}) {
            const int code = inSmallMemory(64u << 20, [&] {
                pl::tags::AudioTag tag;
                tag.TagVersion = version;
                const bool read = tag.ReadTag(p.string());
                tag.Title = "Title";
                const bool saved = tag.WriteTag(p.string());
                // A file that was not read is not changed; one that saved reads back.
                if (!read && saved) return 2;
                if (!saved && readAll(p) != c.bytes) return 3;
                return 0;
            });
            EXPECT_EQ(code, 0) << "tag version " << version;
        }
    }
}
