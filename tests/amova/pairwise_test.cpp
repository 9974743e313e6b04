#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/amova_inputs.h"
#include "../support/test_support.h"
#include "amova/amova.h"
#include "amova/pairwise.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "model/dmat.h"
#include "samples/sample.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

// Haplotypes 0 and 1 at distance 1 (one difference); samples given as one
// haplotype number per gene copy, numbered in the order they are added.
struct PairFixture : test_support::AmovaInputs {
    PairFixture() : test_support::AmovaInputs("pairwise", 2) {
        dm(1, 0) = 1;
        samples.profile.GenotypicData = 0;
        s.TaskNumber = 1024;
        s.HaplAMOVA = 0;
        s.ComputePairwiseFST = 1;
        s.PrintMissIntermatchs = 1;
        s.PrintFstVals = 1;
        s.NumPermutationsFST = 0;
        s.ResultsFile = dir.file("res.htm").c_str();
        SumStat.PAIRWISE_FST = SumStat.PAIRWISE_PI = SumStat.PAIRWISE_DMUSQR = true;
        SumStat.pairFST.count = SumStat.pairPi.count = SumStat.pairDMuSq.count = 0;
    }

    Population* add(const char* name, const std::vector<int>& copies) {
        Population* p = new Population();
        p->name = name;
        p->sampleSize = static_cast<double>(copies.size());
        p->sampleIndex = samples.populations.count;
        for (int h : copies) p->haplotypeEntries.Add(new PHaploDef(defs[h].get(), 1));
        samples.populations.Add(p);
        return p;
    }

    void run() {
        Amova a(s, &st, &samples, &dm, nullptr, nullptr, nullptr, 1, 0, &rec);
        doc.flush();
    }
    std::string document() { return doc.text(); }
};

std::vector<double> values(const MY_TArrayAsVector<double>& v) {
    std::vector<double> out;
    for (int i = 0; i < v.count; ++i) out.push_back(v[i]);
    return out;
}

