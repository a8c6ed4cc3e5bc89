#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // GUI tests run without a display; discovery runs the binary too, so set it before anything.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("PL_TEST_DATA", PL_SOURCE_DIR "/tests/data", 0);
    setenv("PL_BUILD_DIR", PL_BINARY_DIR, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
