// A 64-bit xorshift stream of the benches' own, so that their data do not
// depend on the build or on the program's random stream.
#ifndef PELLISTRAD_BENCH_XORSHIFT_H
#define PELLISTRAD_BENCH_XORSHIFT_H

#include <cstdint>

inline std::uint64_t next(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

#endif