// FST, PiXY and PiX of two samples worked out by hand as a two-sample
// analysis of variance: S = W / n, sigma2w = (S1 + S2) / (N - 2),
// SSD among = (W1 + W2 + B) / N - (S1 + S2), sigma2a = (SSD - sigma2w) / nc,
// nc = N - (n1^2 + n2^2) / N.
TEST(PairwiseComparisons, TwoSampleValuesByHand) {
    struct Case {
        const char* what;
        std::vector<int> a, b;
        double fst, piXY, piX, corrected;
    };
    const Case cases[] = {
        // W_A = 2, S_A = 2/3, B = 4, N = 5, c = 1/3, nc = 2.4:
        // SSD = 8/15, sigma2w = 2/9, sigma2a = 7/54, FST = 7/19.
        {"unequal sizes", {0, 0, 1}, {1, 1}, 7.0 / 19, 4.0 / 6, 2.0 / 3, 1.0 / 3},
        // S = 1/2 each, B = 2, N = 4, nc = 2: SSD = 0, sigma2w = 1/2,
        // sigma2a = -1/4: a negative FST of -1 is kept.
        {"negative", {0, 1}, {0, 1}, -1.0, 0.5, 1.0, -0.5},
        // N = 2: c = 100000, nc = 1, sigma2w = 0, sigma2a = 1/2.
        {"one copy each, different", {0}, {1}, 1.0, 1.0, 0.0, 1.0},
        // sigma2a + sigma2w = 0: FST = sigma2a * 100000 = 0.
        {"one copy each, equal", {0}, {0}, 0.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        PairFixture f;
        f.add("A", c.a);
        f.add("B", c.b);
        f.run();
        ASSERT_EQ(SumStat.pairFST.count, 1) << c.what;
        EXPECT_NEAR(SumStat.pairFST[0], c.fst, 1e-12) << c.what;
        ASSERT_EQ(SumStat.pairPi.count, 1) << c.what;
        EXPECT_NEAR(SumStat.pairPi[0], c.piXY, 1e-12) << c.what;
        // Above the diagonal PiXY, on it PiX, below the corrected value.
        const std::string doc = f.document();
        char row[128];
        std::snprintf(row, sizeof row, "%13d%11.5f%11.5f", 1, c.piX, c.piXY);
        EXPECT_NE(doc.find(row), std::string::npos) << c.what << "\n" << doc;
        std::snprintf(row, sizeof row, "%13d%11.5f", 2, c.corrected);
        EXPECT_NE(doc.find(row), std::string::npos) << c.what;
    }
}

// Pairs in label order (2,1), (3,1), (3,2); the labels follow the
// population index, not the order of the sample set.
TEST(PairwiseComparisons, PairsFollowThePopulationIndex) {
    PairFixture f;
    Population* a = f.add("A", {0, 0});
    Population* b = f.add("B", {1, 1});
    Population* c = f.add("C", {0, 1});
    a->sampleIndex = 2;
    b->sampleIndex = 0;
    c->sampleIndex = 1;
    f.run();
    // Label 1 = B {1,1}, 2 = C {0,1}, 3 = A {0,0}.
    // (2,1) C-B: W_C = 1, S_C = 1/2, B = 2, N = 4, nc = 2, c = 1/2:
    //   SSD = 3/4 - 1/2 = 1/4, sigma2w = 1/4, sigma2a = 0, FST 0, PiXY 1/2.
    // (3,1) A-B: complete separation, sigma2w = 0, FST 1, PiXY 1.
    // (3,2) A-C: mirror of (2,1): FST 0, PiXY 1/2.
    const std::vector<double> fst = values(SumStat.pairFST);
    const std::vector<double> pi = values(SumStat.pairPi);
    ASSERT_EQ(fst.size(), 3u);
    EXPECT_NEAR(fst[0], 0, 1e-12);
    EXPECT_NEAR(fst[1], 1, 1e-12);
    EXPECT_NEAR(fst[2], 0, 1e-12);
    ASSERT_EQ(pi.size(), 3u);
    EXPECT_NEAR(pi[0], 0.5, 1e-12);
    EXPECT_NEAR(pi[1], 1, 1e-12);
    EXPECT_NEAR(pi[2], 0.5, 1e-12);
    const std::string doc = f.document();
    const auto at1 = doc.find("  1:\tB\n"), at2 = doc.find("  2:\tC\n"),
               at3 = doc.find("  3:\tA\n");
    ASSERT_NE(at1, std::string::npos);
    EXPECT_LT(at1, at2);
    EXPECT_LT(at2, at3);
}

TEST(PairwiseComparisons, EmptySampleLeavesOnlyItsOwnPairsUndefined) {
    LogCapture log;
    PairFixture f;
    f.add("A", {0, 0, 1});
    f.add("E", {});
    f.add("B", {1, 1});
    f.run();
    // (2,1) and (3,2) involve the empty sample; (3,1) is A-B = 7/19.
    const std::vector<double> fst = values(SumStat.pairFST);
    ASSERT_EQ(fst.size(), 3u);
    EXPECT_TRUE(std::isnan(fst[0]));
    EXPECT_NEAR(fst[1], 7.0 / 19, 1e-12);
    EXPECT_TRUE(std::isnan(fst[2]));
    const std::vector<double> pi = values(SumStat.pairPi);
    ASSERT_EQ(pi.size(), 3u);
    EXPECT_TRUE(std::isnan(pi[0]));
    EXPECT_NEAR(pi[1], 4.0 / 6, 1e-12);
    EXPECT_NE(f.document().find("N.A."), std::string::npos);
    EXPECT_NE(f.document().find("Population average pairwise differences"), std::string::npos);
    EXPECT_NE(log.text().find("Amova::CalcPairDist()"), std::string::npos);
}

// Pairwise FST asked of the table (bit 1024, PrintFstVals) without
// ComputePairwiseFST or PrintMissIntermatchs: no pair is computed, so the
// table gets no value (its columns read NA) rather than the matrix's zeros.
TEST(PairwiseComparisons, FstNotComputedGivesTheTableNoValue) {
    PairFixture f;
    f.s.ComputePairwiseFST = 0;
    f.s.PrintMissIntermatchs = 0;
    f.add("A", {0, 0});
    f.add("B", {1, 1});
    f.run();
    EXPECT_EQ(SumStat.pairFST.count, 0);
    EXPECT_NE(f.document().find("Population pairwise FSTs"), std::string::npos);
}

// Identical samples: every permuted sigma2a equals the observed one and
// counts, so P = perms / (perms + 1) with 100 permutations raised to
// 10 * (100 / 10 + 1) = 110; PiXY ties count as well (P = 1).
TEST(PairwiseComparisons, TiesCountAndThePermutationCountIsRaised) {
    PairFixture f;
    f.s.NumPermutationsFST = 100;
    f.add("A", {0, 1, 0});
    f.add("B", {0, 1, 0});
    initialize_ran3(-7);
    f.run();
    EXPECT_EQ(f.s.TestSignificancePairewiseFST, 1);
    const std::string doc = f.document();
    EXPECT_NE(doc.find("Number of permutations : 110"), std::string::npos);
    char cell[64];
    std::snprintf(cell, sizeof cell, "%10.5f+-", 110.0 / 111);
    EXPECT_NE(doc.find(cell), std::string::npos) << doc;
    EXPECT_NE(doc.find("PXY P value"), std::string::npos);
    std::snprintf(cell, sizeof cell, "%14d%12.5f", 2, 1.0);
    EXPECT_NE(doc.find(cell), std::string::npos);
}

// Same seed, same data: same P values; the test shuffles gene copies of
// the pair only, so the observed values do not move either.
TEST(PairwiseComparisons, FixedSeedGivesTheSamePValues) {
    auto runOnce = [](int seedValue) {
        PairFixture f;
        f.s.NumPermutationsFST = 1000;
        f.add("A", {0, 0, 0, 1, 0, 0});
        f.add("B", {1, 1, 0, 1, 1});
        f.add("C", {0, 1, 1, 0});
        initialize_ran3(seedValue);
        f.run();
        const std::string doc = f.document();
        const auto from = doc.find("FST P values");
        return doc.substr(from, doc.find("Matrix of significant") - from);
    };
    const std::string first = runOnce(-12345);
    EXPECT_EQ(first, runOnce(-12345));
    EXPECT_NE(first.find("Number of permutations : 1023"), std::string::npos);
}

// The divergence model with unequal sizes: within-sample means
// d = s + (N - s) exp(-T / s) with s = k N and (1 - k) N, and between them
// N + T. A = {0, 0, 0, 1} and B = {1, 1, 1, 0} give PiA = PiB = 1/2 and
// PiAB = 10/16; the printed tau, k and theta0 must satisfy the three
// equations (to the five printed decimals) and carry no failure mark.
TEST(PairwiseComparisons, UnequalSizeDivergenceSolvesTheModel) {
    PairFixture f;
    f.s.UnequalPopSizeDiv = 1;
    f.add("A", {0, 0, 0, 1});
    f.add("B", {1, 1, 1, 0});
    f.run();
    const std::string doc = f.document();
    auto value = [&](const char* title) {
        const auto at = doc.find(title);
        EXPECT_NE(at, std::string::npos) << title;
        if (at == std::string::npos) return std::nan("");
        // Row 2 of the lower triangle: its label, then the (2,1) value.
        const auto row = doc.find("\n            2 ", at);
        EXPECT_NE(row, std::string::npos) << title;
        const std::string line = doc.substr(row + 1, doc.find('\n', row + 1) - row - 1);
        EXPECT_EQ(line.find('*'), std::string::npos) << title << ": " << line;
        return std::stod(line.substr(13));
    };
    const double T = value("tau values");
    const double k = value("Unequal population sizes (k)");
    const double N = value("Ancestral population sizes (theta0)");
    ASSERT_GT(N, 0);
    const double s1 = k * N, s2 = (1 - k) * N;
    EXPECT_NEAR(s1 + (N - s1) * std::exp(-T / s1), 0.5, 1e-4);
    EXPECT_NEAR(s2 + (N - s2) * std::exp(-T / s2), 0.5, 1e-4);
    EXPECT_NEAR(N + T, 10.0 / 16, 1e-4);
}

TEST(PairwiseComparisons, RecessiveDataAreRefused) {
    PairFixture f;
    f.samples.profile.GenotypicData = 1;
    f.samples.profile.GameticPhase = 0;
    f.s.RecessiveAllelesEM = 1;
    f.add("A", {0, 0});
    f.add("B", {1, 1});
    f.run();
    const std::string doc = f.document();
    EXPECT_NE(doc.find("Population pairwise FSTs not possible with recessive Data\n"),
              std::string::npos);
    EXPECT_EQ(doc.find("Comparisons of pairs"), std::string::npos);
    EXPECT_EQ(SumStat.pairFST.count, 0);
}

}  // namespace

