// Haplotype list: the lines after "HaplList={" (or a whole external list
// file), read and written back. Four leading bytes choose the profile:
//   [0] data type: '0' DNA, '1' RFLP, '2' MICROSAT, '3' STANDARD, '4' FREQUENCY
//       (any byte: its distance from '0', modulo 5)
//   [1] locus separator: 'N' none, 'W' blank, 'T' tab, any other byte itself
//   [2] missing-data character
//   [3] 'X' for an external list file, anything else for a project section
// Shorter inputs are skipped.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/profile.h"
#include "fuzz_support.h"
#include "model/hapldb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz_support::open_discarding_log();
    const unsigned type = static_cast<unsigned>(data[0] - '0') % 5u;
    char separator = static_cast<char>(data[1]);
    if (separator == 'N') separator = '\0';
    if (separator == 'W') separator = ' ';
    if (separator == 'T') separator = '\t';
    ProfileSettings::DataType = static_cast<TDataType>(type);
    ProfileSettings::LocusSeparator = separator;
    ProfileSettings profile;
    profile.MissingData = static_cast<char>(data[2]);
    const bool external = data[3] == 'X';

    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 4, size - 4));
    Haplo_DB list(profile, "fuzz", 10, 100);
    int line = 0;
    list.NewReadHaplotypeList(in, profile, external, line);
    std::ostringstream out;
    out << list;
    return 0;
}
