// The registration tool as the install runs it, on controls whose libraries bring in codec and
// drawing libraries of the system.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace pl::com;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Registers, then unregisters, the AAC encoder and the explorer control through the tool. Each
// run ends cleanly; under the sanitizers the tool also checks at its exit that it leaked nothing
// (the test runs keep the leak check off, so it is asked for here).
TEST(RegistrationTool, RegistersAndUnregistersTheControlsAndLeaksNothing) {
    pl::test::ScratchDir dir;
    const fs::path registry = dir / "registry";
    const fs::path lib = pl::test::buildDir() / "lib";
    const char* const progIds[] = {"GORSEMONTACTIVEX.GorsemontactiveXCtrl.1", "Halverin.Explorer"};
    const struct {
        const char* option;
        bool registered;
    } runs[] = {{"", true}, {"-u ", false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.registered ? "register" : "unregister");
        const fs::path err = dir / "stderr";
        const std::string command = "ASAN_OPTIONS=detect_leaks=1 '" + (pl::test::buildDir() / "bin" / "pl-regsvr").string() +
                                    "' " + run.option + "--registry '" + registry.string() + "' '" +
                                    (lib / "libGorsemont.so").string() + "' '" + (lib / "libHalverin.so").string() +
                                    "' > /dev/null 2> '" + err.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << slurp(err);
        setRegistryPath(registry);
        for (const char* progId : progIds) {
            Guid clsid;
            EXPECT_EQ(classFromProgId(progId, &clsid) == kOk, run.registered) << progId;
        }
        setRegistryPath({});
    }
}

}  // namespace
