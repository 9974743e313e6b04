// Batch-stream switches: the input is the file "glbstreams.txt" of the run
// folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/glbobj.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::open_discarding_log();
    fuzz_support::write_input("glbstreams.txt", data, size);
    const std::string folder = fuzz_support::scratch_dir() + "/";
    read_global_flags(folder.c_str());
    return 0;
}
