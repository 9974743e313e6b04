// Text built in memory: memory that runs out reaches the writer.
#include "core/textstream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>

namespace {

// Under an address-space limit of 32 MiB beyond what the process maps, a
// row of 256 MiB cannot be built: the writer gets std::bad_alloc (exit 0)
// instead of a stream that kept part of the row (exit 1).
TEST(TextStream, MemoryThatRunsOutReachesTheWriter) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__)
    GTEST_SKIP() << "the sanitizers' or the emulator's mappings";
#else
    const pid_t pid = fork();
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        if (!(statm >> pages)) _exit(2);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(
            pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) + (32ULL << 20));
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        const std::string piece(1 << 20, 'x');
        TTextStream row;
        try {
            for (int i = 0; i < 256; ++i) row << piece;
        } catch (const std::bad_alloc&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the row was cut without a word";
#endif
}

}  // namespace
