// Hardy-Weinberg exact test: the chain against a full enumeration of the
// genotype tables, the text of the result table and of the batch rows, and
// the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/random.h"
#include "core/settings.h"
#include "population/popbase.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

// Individuals of standard data, one word per locus.
struct Sample {
    TAlleleDB db;
    Population p;
    Sample() {
        ProfileSettings::DataType = STANDARD;
        ProfileSettings::LocusSeparator = ' ';
        p.alleleDB = &db;
        p.profile.MissingData = '?';
        p.profile.GameticPhase = 1;
        p.name = "pop";
    }
    void add(double count, const char* g1, const char* g2) {
        test_support::add_individual(p, count, g1, g2);
    }
    void build() { ASSERT_EQ(p.build_allele_vectors(' '), 1); }
};

// One genotype class of a one-locus table: alleles i <= j, count.
struct Cell {
    int i, j, n;
};

void add_table(Sample& s, const std::vector<Cell>& cells) {
    static const char* const names[] = {"a0", "a1", "a2", "a3", "a4", "a5"};
    for (const Cell& c : cells) s.add(c.n, names[c.i], names[c.j]);
}

// ln of the probability of a genotype table given its allele counts
// (Levene): N! prod n_i! 2^H / ((2N)! prod n_ij!).
double log_table_prob(const std::vector<std::vector<int>>& t) {
    const int k = static_cast<int>(t.size());
    std::vector<int> alleles(static_cast<std::size_t>(k), 0);
    int n = 0, het = 0;
    double lp = 0;
    for (int i = 0; i < k; ++i)
        for (int j = i; j < k; ++j) {
            const int c = t[i][j];
            n += c;
            alleles[i] += c;
            alleles[j] += c;
            if (i != j) het += c;
            lp -= std::lgamma(c + 1.0);
        }
    lp += std::lgamma(n + 1.0) - std::lgamma(2.0 * n + 1) + het * std::log(2.0);
    for (int a : alleles) lp += std::lgamma(a + 1.0);
    return lp;
}

// Exact P: the summed probability of every table with the observed allele
// counts that is not more probable than the observed one.
double exact_hw_p(const std::vector<Cell>& cells, int k) {
    std::vector<std::vector<int>> obs(k, std::vector<int>(k, 0));
    std::vector<int> left(static_cast<std::size_t>(k), 0);
    for (const Cell& c : cells) {
        obs[c.i][c.j] += c.n;
        left[c.i] += c.n;
        left[c.j] += c.n;
    }
    const double lobs = log_table_prob(obs);
    std::vector<std::vector<int>> t(k, std::vector<int>(k, 0));
    double p = 0, total = 0;
    // Cells filled row by row; a row must use up its allele.
    std::function<void(int, int)> fill = [&](int i, int j) {
        if (i == k) {
            const double lp = log_table_prob(t);
            total += std::exp(lp);
            if (lp <= lobs + 1e-9) p += std::exp(lp);
            return;
        }
        if (j == k) {
            if (left[i] == 0) fill(i + 1, i + 1);
            return;
        }
        const int most = i == j ? left[i] / 2 : std::min(left[i], left[j]);
        for (int x = 0; x <= most; ++x) {
            t[i][j] = x;
            left[i] -= i == j ? 2 * x : x;
            left[j] -= i == j ? 0 : x;
            fill(i, j + 1);
            left[i] += i == j ? 2 * x : x;
            left[j] += i == j ? 0 : x;
        }
        t[i][j] = 0;
    };
    fill(0, 0);
    EXPECT_NEAR(total, 1.0, 1e-9);  // the enumeration covers every table
    return p;
}

}  // namespace

namespace {

// The step as written out plainly on a square table t of n alleles (cells
// a <= b used): four indices, the ratio of the new table to the old one,
// then always a uniform draw, which accepts the move when below the ratio.
struct PlainHwStep {
    std::vector<std::vector<int>> t;
    int n;
    int seed = 1;  // continues the shared stream

