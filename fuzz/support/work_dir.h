#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pl::fuzz {

// A private folder for one fuzzer process, made on first use and removed when the process ends.
inline const std::filesystem::path& workDir(const char* prefix) {
    // Plain storage: still there when exit handlers run, after function statics may be gone.
    static char path[256];
    static const std::filesystem::path dir = [prefix] {
        // The test runner's folder when there is one: it removes it however the fuzzer ends.
        const char* runner = std::getenv("PL_FUZZ_WORK");
        std::string t = std::string(runner && *runner ? runner : "/tmp") + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(t.data())) std::abort();
        std::snprintf(path, sizeof path, "%s", t.c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        });
        return std::filesystem::path(t);
    }();
    return dir;
}

}  // namespace pl::fuzz
