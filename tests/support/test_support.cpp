#include "test_support.h"

#include <cstdlib>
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

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pl-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace pl::test
