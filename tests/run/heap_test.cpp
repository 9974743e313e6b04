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

// Under a limit, memory the heap has reached stays its own: a block beyond
// a 64th of the limit (once the most the heap kept free, and the size from
// which blocks had mappings of their own) taken, written and freed again
// and again is faulted in once, not mapped or grown afresh each time.
TEST(Heap, UnderALimitFreedMemoryIsTakenAgainWithoutFaults) {
#if defined(__SANITIZE_ADDRESS__) || defined(__i386__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the sanitizers' allocator or the emulator's mappings; or another C library";
#else
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &rl), 0);
    if (rl.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "an address-space limit is set already";
    const pid_t pid = fork();
    if (pid == 0) {
        std::ifstream statm("/proc/self/statm");
        unsigned long long pages = 0;
        if (!(statm >> pages)) _exit(2);
        const unsigned long long now =
            pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
        rl.rlim_cur = static_cast<rlim_t>(now + (256ULL << 20));
        const std::size_t block = static_cast<std::size_t>(rl.rlim_cur / 64) + (4 << 20);
        // Large blocks beyond that have mappings of their own in any case.
        if (block >= std::size_t(32) << 20) _exit(5);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        prepare_heap();
        auto faults = [] {
            struct rusage ru;
            getrusage(RUSAGE_SELF, &ru);
            return ru.ru_minflt;
        };
        auto cycle = [&] {
            std::unique_ptr<char[]> p(new char[block]);
            // Volatile, so that the compiler keeps the writes: one a page.
            volatile char* q = p.get();
            for (std::size_t i = 0; i < block; i += 4096) q[i] = 1;
        };
        long start = faults();
        cycle();
        const long first = faults() - start;
        start = faults();
        for (int i = 0; i < 16; ++i) cycle();
        const long again = faults() - start;
        _exit(again < first ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: faulted in afresh; 5: the process is too large";
#endif
}

}  // namespace
