#include "run/heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)

// The C library's own values (its top pad, trim and mmap thresholds).
const std::size_t kLibraryDefault = 128 << 10;

// The lower of the limits on address space and on data, in bytes; false
// when neither is set.
bool address_limit(unsigned long long& limit) {
    bool any = false;
    for (int which : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit rl;
        if (getrlimit(which, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) continue;
        const unsigned long long value = static_cast<unsigned long long>(rl.rlim_cur);
        if (!any || value < limit) limit = value;
        any = true;
    }
    return any;
}

// The heap grows by what is asked and gives back what is freed: nothing
// is held beyond the data. Large blocks still come from the heap, whose
// free top, taken in a step before, stays of use.
void drop_steps() {
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kLibraryDefault));
}

// Called by operator new when the C library has no block to give: the
// step it would have added may be what did not fit. One retry: a second
// failure is the data's, and becomes std::bad_alloc.
void retry_without_steps() {
    drop_steps();
    std::set_new_handler(nullptr);
}

#endif

}  // namespace

// A call builds tens of megabytes of small objects and then exits: at one
// fault per 4 KB page, first touching that memory costs more than the
// statistics. Large buffers are taken from the heap instead of fresh
// mappings, the heap is grown in one step, and the kernel is asked to back
// it with large pages where it can. Every step may fail harmlessly.
void prepare_heap() {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t big = std::size_t(1) << 21;  // large page size on x86
    std::size_t reserve = 64 << 20;
    std::size_t mmapThreshold = sizeof(void*) >= 8 ? 32 << 20 : 512 << 10;
    // Under a limit a step takes at most a 64th of it (below the library's
    // own step, the library's values): the limit, not the steps, decides
    // whether a run fits, and the retry sees to the last 64th. What the heap
    // has reached it keeps, and large blocks stay on it as without a limit:
    // given back and taken again, or mapped afresh, its pages would be
    // faulted in anew each time (a growing buffer, copied at each step,
    // made runs ten times slower). Kept, its free top serves a large block
    // before any mapping is tried, so a run needs no more room.
    unsigned long long limit = 0;
    int trimThreshold = static_cast<int>(reserve);
    if (address_limit(limit)) {
        const unsigned long long share = limit / 64;
        if (share < kLibraryDefault) return;
        if (share < reserve) reserve = static_cast<std::size_t>(share);
        trimThreshold = -1;  // never trimmed
    }
    if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(mmapThreshold)) == 0) return;
    std::set_new_handler(retry_without_steps);
    if (mallopt(M_TRIM_THRESHOLD, trimThreshold) == 0) return;
    if (mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 0) return;
    char* before = static_cast<char*>(sbrk(0));
    // Beyond the initial heap, so the heap grows; volatile keeps the
    // compiler from dropping the pair of calls.
    void* volatile probe = std::malloc(256 << 10);
    char* after = static_cast<char*>(sbrk(0));
    std::free(probe);
    if (before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1) ||
        after <= before)
        return;
    const std::uintptr_t lo = (reinterpret_cast<std::uintptr_t>(before) + big - 1) & ~(big - 1);
    const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(after) & ~(big - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#endif
}
