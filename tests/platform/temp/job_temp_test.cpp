/*
 * Checks what a job's temp folder leaves behind when its object goes out of scope: files it
 * created vanish with the folder, while a file it did not create is refused by remove() and, if
 * inside the folder, keeps that folder in place.
 */
#include "platform/temp/job_temp.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(JobTempFolder, PrivateFolderUniqueFilesAllRemovedAtTheEnd) {
    fs::path dir, a, b;
    {
        pl::JobTempFolder job;
        dir = job.path();
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        a = job.createFile("decoded", ".wav");
        // The same name and ending again must give a second file; this one is left for the
        // destructor to delete.
        b = job.createFile("decoded", ".wav");
        EXPECT_NE(a, b);
        EXPECT_EQ(a.parent_path(), dir);
        EXPECT_EQ(a.extension(), ".wav");
        EXPECT_TRUE(fs::exists(a));
        EXPECT_TRUE(job.remove(a));
        EXPECT_FALSE(fs::exists(a));
        EXPECT_TRUE(fs::exists(b));
    }
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(dir));
}

TEST(JobTempFolder, NeverDeletesAFileItDidNotCreate) {
    pl::test::ScratchDir scratch;
    fs::path user = scratch / "song.wav";
    std::ofstream(user) << "user data";
    fs::path foreign;
    {
        pl::JobTempFolder job;
        EXPECT_FALSE(job.remove(user));
        foreign = job.path() / "dropped-by-someone-else";
        std::ofstream(foreign) << "x";
    }
    EXPECT_TRUE(fs::exists(user));
    // The folder stays when it holds a file the job did not make.
    EXPECT_TRUE(fs::exists(foreign));
    // The job left this folder standing, so the test clears it.
    fs::remove_all(foreign.parent_path());
}
