// Compresses arbitrary bytes as a WAV file. The first byte picks the level (bits 0-1) and after
// how many progress calls to set the kill flag (bits 2-4, 0 = never). Whatever happens, the
// output folder holds the finished file on success and nothing at all otherwise.
#include "platform/ape/ape_compress.h"
#include "platform/cancel/cancel_flag.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fuzz/support/work_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fs::path& dir = pl::fuzz::workDir("pl-ape-fuzz");
    const fs::path in = dir / "in.wav";
    const fs::path outDir = dir / "out";
    fs::remove_all(outDir);
    fs::create_directory(outDir);
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    const int32_t level = 1000 * (1 + (data[0] & 3));
    const int stopAfter = (data[0] >> 2) & 7;
    pl::CancelFlag kill{0};
    int32_t percentage = 0, calls = 0;
    const auto callback = [&](int32_t p) {
        if (p < 0 || p > 100000) std::abort();
        if (stopAfter && ++calls >= stopAfter) kill = 1;
        return 0;
    };
    const auto status = pl::ape::compressFile(in.string(), (outDir / "out.ape").string(), level, &percentage, callback, &kill);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(outDir)) {
        (void)e;
        ++entries;
    }
    if (status == pl::ape::Status::Ok ? (entries != 1 || !fs::exists(outDir / "out.ape")) : entries != 0) std::abort();
    return 0;
}
