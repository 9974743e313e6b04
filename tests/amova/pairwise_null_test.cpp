// Calibration of the pairwise FST permutation test: when both samples come
// from one population, the P values must spread evenly over (0, 1); when
// the samples differ, they must be small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/amova_inputs.h"
#include "../support/test_support.h"
#include "amova/amova.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "model/dmat.h"
#include "samples/sample.h"

namespace {

constexpr int kCopies = 8;  // gene copies per sample
constexpr int kDataSets = 200;
constexpr int kPermutations = 100;  // raised to 110 by the test

// splitmix64: integer draws, the same on every build.
struct Draw {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Two samples of kCopies gene copies, each copy its own haplotype placed at a
// random point; distances are squared differences, so values almost never
// tie. The second sample's points are moved by shift.
double pair_p_value(Draw& draw, double shift) {
    const int h = 2 * kCopies;
    test_support::AmovaInputs in("pairwise_null", h);
    settings& s = in.s;
    Samples& samples = in.samples;
    DistMat& dm = in.dm;
    std::vector<double> x(h);
    for (int i = 0; i < h; ++i) x[i] = draw.uniform() + (i >= kCopies ? shift : 0.0);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < i; ++j) dm(i, j) = (x[i] - x[j]) * (x[i] - x[j]);
    samples.profile.GenotypicData = 0;
    s.TaskNumber = 1024;
    s.HaplAMOVA = 0;
    s.ComputePairwiseFST = 1;
    s.PrintMissIntermatchs = 0;
    s.PrintFstVals = 1;
    s.NumPermutationsFST = kPermutations;
    s.ResultsFile = in.doc.path().c_str();
    for (int p = 0; p < 2; ++p) {
        Population* pop = new Population();
        pop->name = p ? "B" : "A";
        pop->sampleSize = kCopies;
        pop->sampleIndex = p;
        for (int c = 0; c < kCopies; ++c)
            pop->haplotypeEntries.Add(new PHaploDef(in.defs[p * kCopies + c].get(), 1));
        samples.populations.Add(pop);
    }
    { Amova a(s, &in.st, &samples, &dm, nullptr, nullptr, nullptr, 1, 0, &in.rec); }
    // The one P value sits in row 2 of the P value matrix, before "+-".
    const std::string text = in.doc.text();
    const auto table = text.find("Number of permutations : 110");
    if (table == std::string::npos) return -1;
    const auto mark = text.find("+-", table);
    if (mark == std::string::npos) return -1;
    const auto from = text.rfind(' ', mark);
    return std::atof(text.substr(from, mark - from).c_str());
}

std::vector<double> p_values(std::uint64_t seed, double shift) {
    SumStat.PAIRWISE_FST = true;
    Draw draw{seed};
    initialize_ran3(-static_cast<int>(seed));
    std::vector<double> ps;
    for (int d = 0; d < kDataSets; ++d) ps.push_back(pair_p_value(draw, shift));
    return ps;
}

// P = (permuted values >= observed) / (M + 1) with M = 110: under the null
// the count is uniform on 0 .. M, so P is uniform up to a step of 1/111.
// Kolmogorov-Smirnov: with 200 values, sup |F_n - F| exceeds 1.95 / sqrt(200)
// = 0.138 with probability about 0.001; the step and the five printed
// decimals add 1/111 + 1e-5.
TEST(PairwiseNull, PValuesAreUniformWhenSamplesShareOnePopulation) {
    std::vector<double> ps = p_values(20261214, 0.0);
    for (double p : ps) ASSERT_GE(p, 0.0) << "P value table missing";
    std::sort(ps.begin(), ps.end());
    const double n = static_cast<double>(ps.size());
    double d = 0;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const double p = std::min(1.0, ps[i]);
        d = std::max({d, (i + 1) / n - p, p - i / n});
    }
    EXPECT_LT(d, 1.95 / std::sqrt(n) + 1.0 / 111 + 1e-5);
    // Binned view of the same: 5 bins of 40 expected, binomial sd 5.66;
    // 4 sd either way.
    int bins[5] = {0, 0, 0, 0, 0};
    for (double p : ps) ++bins[std::min(4, static_cast<int>(p * 5))];
    for (int b = 0; b < 5; ++b) {
        EXPECT_GT(bins[b], 40 - 23) << "bin " << b;
        EXPECT_LT(bins[b], 40 + 23) << "bin " << b;
    }
}

// Shifting the second sample by 1 (the spread of a sample) makes it differ
// plainly: nearly every P value falls below 0.05.
TEST(PairwiseNull, PValuesAreSmallWhenSamplesDiffer) {
    const std::vector<double> ps = p_values(77, 1.0);
    int small = 0;
    for (double p : ps) {
        ASSERT_GE(p, 0.0) << "P value table missing";
        if (p < 0.05) ++small;
    }
    EXPECT_GT(small, kDataSets * 9 / 10);
}

}  // namespace
