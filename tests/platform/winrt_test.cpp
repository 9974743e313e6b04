/*
 * Pins down the Windows-style runtime calls by their results: the sequence a seed gives, and what
 * directory and file calls return on success and failure.
 */
#include "platform/winrt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(PlatformRand, KnownSequenceFromSeedOne) {
    // The runtime's generator seeded with 1 starts 41, 18467, 6334, 26500.
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
    EXPECT_EQ(crt_rand(), 18467);
    EXPECT_EQ(crt_rand(), 6334);
    EXPECT_EQ(crt_rand(), 26500);
    // Seeding again restarts the sequence, so the next draw is 41 and 41 % 1000 stays 41.
    crt_srand(1);
    EXPECT_EQ(crt_rand() % 1000, 41);
}

TEST(PlatformFiles, MkdirUnlinkGetcwd) {
    char buf[4096];
    ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(_getcwd(buf, 0), nullptr);
    // The process id keeps concurrent runs apart.
    std::string dir = std::string(::testing::TempDir()) + "winrt_dir_" + std::to_string(_getpid());
    EXPECT_EQ(_mkdir(dir.c_str()), 0);
    EXPECT_EQ(_mkdir(dir.c_str()), -1);  // already there
    std::string file = dir + "/f.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(_unlink(file.c_str()), 0);
    EXPECT_EQ(_unlink(file.c_str()), -1);
    // The directory must be empty by now, or its removal fails.
    EXPECT_EQ(std::remove(dir.c_str()), 0);
    EXPECT_GT(_getpid(), 0);
}