    int& N(int x, int y) { return x <= y ? t[x][y] : t[y][x]; }
    int index() {
        int x;
        do {
            x = static_cast<int>(ran3(&seed) * n);
        } while (x == n);
        return x;
    }
    double operator()() {
        const int b = index(), d = index();
        int e, g;
        do e = index();
        while (e == b);
        do g = index();
        while (g == d);
        double r = 0;
        if (b == d && e == g) {
            if (N(b, b) > 0 && N(e, e) > 0)
                r = 4.0 * N(b, b) * N(e, e) / ((N(b, g) + 1.0) * (N(e, d) + 2.0));
        } else if (g == b && e == d) {
            if (N(b, d) >= 2)
                r = static_cast<double>(N(b, d)) * (N(b, d) - 1.0) /
                    (4.0 * (N(b, g) + 1.0) * (N(e, d) + 1.0));
        } else if (N(b, d) > 0 && N(e, g) > 0) {
            r = static_cast<double>(N(b, d)) * N(e, g) / ((N(b, g) + 1.0) * (N(e, d) + 1.0));
            if (b == d) r *= 2;
            if (e == g)
                r *= 2;
            else if (g == b)
                r /= 2;
            if (e == d) r /= 2;
        }
        if (ran3(&seed) >= r) return 1;
        --N(b, d);
        --N(e, g);
        ++N(b, g);
        ++N(e, d);
        return r;
    }
};

// The plain step on a copy of the sample's table, built for the locus
// (left built).
PlainHwStep plain_copy(Population& p, int* locus) {
    EXPECT_EQ(p.make_hw_table(locus), 1);
    const int n = locus[0];
    PlainHwStep plain{std::vector<std::vector<int>>(n, std::vector<int>(n, 0)), n};
    for (int a = 0; a < n; ++a)
        for (int b = a; b < n; ++b) plain.t[a][b] = p.hwTable[a][b];
    return plain;
}

// Test tables: sparse ones, where most proposed moves are impossible (r = 0),
// and a fuller one.
const std::vector<std::vector<Cell>> kStepTables = {
    {{0, 1, 3}},
    {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}},
    {{0, 0, 40}, {4, 4, 1}, {1, 3, 2}},
    {{0, 0, 3}, {1, 1, 2}, {2, 2, 1}, {3, 3, 1}, {0, 1, 2}, {2, 3, 1}, {0, 2, 1}, {1, 3, 1}},
    {{0, 0, 9}, {0, 1, 30}, {1, 1, 2}, {1, 2, 7}, {2, 2, 11}, {0, 3, 4}, {3, 5, 6}, {4, 5, 1}},
};

}  // namespace

// Step by step the sample's chain takes the plain step's moves, ratios and
// draws: the stream stands at the same place afterwards, also on tables
// where most moves are impossible.
TEST(HardyWeinbergExact, StepEqualsThePlainStepDrawForDraw) {
    for (std::size_t c = 0; c < kStepTables.size(); ++c) {
        Sample s;
        add_table(s, kStepTables[c]);
        s.build();
        int locus[2] = {0, 0};
        PlainHwStep plain = plain_copy(s.p, locus);
        const int n = locus[0];

        constexpr int kSteps = 20000;
        std::vector<double> fast(kSteps), slow(kSteps);
        initialize_ran3(-31 - static_cast<int>(c));
        long seed = 1;
        for (double& r : fast) r = s.p.swap_in_table2(locus, seed);
        int next = 1;
        const double fast_next = ran3(&next);
        initialize_ran3(-31 - static_cast<int>(c));
        for (double& r : slow) r = plain();
        const double slow_next = ran3(&next);

        EXPECT_EQ(fast, slow) << "table " << c;
        EXPECT_EQ(fast_next, slow_next) << "table " << c;
        for (int a = 0; a < n; ++a)
            for (int b = a; b < n; ++b)
                EXPECT_EQ(s.p.hwTable[a][b], plain.t[a][b]) << "table " << c;
        EXPECT_LT(std::count(slow.begin(), slow.end(), 1.0), kSteps) << "some moves accepted";
        s.p.clear_table(&locus[0]);
    }
}

