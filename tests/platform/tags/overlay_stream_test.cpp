/*
 * Applies the same random edits to an OverlayStream over an untouched file and to an FdStream over
 * a writable copy, then requires both to read the same. The original bytes stay in memory, so the
 * range the view reports as changed and the file on disk can both be compared with them. A second
 * test gives the view a small limit and checks the error and the length after a refused insert.
 */
#include "platform/tags/fd_stream.h"
#include "platform/tags/overlay_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;
using pl::tags::FdStream;
using pl::tags::OverlayStream;

namespace {

// Moves the stream's position, so it is called only once a round's edits are done.
std::string all(TagLib::IOStream& s) {
    s.seek(0);
    const TagLib::ByteVector v = s.readBlock(static_cast<unsigned long>(s.length()));
    return std::string(v.data(), v.size());
}

}  // namespace

// A view of a file with changes laid over it reads as the file would after the same writes,
// inserts, removals and truncations (a copy written through the descriptor stream), leaves the
// file untouched, and names the range where it differs from the file: outside it, every byte
// is the file's own at the same offset.
TEST(OverlayStream, ReadsAsTheFileWouldAfterTheSameChanges) {
    pl::test::ScratchDir dir;
    // The fixed seed makes a failing round repeat with the same edits.
    std::mt19937 random(7);
    std::string original(200000, '\0');
    for (char& c : original) c = char(random());
    const fs::path file = dir / "file", copy = dir / "copy";
    std::ofstream(file, std::ios::binary) << original;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC), out = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        {
            OverlayStream view(in, "file", 1 << 20);
            FdStream plain(out, "copy", false);
            const int steps = 1 + int(random() % 6);
            for (int step = 0; step < steps; ++step) {
                const auto size = static_cast<unsigned long>(plain.length());
                // The position may equal the size, an edit at the very end, and the count may run
                // past it: at 199000 of 200000 bytes, a count of 4999 asks for more than is left.
                const unsigned long at = random() % (size + 1), count = random() % 5000;
                // May be empty; the letter changes with each step, so bytes from different steps
                // can be told apart.
                TagLib::ByteVector data(static_cast<unsigned>(random() % 3000), char('a' + step));
                switch (random() % 4) {
                case 0:
                    view.seek(long(at));
                    plain.seek(long(at));
                    view.writeBlock(data);
                    plain.writeBlock(data);
                    break;
                case 1:
                    view.insert(data, at, count);
                    plain.insert(data, at, count);
                    break;
                case 2:
                    view.removeBlock(at, count);
                    plain.removeBlock(at, count);
                    break;
                case 3:
                    // This can also lengthen the stream: at the end, with a count of 4999, the new
                    // length is the size plus 2499.
                    view.truncate(long(at + count / 2));
                    plain.truncate(long(at + count / 2));
                    break;
                }
            }
            ASSERT_EQ(view.error(), 0);
            ASSERT_EQ(plain.error(), 0);
            const std::string seen = all(view);
            ASSERT_TRUE(seen == all(plain));
            const auto [from, to] = view.changedRange();
            ASSERT_LE(from, to);
            ASSERT_LE(to, static_cast<long long>(seen.size()));
            // With another length the range has to run to the view's end, even where the last
            // bytes happen to match.
            if (seen.size() != original.size()) {
                EXPECT_EQ(to, static_cast<long long>(seen.size()));
            }
            EXPECT_TRUE(seen.compare(0, std::size_t(from), original, 0, std::size_t(from)) == 0);
            if (to < static_cast<long long>(seen.size())) {
                EXPECT_TRUE(seen.substr(std::size_t(to)) == original.substr(std::size_t(to)));
            }
            // After a pure append the range starts at 200000, where the original has no byte to
            // compare, hence the bound by the shorter length.
            if (from < to && from < static_cast<long long>(std::min(seen.size(), original.size()))) {
                EXPECT_NE(seen[std::size_t(from)], original[std::size_t(from)]);  // it starts where they differ
            }
        }
        ::close(in);
        ::close(out);
        std::ifstream back(file, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(back), {}) == original);
    }
}

// Changes beyond the view's limit fail with ENOMEM and change nothing more.
TEST(OverlayStream, ChangesBeyondTheLimitFail) {
    pl::test::ScratchDir dir;
    const fs::path file = dir / "file";
    std::ofstream(file, std::ios::binary) << std::string(1000, 'x');
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    OverlayStream view(in, "file", 100);
    view.insert(TagLib::ByteVector(60, 'a'), 0, 0);
    EXPECT_EQ(view.error(), 0);
    // The first 60 bytes fit in 100, but 60 more would make 120; the length stays at 1000 + 60.
    view.insert(TagLib::ByteVector(60, 'b'), 0, 0);
    EXPECT_EQ(view.error(), ENOMEM);
    EXPECT_EQ(view.length(), 1060);
    ::close(in);
}
