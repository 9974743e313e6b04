// The lock file of a project's logs (".Morvelon_logs"), which any program or
// person may have left in the result folder: read, written back, and read
// again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TLogCompany company = parse_log_company(text);
    if (company.peak < 1 || company.next_turn() < 1) std::abort();
    const std::string written = log_company_text(company);
    if (log_company_text(parse_log_company(written)) != written) std::abort();
    return 0;
}
