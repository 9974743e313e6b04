#include "core/counts.h"

#include <cmath>

#include "core/errors.h"
#include "core/sumstat.h"

long long batched_count(long long requested) {
    if (requested < 1) return 0;
    // trunc(sqrt(requested)), also where the root of the double rounds up.
    long long k = static_cast<long long>(std::sqrt(static_cast<double>(requested)));
    while (k > 1 && k * k > requested) --k;
    while ((k + 1) * (k + 1) <= requested) ++k;
    return k * (requested / k + 1);
}

void refuse_setting(const char* context, const std::string& detail, int index) {
    *_AOS_ << "\t" << detail << std::endl;
    E.error(ERROR, context, index);
    // A run that goes on without what was refused says so on the console.
    SumStat.tell_na(detail);
}
