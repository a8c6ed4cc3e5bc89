#pragma once

#include <cstdio>
#include <memory>

namespace pl::file {

// Closes a stdio stream when it goes out of scope. A writer that must know whether the close
// (and with it the last flush) succeeded calls std::fclose(file.release()) itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace pl::file
