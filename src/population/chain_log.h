// Natural logarithms of the probability ratios that a Markov chain of the
// exact tests returns. Small tables keep giving the same few ratios, so a
// ratio met before gives the logarithm computed for it then, bit for bit,
// without a call to log.
#ifndef PELLISTRAD_POPULATION_CHAIN_LOG_H
#define PELLISTRAD_POPULATION_CHAIN_LOG_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

class ChainLog {
public:
    ChainLog() : slots_(std::size_t{1} << kBits) {}

    double operator()(double r) {
        std::uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        Slot& s = slots_[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kBits))];
        if (s.bits == bits && bits != 0) return s.log;
        s.bits = bits;  // +0 (never asked by the chains) is never kept: 0 marks a free slot
        s.log = std::log(r);
        return s.log;
    }

private:
    static constexpr int kBits = 12;  // 4096 slots, 64 KB
    struct Slot {
        std::uint64_t bits = 0;
        double log = 0;
    };
    std::vector<Slot> slots_;
};

#endif