TEST(HardyWeinbergExact, ChainAgreesWithEnumeration) {
    struct Case {
        const char* what;
        int alleles;
        std::vector<Cell> cells;
        double by_hand;  // < 0: only the enumeration
    };
    const Case cases[] = {
        // 3 individuals, 3 copies of each allele: 1 het (P 0.6) or 3 hets
        // (3!/3! 2^3 3!3!/6! = 0.4); three hets observed.
        {"two alleles, all heterozygous", 2, {{0, 1, 3}}, 0.4},
        // Three alleles of 2 copies in 3 individuals: all homozygous 1/15,
        // one homozygote 2/15 (three ways), all heterozygous 8/15.
        {"three homozygotes", 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 1.0 / 15},
        {"one homozygote", 3, {{0, 0, 1}, {1, 2, 2}}, 7.0 / 15},
        // A heterozygote deficit over four alleles in 12 individuals.
        {"four alleles",
         4,
         {{0, 0, 3}, {1, 1, 2}, {2, 2, 1}, {3, 3, 1}, {0, 1, 2}, {2, 3, 1}, {0, 2, 1}, {1, 3, 1}},
         -1},
    };
    for (const Case& c : cases) {
        const double exact = exact_hw_p(c.cells, c.alleles);
        if (c.by_hand >= 0) {
            EXPECT_NEAR(exact, c.by_hand, 1e-12) << c.what;
        }

        Sample s;
        add_table(s, c.cells);
        s.build();
        settings st;
        st.MarkovChainDememorisationStepsHW = 1000;
        initialize_ran3(-4242);
        int locus[2] = {0, 0};
        double sd = -1;
        long long steps = 0;
        const double p = s.p.make_hw_test2(1000000, sd, st, steps, locus);
        EXPECT_EQ(locus[0], c.alleles) << c.what;
        EXPECT_EQ(steps, 1000LL * 1001) << c.what;
        EXPECT_GT(sd, 0) << c.what;
        EXPECT_LT(sd, 0.005) << c.what;
        EXPECT_NEAR(p, exact, 4 * sd) << c.what;
        EXPECT_EQ(s.p.hwTable, nullptr);  // released before returning
    }
}

namespace {

// The chain as written out plainly: burn-in, then T = B e steps with
// B = floor(sqrt(L)), e = L / B + 1; a step is a hit when the running sum of
// ln r is at most 1e-6; batch j holds the consecutive steps j e .. j e + e - 1.
struct PlainHwChain {
    double p = 0, sd = 0;
    long long steps = 0;
};
PlainHwChain plain_hw_chain(PlainHwStep& step, long long length, long long burnin) {
    const long long B = static_cast<long long>(std::sqrt(static_cast<double>(length)));
    const long long e = length / B + 1;
    double c = 0;
    for (long long i = 0; i < burnin; ++i) c += std::log(step());
    std::vector<long long> batch(static_cast<std::size_t>(B), 0);
    long long hits = 0;
    for (long long i = 0; i < B * e; ++i) {
        c += std::log(step());
        if (c <= 1e-6) {
            ++hits;
            ++batch[static_cast<std::size_t>(i / e)];
        }
    }
    PlainHwChain r;
    r.steps = B * e;
    r.p = static_cast<double>(hits) / static_cast<double>(r.steps);
    double ss = 0;
    for (long long h : batch) {
        const double f = static_cast<double>(h) / static_cast<double>(e);
        ss += (f - r.p) * (f - r.p);
    }
    if (B >= 2) r.sd = std::sqrt(ss / (static_cast<double>(B) * static_cast<double>(B - 1)));
    return r;
}

// The restarted batches written out plainly: B batches of e steps, each
// from the observed table after its own burn-in; from the third batch on the
// s.d. over the earlier batches stops the run once below the precision.
PlainHwChain plain_hw_batches(const PlainHwStep& observed, long long length, long long burnin,
                              double precision) {
    const long long B = static_cast<long long>(std::sqrt(static_cast<double>(length)));
    const long long e = length / B + 1;
    PlainHwChain r;
    r.sd = 1;
    long long hits = 0;
    std::vector<double> freq;
    for (long long k = 0; k < B; ++k) {
        PlainHwStep step = observed;
        double c = 0;
        for (long long i = 0; i < burnin; ++i) c += std::log(step());
        long long batch = 0;
        for (long long i = 0; i < e; ++i) {
            c += std::log(step());
            if (c <= 1e-6) ++batch;
        }
        hits += batch;
        r.steps += e;
        freq.push_back(static_cast<double>(batch) / static_cast<double>(e));
        r.p = static_cast<double>(hits) / static_cast<double>(r.steps);
        if (k >= 2) {
            double ss = 0;
            for (long long j = 0; j < k; ++j) ss += (freq[j] - r.p) * (freq[j] - r.p);
            r.sd = std::sqrt(ss / (static_cast<double>(k) * static_cast<double>(k - 1)));
            if (r.sd < precision) break;
        }
    }
    return r;
}

}  // namespace

