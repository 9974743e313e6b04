// Runs a piece of a test in a child process that an alarm ends, so that a
// reader that would wait for ever (on a pipe nobody writes, on a device that
// never ends) fails the test instead of hanging it.
#ifndef PELLISTRAD_TESTS_SUPPORT_IN_CHILD_H
#define PELLISTRAD_TESTS_SUPPORT_IN_CHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>

namespace test_support {

// body's result as the child's exit code (0 to 255); -1 when the child did
// not end by itself within seconds, -2 when no child could be made.
inline int in_child_within(unsigned seconds, const std::function<int()>& body) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        ::alarm(seconds);
        const int result = body();
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support

#endif
