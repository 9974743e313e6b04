// The few Windows C-runtime calls the program was written against,
// provided on top of POSIX so the same sources build everywhere.
#ifndef PELLISTRAD_PLATFORM_WINRT_H
#define PELLISTRAD_PLATFORM_WINRT_H

#include <cstddef>

// Current working directory into buf (at most len bytes); null on failure.
char* _getcwd(char* buf, int len);
// Creates one directory; 0 on success, -1 on failure (exists, no parent).
int _mkdir(const char* path);
// Removes an empty directory; 0 on success, -1 on failure (missing, not
// empty).
int _rmdir(const char* path);
// Removes a file; 0 on success, -1 on failure.
int _unlink(const char* path);
// Process id of the running program.
int _getpid();

// The C runtime's own generator, kept separate from the C library's so the
// seeding arithmetic gives the same numbers on every platform.
void crt_srand(unsigned int seed);
int crt_rand();  // 0 .. 32767

#endif
