// The heap's large steps never decide whether a run fits its memory.
#include "run/heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <new>
#include <vector>

namespace {

// With no limit set, the heap grows in steps of 64 MiB. A limit set
// afterwards leaves 48 MiB beyond the first step: 96 MiB of data fit, a
// second step does not. The allocation that would take it is tried again
// without it.
TEST(Heap, AnAllocationThatFitsOnlyWithoutTheStepIsTriedAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the sanitizers' allocator or the emulator's mappings; or another C library";
#else
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &rl), 0);
    if (rl.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "an address-space limit is set already";
    const pid_t pid = fork();
    if (pid == 0) {
        prepare_heap();
        // Until the heap takes a step (blocks left free by earlier tests of
        // the process are used first); its free top is then most of 64 MiB.
        std::vector<std::unique_ptr<char[]> > blocks;
        for (void* start = sbrk(0); sbrk(0) == start;) {
            if (blocks.size() > 4096) _exit(4);
            blocks.emplace_back(new char[1 << 20]);
        }
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        if (!(statm >> pages)) _exit(2);
        const unsigned long long now =
            pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(now + (48ULL << 20));
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        try {
            for (int i = 0; i < 96; ++i) blocks.emplace_back(new char[1 << 20]);
        } catch (const std::bad_alloc&) {
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: out of memory";
#endif
}

}  // namespace
