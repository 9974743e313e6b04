/*
 * Maps a few runtime calls onto their POSIX counterparts and keeps a random generator whose one
 * file-wide state is set by seeding and advanced by drawing.
 */
#include "platform/winrt.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

char* _getcwd(char* buf, int len) {
    if (buf == nullptr || len <= 0) return nullptr;
    return ::getcwd(buf, static_cast<size_t>(len));
}

int _mkdir(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : -1; }

int _rmdir(const char* path) { return ::rmdir(path) == 0 ? 0 : -1; }

int _unlink(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }

int _getpid() { return static_cast<int>(::getpid()); }

namespace {
unsigned int crt_state = 1;
}

void crt_srand(unsigned int seed) { crt_state = seed; }

int crt_rand() {
    // Linear congruential step of the runtime; the high bits are the result.
    crt_state = crt_state * 214013u + 2531011u;
    // From state 1 the step gives 2745024, and shifting that by 16 returns 41.
    return static_cast<int>((crt_state >> 16) & 0x7fffu);
}
