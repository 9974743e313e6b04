// Summary-statistics definitions: the input is the file "ssdefs.txt".
#include <cstddef>
#include <cstdint>

#include "core/sumstat.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::open_discarding_log();
    const std::string path = fuzz_support::write_input("ssdefs.txt", data, size);
    SumStat.readDefSSFile(my_string(path.c_str()));
    return 0;
}