namespace {

// The rows of the matrix printed after title: from the line after its
// header (the label 1 in 22 characters) up to the first empty line.
std::string matrix_after(const std::string& doc, const std::string& title) {
    const std::size_t at = doc.find(title);
    if (at == std::string::npos) return "";
    const std::size_t header = doc.find("\n" + std::string(21, ' ') + "1", at);
    if (header == std::string::npos) return "";
    const std::size_t from = doc.find('\n', header + 1) + 1;
    const std::size_t end = doc.find("\n\n", from);
    return doc.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
}

std::string cell(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%10.5f", v);
    return text;
}

}  // namespace

// The three matrices derived from FST, over pairs whose FST is worked out by
// hand: labels 1 = A {0,0,1}, 2 = B {1,1}, 3 = C {0,0}.
//   (2,1): 7/19 (see TwoSampleValuesByHand).
//   (3,1): W_A = 2, S_A = 2/3, W_C = 0, B = 2, N = 5, c = 1/3, nc = 2.4:
//          SSD = 4/5 - 2/3 = 2/15, sigma2w = 2/9, sigma2a = (2/15 - 2/9)/2.4
//          = -1/27, FST = (-1/27) / (-1/27 + 6/27) = -1/5.
//   (3,2): complete separation, sigma2w = 0: FST = 1.
// Coancestry -ln(1 - F), linearised F / (1 - F) and M = (1 - F) / (2F);
// a negative F prints "0" (M: infinite), F = 1 prints the infinity text
// (M: 0), and the diagonal (F = 0) -ln 1 = -0 and 0.
TEST(PairwiseComparisons, CoancestryLinearisedFstAndMValues) {
    PairFixture f;
    f.s.PrintMissIntermatchs = 0;  // the running width stays 10
    f.s.PrintConcestryCoeff = 1;
    f.s.PrintSlatkinsDist = 1;
    xmlOutput = false;
    f.add("A", {0, 0, 1});
    f.add("B", {1, 1});
    f.add("C", {0, 0});
    f.run();
    const std::vector<double> fst = values(SumStat.pairFST);
    ASSERT_EQ(fst.size(), 3u);
    EXPECT_NEAR(fst[0], 7.0 / 19, 1e-12);
    EXPECT_NEAR(fst[1], -1.0 / 5, 1e-12);
    EXPECT_NEAR(fst[2], 1, 1e-12);

    const std::string doc = f.document();
    const std::string inf = "       inf", zero = "         0";
    auto label = [](int a) { return std::string(11, ' ') + std::to_string(a); };
    EXPECT_EQ(matrix_after(doc, "Matrix of coancestry coefficients"),
              label(1) + cell(-0.0) + "\n" +                                  //
                  label(2) + cell(std::log(19.0 / 12)) + cell(-0.0) + "\n" +  //
                  label(3) + zero + inf + cell(-0.0) + "\n")
        << doc;
    EXPECT_EQ(matrix_after(doc, "Matrix of Slatkin linearized FSTs"),
              label(1) + cell(0) + "\n" +                       //
                  label(2) + cell(7.0 / 12) + cell(0) + "\n" +  //
                  label(3) + zero + inf + cell(0) + "\n");
    EXPECT_EQ(matrix_after(doc, "Matrix of M values"),
              label(1) + "\n" +                      //
                  label(2) + cell(6.0 / 7) + "\n" +  //
                  label(3) + inf + cell(0) + "\n");
}

// Mean of the squared differences of mean allele sizes over the loci where
// both means differ from 0.
TEST(PairwiseComparisons, DeltaMuSquaredLeavesOutLociWithoutSizes) {
    struct Case {
        const char* what;
        std::vector<double> a, b;
        double expected;
    };
    const Case cases[] = {
        // (10 - 12)^2 = 4 and (20 - 23)^2 = 9: 13 / 2.
        {"every locus", {10, 20}, {12, 23}, 13.0 / 2},
        // The middle locus has no size in the first sample.
        {"a zero mean", {10, 0, 20}, {12, 5, 23}, 13.0 / 2},
        // A locus beyond the second sample's loci counts as 0 there.
        {"shorter second", {10, 20}, {12}, 4.0},
        {"no locus left", {0, 7}, {3, 0}, 0.0},
        {"no loci", {}, {}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(pairwise_detail::delta_mu_squared(c.a, c.b), c.expected) << c.what;
}
