// What the fuzz targets share: a private scratch folder for the files a
// reader wants by name, and a log that formats every report but keeps none.
#ifndef PELLISTRAD_FUZZ_FUZZ_SUPPORT_H
#define PELLISTRAD_FUZZ_FUZZ_SUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "core/cstring.h"
#include "core/errors.h"

namespace fuzz_support {

// A folder of its own under $TMPDIR (or /tmp), made on first use, removed
// when the process ends normally. Ends without a separator.
inline const std::string& scratch_dir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string& dir = *[] {
        const char* tmp = std::getenv("TMPDIR");
        auto* made =
            new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/pellistrad_fuzz_XXXXXX");
        if (mkdtemp(&(*made)[0]) == nullptr) std::abort();  // no folder: nothing can run
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_dir(), ec);
        });
        return made;
    }();
    return dir;
}

// Writes the bytes to the named file of the scratch folder; its path.
inline std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    // A new file each time: some file systems write a file that is truncated
    // and rewritten through to the disk when it is closed.
    std::remove(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
    return path;
}

// Reports are formatted and written as in a run (the reporter returns at
// once while no log is open), into a log of the scratch folder that is
// begun again once it passes a megabyte. Not /dev/null: a log keeps a lock
// file beside it, and its lock would send other processes to new names.
inline void open_discarding_log() {
    const std::string name = scratch_dir() + "/discarded_log.txt";
    struct stat st;
    if (E.logOpen && E.logName.str && name == E.logName.str && ::stat(name.c_str(), &st) == 0 &&
        st.st_size < (1 << 20))
        return;
    E.init_log_file(my_string(name.c_str()), false);
}

}  // namespace fuzz_support

#endif
