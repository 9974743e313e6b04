// Settings file reader: the input is the file "vxl_run.vxs".
#include <cstddef>
#include <cstdint>

#include "core/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::open_discarding_log();
    my_string path(fuzz_support::write_input("vxl_run.vxs", data, size).c_str());
    settings s;
    s.read_settings(path);
    return 0;
}
