// Registers or unregisters control libraries in the class registry, as the install and the
// test set-up do: pl-regsvr [-u] [--registry FILE] library.so...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"

// Options are all read before any library is touched, so -u and --registry apply to every library
// wherever they stand on the command line. Exit status is 0 when all succeed, 1 when any library
// fails and 2 for wrong usage.
int main(int argc, char** argv) {
    bool unregister = false;
    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "--registry") == 0 && i + 1 < argc) {
            // As the last argument, --registry has no file to take and falls through to the usage
            // message.
            pl::com::setRegistryPath(argv[++i]);
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: %s [-u] [--registry FILE] library.so...\n", argv[0]);
            return 2;
        } else {
            libraries.push_back(argv[i]);
        }
    }
    if (libraries.empty()) {
        std::fprintf(stderr, "usage: %s [-u] [--registry FILE] library.so...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (const auto& lib : libraries) {
        std::string error;
        const pl::com::HRESULT hr =
            unregister ? pl::com::unregisterLibrary(lib, &error) : pl::com::registerLibrary(lib, &error);
        if (pl::com::failed(hr)) {
            std::fprintf(stderr, "%s: %s\n", lib.c_str(), error.empty() ? pl::com::resultText(hr).c_str() : error.c_str());
            // A failure is remembered but does not stop the loop; the remaining libraries are
            // still handled.
            status = 1;
        } else {
            std::printf("%s %s in %s\n", lib.c_str(), unregister ? "unregistered" : "registered",
                        pl::com::registryPath().c_str());
        }
    }
    return status;
}
