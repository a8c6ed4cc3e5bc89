// The reason a job hands its host for a failed write: hosts tell a full disk or folder from
// other failures by its flag and show its text, so both stay as they are.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/file/write_failure.h"

TEST(FirstFailure, AFailedWriteSaysWhetherItsDiskOrFolderIsFull) {
    const struct {
        int err;
        const char* reason;
        bool outOfSpace;
    } kCases[] = {
        {ENOSPC, "no space left to write out.wav", true},
        {EDQUOT, "no space left to write out.wav", true},
        {EIO, "cannot write out.wav", false},
    };
    for (const auto& c : kCases) {
        pl::file::FirstFailure failure;
        errno = c.err;
        failure.failedWrite("out.wav");
        EXPECT_EQ(failure.reason, c.reason) << c.err;
        EXPECT_EQ(failure.outOfSpace, c.outOfSpace) << c.err;
    }
}

TEST(FirstFailure, TheFirstReasonStays) {
    pl::file::FirstFailure failure;
    failure.fail("decoding failed after 10 samples");
    errno = ENOSPC;
    failure.failedWrite("out.wav");
    failure.fail("the decode failed");
    EXPECT_EQ(failure.reason, "decoding failed after 10 samples");
    EXPECT_FALSE(failure.outOfSpace);

    pl::file::FirstFailure full;
    errno = ENOSPC;
    full.failedWrite("out.wav");
    errno = EIO;
    full.failedWrite("the WAV header of out.wav");
    EXPECT_EQ(full.reason, "no space left to write out.wav");
    EXPECT_TRUE(full.outOfSpace);
}
