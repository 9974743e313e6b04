// Project-file cleaner: the input is a project file, its EXTERN names listed
// as a run lists them before any work, then cleaned with the files it names
// after EXTERN (relative names are found beside it), and the copies removed
// again. A last byte among . , ; : | / - _ is the locus separator;
// any other last byte means none.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/proj_prep.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::open_discarding_log();
    const std::string path = fuzz_support::write_input("p.vxp", data, size);
    char separator = '\0';
    if (size > 0 && data[size - 1] != '\0' && std::strchr(".,;:|/-_", data[size - 1]) != nullptr)
        separator = static_cast<char>(data[size - 1]);
    cleaner::external_sources(path.c_str(), separator);
    cleaner c;
    c.execute(separator, path.c_str());
    c.rm_clean_files();
    return 0;
}
