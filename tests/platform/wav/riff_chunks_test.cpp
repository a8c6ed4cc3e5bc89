#include "platform/wav/riff_chunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using pl::wav::ChunkWalker;

void put(std::vector<uint8_t>& v, const char* id, uint32_t size, size_t bodyBytes) {
    v.insert(v.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(size >> (8 * i)));
    for (size_t i = 0; i < bodyBytes; ++i) v.push_back(uint8_t('a' + i % 26));
}

// What a walk meets: "id size offset first-two-body-bytes" a chunk, then "end".
std::vector<std::string> walk(std::FILE* f) {
    std::vector<std::string> seen;
    ChunkWalker w(f, 12);
    ChunkWalker::Chunk c;
    while (w.next(c)) {
        std::string s = std::string(c.id, 4) + " " + std::to_string(c.size) + " @" + std::to_string(w.offset());
        if (c.is("fmt ")) {  // read part of a body: the walk skips the rest
            char two[2];
            s += " " + std::string(two, w.read(two, 2));
        }
        seen.push_back(s);
    }
    seen.push_back("end");
    return seen;
}

std::FILE* fileOf(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fseek(f, 12, SEEK_SET);  // past the RIFF header, where a walk starts
    return f;
}

// A pipe cannot seek: the walk must read its way over skipped bodies.
std::FILE* pipeOf(const std::vector<uint8_t>& bytes, std::thread& writer) {
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    writer = std::thread([fd = fds[1], bytes] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
    });
    std::FILE* f = ::fdopen(fds[0], "rb");
    uint8_t head[12];
    (void)std::fread(head, 1, 12, f);
    return f;
}

TEST(ChunkWalker, SkipsBodiesAndPadBytesAlikeOnFilesAndPipes) {
    std::vector<uint8_t> whole(12, 'R');
    put(whole, "JUNK", 5, 6);     // odd: one pad byte
    put(whole, "fmt ", 18, 18);   // read two bytes of it, skip the rest
    put(whole, "LIST", 70000, 70000);  // larger than any read buffer
    put(whole, "data", 3, 3);     // odd, and the pad byte is missing: the file ends
    const std::vector<std::string> expect = {"JUNK 5 @20", "fmt  18 @34 ab", "LIST 70000 @60", "data 3 @70068", "end"};

    std::FILE* f = fileOf(whole);
    EXPECT_EQ(walk(f), expect);
    std::fclose(f);

    std::thread writer;
    std::FILE* p = pipeOf(whole, writer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(walk(p), expect);
    std::fclose(p);
    writer.join();
}

TEST(ChunkWalker, ABodyCutShortEndsTheWalk) {
    for (const bool viaPipe : {false, true}) {
        SCOPED_TRACE(viaPipe ? "pipe" : "file");
        std::vector<uint8_t> cut(12, 'R');
        put(cut, "LIST", 1000, 10);  // claims more than follows
        put(cut, "data", 4, 4);      // lies inside the claimed body: never seen
        std::thread writer;
        std::FILE* f = viaPipe ? pipeOf(cut, writer) : fileOf(cut);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(walk(f), (std::vector<std::string>{"LIST 1000 @20", "end"}));
        std::fclose(f);
        if (writer.joinable()) writer.join();
    }
}

}  // namespace