// Under a fixed seed the test gives the plain chain's P, s.d. and steps to
// the last bit.
TEST(HardyWeinbergExact, ChainEqualsThePlainChain) {
    for (std::size_t c = 0; c < kStepTables.size(); ++c) {
        for (long long length : {1000LL, 50000LL}) {
            Sample s;
            add_table(s, kStepTables[c]);
            s.build();
            int locus[2] = {0, 0};
            PlainHwStep plain = plain_copy(s.p, locus);
            s.p.clear_table(&locus[0]);

            settings st;
            st.MarkovChainDememorisationStepsHW = 500;
            initialize_ran3(-8 - static_cast<int>(c));
            double sd = -1;
            long long steps = 0;
            const double p = s.p.make_hw_test2(length, sd, st, steps, locus);
            initialize_ran3(-8 - static_cast<int>(c));
            const PlainHwStep observed = plain;
            const PlainHwChain want = plain_hw_chain(plain, length, 500);
            EXPECT_EQ(p, want.p) << "table " << c << ", length " << length;
            EXPECT_EQ(sd, want.sd) << "table " << c << ", length " << length;
            EXPECT_EQ(steps, want.steps);

            // The restarted batches, run to the end and stopped on the precision.
            for (double precision : {0.0, 0.05}) {
                st.PrecisionOnPValueHW = precision;
                initialize_ran3(-18 - static_cast<int>(c));
                const double pb = s.p.make_hw_test3(length / 20, sd, st, steps, locus);
                initialize_ran3(-18 - static_cast<int>(c));
                const PlainHwChain wb = plain_hw_batches(observed, length / 20, 500, precision);
                EXPECT_EQ(pb, wb.p) << "table " << c << ", precision " << precision;
                EXPECT_EQ(sd, wb.sd) << "table " << c << ", precision " << precision;
                EXPECT_EQ(steps, wb.steps);
            }
        }
    }
}

// The printed s.d. is the error of P: over 20 seeds, the root mean square
// of P - exact P (the chain is unbiased) is within a factor of 2 of the mean
// s.d. printed. The table has many individuals, so the chain moves slowly
// and successive steps are alike.
TEST(HardyWeinbergExact, StandardDeviationMatchesTheSpreadOverSeeds) {
    const std::vector<Cell> cells = {{0, 0, 10}, {1, 1, 8}, {0, 1, 12},
                                     {2, 2, 3},  {1, 2, 6}, {0, 2, 4}};
    const double exact = exact_hw_p(cells, 3);
    double squares = 0, sds = 0;
    constexpr int kSeeds = 20;
    for (int k = 0; k < kSeeds; ++k) {
        Sample s;
        add_table(s, cells);
        s.build();
        settings st;
        st.MarkovChainDememorisationStepsHW = 1000;
        initialize_ran3(-1000 - 37 * k);
        int locus[2] = {0, 0};
        double sd = 0;
        long long steps = 0;
        const double p = s.p.make_hw_test2(40000, sd, st, steps, locus);
        squares += (p - exact) * (p - exact);
        sds += sd;
    }
    const double spread = std::sqrt(squares / kSeeds);
    const double printed = sds / kSeeds;
    EXPECT_LT(spread, 2 * printed) << "exact P " << exact;
    EXPECT_LT(printed, 2 * spread) << "exact P " << exact;
}

