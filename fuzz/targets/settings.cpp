// Settings file reader: the input is the file "vxl_run.vxs". The lookup of
// values in the same text must keep what the reader keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/public.h"
#include "core/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::open_discarding_log();
    my_string path(fuzz_support::write_input("vxl_run.vxs", data, size).c_str());
    settings s;
    s.read_settings(path);
    const std::vector<std::string> kept =
        settings_text_values(std::string(reinterpret_cast<const char*>(data), size),
                             {"UseSimFileForFDist2", "SimFileNameForFDist2"});
    if (my_atol(kept[0].c_str()) != s.UseSimFileForFDist2 ||
        std::strcmp(kept[1].c_str(),
                    s.SimFileNameForFDist2.str ? s.SimFileNameForFDist2.str : "") != 0)
        std::abort();
    return 0;
}
