// Another live run, as the sweeps see one: a process of its own that made
// files under names of a run and holds their locks until it is let go.
#ifndef PELLISTRAD_TESTS_SUPPORT_LOCK_HOLDER_H
#define PELLISTRAD_TESTS_SUPPORT_LOCK_HOLDER_H

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/resfile.h"
#include "namespaces.h"

namespace test_support {

class LockHolder {
public:
    // Makes and locks every file of paths in a child process; in new pid
    // (and host-name) namespaces when iso is given.
    LockHolder(const std::vector<std::string>& paths, const Isolation* iso = nullptr) {
        if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
        const auto hold = [this, paths] {
            ::close(ready_[0]);
            ::close(done_[1]);
            std::vector<std::unique_ptr<TOwnedFile>> files;
            char made = 'y';
            for (const std::string& p : paths) {
                files.emplace_back(new TOwnedFile);
                if (!files.back()->create(p)) made = 'n';
            }
            char c = 0;
            if (::write(ready_[1], &made, 1) != 1 || ::read(done_[0], &c, 1) != 1) return 1;
            return 0;
        };
        if (iso) {
            pid_ = start_isolated(*iso, hold);
        } else {
            pid_ = ::fork();
            if (pid_ == 0) {
                ::setpgid(0, 0);
                ::_exit(hold());
            }
        }
        ::close(ready_[1]);
        ::close(done_[0]);
        char made = 0;
        ok_ = ::read(ready_[0], &made, 1) == 1 && made == 'y';
    }
    ~LockHolder() { let_go(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Every file made and locked.
    bool ok() const { return ok_; }
    // Ends the process (its locks go, its files stay) and waits for it.
    void let_go() {
        if (pid_ <= 0) return;
        // A byte, not the pipe's end: other children may hold the pipe too.
        if (::write(done_[1], "x", 1) != 1) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
        }
        ::close(done_[1]);
        ::close(ready_[0]);
        detail::status_of(pid_);
        pid_ = -1;
    }

private:
    int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool ok_ = false;
};

// True when some process holds a lock on the file at path, as another
// process that tries to take one finds.
inline bool lock_held(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
        struct flock l;
        std::memset(&l, 0, sizeof l);
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        ::_exit(fd < 0 ? 2 : ::fcntl(fd, F_SETLK, &l) == 0 ? 0 : 1);
    }
    return detail::status_of(child) == 1;
}

}  // namespace test_support

#endif