TEST(HardyWeinbergExact, WholeGametesUseRestartedBatchesAboveTwoHundredThousandSteps) {
    // One-locus gametes: the gamete test is the locus test, one homozygote
    // and two heterozygotes of the same kind: P = 7/15.
    const std::vector<Cell> cells = {{0, 0, 1}, {1, 2, 2}};
    struct Case {
        long long length;
        bool restarted;
    };
    for (const Case& c : {Case{250000, true}, Case{200000, false}}) {
        Sample s;
        add_table(s, cells);
        s.build();
        settings st;
        st.MarkovChainDememorisationStepsHW = 1000;
        st.PrecisionOnPValueHW = 0.01;
        initialize_ran3(-77);
        int locus[2] = {0, -1};
        double sd = 0;
        long long steps = 0;
        double p;
        if (c.restarted) {
            // 500 batches of 250000 / 500 + 1 steps, stopped on the precision
            // from the third batch on.
            p = s.p.make_hw_test3(c.length, sd, st, steps, locus);
            EXPECT_EQ(steps % 501, 0);
            EXPECT_GE(steps, 3 * 501);
            EXPECT_LT(steps, 500 * 501);
            EXPECT_LT(sd, 0.01);
        } else {
            // 447 interleaved batches of 200000 / 447 + 1 = 448 steps.
            p = s.p.make_hw_test2(c.length, sd, st, steps, locus);
            EXPECT_EQ(steps, 447 * 448);
        }
        EXPECT_NEAR(p, 7.0 / 15, 4 * sd + 0.02) << c.length;
        EXPECT_EQ(s.p.hwTable, nullptr);
    }
}

namespace {

// The test of a sample with its batch file open; the document and the rows
// go to scratch files.
struct HwRun {
    ScratchDir dir{"hw"};
    Sample s;
    settings st;
    HwRun() {
        st.MakeHWExactTest = 1;
        st.TypeOfTestHW = 0;
        st.MarkovChainStepsHW = 100;
        st.MarkovChainDememorisationStepsHW = 10;
        st.PrecisionOnPValueHW = 0.001;
        settings::input_file = "proj.vxp";
        _HARDY_WEINBERG_ = 1;
        ofs_HW = new TBatchStream(dir.file("hw.sum").c_str(), false);
    }
    ~HwRun() {
        delete ofs_HW;
        ofs_HW = nullptr;
        _HARDY_WEINBERG_ = 0;
    }
    std::string document(long long length) {
        const std::string path = dir.file("doc.txt");
        std::fstream out(path, std::ios::out | std::ios::trunc);
        initialize_ran3(-5);
        s.p.make_all_hw(out, s.p.individuals, length, st);
        out.close();
        return test_support::read_file(path);
    }
    std::string batch() {
        ofs_HW->flush();
        return test_support::read_file(dir.file("hw.sum"));
    }
};

const char* const kRule =
    "----------------------------------------------------"
    "--------------------\n";
const std::string kHead = std::string(kRule) +
                          "Locus  #Genot       Obs.Het.     Exp.Het.   P-value "
                          "    s.d.  Steps done\n" +
                          kRule;
const char* const kLociChain =
    "\nExact test using a Markov chain (for all "
    "Loci):\nForecasted chain length     :100\n"
    "Dememorization steps        :10\n\n";

// Locus 1 monomorphic; locus 2 one typed heterozygote (the second
// individual is missing there), whose table is the only one possible;
// locus 3 is missing from the second individual's gametes, so its table
// cannot be built.
void three_loci(Sample& s) {
    s.add(1, "x a c", "x b c");
    s.add(1, "x ? c", "x ? c");
    s.build();
    TPhenotype* second = s.p.individuals.phenotypes.data[1];
    for (TPopHaplotype* g : {second->gamete1, second->gamete2}) {
        TAllele* first = g->allele(0);
        TAllele* missing = g->allele(1);
        g->clear_alleles();
        g->append_allele(first);
        g->append_allele(missing);
    }
}

}  // namespace

TEST(HardyWeinbergTable, RowsOfMonomorphicTestedAndUntestableLoci) {
    LogCapture log;
    HwRun r;
    three_loci(r.s);
    const std::string doc = r.document(100);
    // Locus 2: one individual a/b: Ho = 1, He = 2 (1 - 2/4) / 1 = 1; every
    // table visited is the observed one, P = 1 and s.d. 0. 100 steps: 10
    // batches of 11.
    EXPECT_EQ(doc, std::string(kLociChain) + kHead +
                       "    1   This locus is monomorphic: no test done.\n"
                       "    2       1       1.00000      1.00000    1.00000  "
                       "0.00000         110\n"
                       "    3       1       0.00000      0.00000       N.A.     "
                       "N.A.           0\n" +
                       kRule + "\n");
    EXPECT_EQ(r.batch(),
              "\"proj.vxp\"\t\"pop\"\n"
              "1\t0\t0\t1\t0\n"
              "2\t1.000000\t1.000000\t1.000000\t0.000000\n"
              "3\t0.000000\t0.000000\tNA\tNA\n"
              "\n");
    EXPECT_EQ(log.count("\"Population::make_hw_table() \" : invalid index in "
                        "contingency table"),
              1);
    // The test leaves the settings as it found them.
    EXPECT_EQ(r.st.PrecisionOnPValueHW, 0.001);
    EXPECT_EQ(r.st.MarkovChainStepsHW, 100);
}

TEST(HardyWeinbergTable, TestsChosenByTypeAndPhase) {
    struct Case {
        const char* what;
        int make, type, phase;
        bool loci, haplotypes;
    };
    const Case cases[] = {
        {"loci only", 1, 0, 1, true, false},
        {"haplotypes only", 1, 1, 1, false, true},
        {"both", 1, 2, 1, true, true},
        {"unknown phase: loci", 1, 1, 0, true, false},
        {"no exact test", 0, 2, 1, false, false},
    };
    // One heterozygous individual: one table, P = 1, for loci and gametes.
    const std::string locus_row =
        "    1       1       1.00000      1.00000    "
        "1.00000  0.00000         110\n";
    const std::string haplotypes =
        "\nExact test using a Markov chain (for all Haplotypes):\nForecasted "
        "chain length     :100\n"
        "Dememorization steps        :10\n\n"
        "Markov Chain test:  P value : 1.00000 +/-    0.00000       (110 steps "
        "done\n";
    for (const Case& c : cases) {
        HwRun r;
        r.s.add(1, "a", "b");
        r.s.build();
        r.st.MakeHWExactTest = c.make;
        r.st.TypeOfTestHW = c.type;
        r.s.p.profile.GameticPhase = c.phase;
        const bool chain_text = !(c.type == 1 && c.phase == 1);
        const std::string want = (chain_text ? kLociChain : "") + kHead +
                                 (c.loci ? locus_row : "\n") + kRule +
                                 (c.haplotypes ? haplotypes : "") + "\n";
        EXPECT_EQ(r.document(100), want) << c.what;
        EXPECT_EQ(r.batch(),
                  "\"proj.vxp\"\t\"pop\"\n" +
                      std::string(c.loci ? "1\t1.000000\t1.000000\t1.000000\t0.000000\n" : "") +
                      "\n")
            << c.what;
    }
}

TEST(HardyWeinbergTable, RefusedChainSettings) {
    struct Case {
        long long length;
        int burn_in;
    };
    for (const Case& c : {Case{0, 10}, Case{-5, 10}, Case{100, -1}}) {
        LogCapture log;
        HwRun r;
        r.s.add(1, "a", "b");
        r.s.build();
        r.st.MarkovChainDememorisationStepsHW = c.burn_in;
        EXPECT_EQ(r.document(c.length), "") << c.length << " " << c.burn_in;
        EXPECT_EQ(r.batch(), "");
        EXPECT_EQ(log.count("#[ERROR # "), 1);
        EXPECT_TRUE(log.has("\"Population::make_all_hw()\" : invalid value assigned to keyword"));
    }
    // No burn-in is allowed.
    HwRun r;
    r.s.add(1, "a", "b");
    r.s.build();
    r.st.MarkovChainDememorisationStepsHW = 0;
    EXPECT_NE(r.document(100).find("1.00000  0.00000         110\n"), std::string::npos);
}

TEST(HardyWeinbergTable, CancelledRunEndsItsRows) {
    HwRun r;
    r.s.add(2, "a c", "b d");
    r.s.add(1, "a c", "a d");
    r.s.build();
    r.st.CancelRun = 1;
    const std::string doc = r.document(100);
    // Locus 1: a/b twice, a/a once: Ho = 2/3, He = 6/5 (1 - (16 + 4)/36).
    // The first locus is stopped after its first batch and not computed;
    // no other test starts.
    EXPECT_EQ(doc, std::string(kLociChain) + kHead +
                       "    1       3       0.66667      0.53333       N.A.     "
                       "N.A.           0\n" +
                       kRule + "\n");
    EXPECT_EQ(r.batch(), "\"proj.vxp\"\t\"pop\"\n1\t0.666667\t0.533333\tNA\tNA\n\n");
}
