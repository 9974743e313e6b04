// Gametic linkage disequilibrium: the two-locus table, the exact test by
// Markov chain against full enumeration of the tables with the observed
// margins, the coefficients D, D', r2 and chi-square, the count of linked
// loci and the sample's values of the summary statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/trimat.h"
#include "population/popgen.h"
#include "population/popld.h"

namespace {

using test_support::LogCapture;
using Matrix = std::vector<std::vector<int>>;

// A sample of standard haplotypes, one locus per blank-separated item.
struct Sample {
    TAlleleDB db;
    Haplo_DB list;
    PopGenetics p;
    settings s;

    Sample() {
        ProfileSettings::DataType = STANDARD;
        ProfileSettings::LocusSeparator = ' ';
        p.alleleDB = &db;
        p.profile.MissingData = '?';
        p.name = "pop";
        s.MakeExactTestLD = 1;
        s.MarkovChainDememorisationStepsLD = 100;
        s.PrecisionOnPValueLD = 0;
        s.SignificanceLevelLD = 0.05;
        s.PrintFlagHistogramLD = 0;
        s.ComputeDvalues = 1;
        s.CancelRun = 0;
        s.LDFile = "";
    }
    void add(const char* def, int count) {
        test_support::add_entry(p, list, def, count, &db, ' ');
        p.sampleSize += count;
    }
    // Two loci whose table is m: row alleles r0, r1, ..., column alleles
    // c0, c1, ..., entries in row-major order (zero cells included, so the
    // order of first appearance is the matrix order).
    void add_table(const Matrix& m) {
        for (std::size_t i = 0; i < m.size(); ++i)
            for (std::size_t j = 0; j < m[i].size(); ++j) {
                const std::string def = "r" + std::to_string(i) + " c" + std::to_string(j);
                add(def.c_str(), m[i][j]);
            }
    }
    LDTable table(int first = 0, int second = 1) {
        LDTable t;
        EXPECT_EQ(build_ld_table(p.haplotypeEntries, first, second, '?', t), LDTableStatus::built);
        return t;
    }
    // The test reads the loci flagged by the polymorphism evaluation, which
    // the sample driver runs first.
    std::string run(long chainLength) {
        std::ostringstream out;
        p.compare_haplotypes();
        p.calc_all_gam_des(out, chainLength, s);
        return out.str();
    }
};

double log_fact(long long n) { return std::lgamma(static_cast<double>(n) + 1.0); }

// ln of the probability of a table under independence, margins fixed:
// prod r_i! prod c_j! / (n! prod n_ij!).
double log_table_prob(const Matrix& m) {
    std::vector<long long> rows(m.size(), 0), cols(m[0].size(), 0);
    long long n = 0;
    double lp = 0;
    for (std::size_t i = 0; i < m.size(); ++i)
        for (std::size_t j = 0; j < m[i].size(); ++j) {
            rows[i] += m[i][j];
            cols[j] += m[i][j];
            n += m[i][j];
            lp -= log_fact(m[i][j]);
        }
    for (long long r : rows) lp += log_fact(r);
    for (long long c : cols) lp += log_fact(c);
    return lp - log_fact(n);
}

// Exact P by listing every table with the margins of obs: the summed
// probability of the tables not more probable than the observed one.
double enumerated_p(const Matrix& obs) {
    const std::size_t R = obs.size(), C = obs[0].size();
    std::vector<int> rows(R, 0), cols(C, 0);
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) {
            rows[i] += obs[i][j];
            cols[j] += obs[i][j];
        }
    const double lobs = log_table_prob(obs);
    Matrix m(R, std::vector<int>(C, 0));
    double p = 0;
    std::vector<int> colLeft = cols;
    // Fill cell by cell; the last column and the last row follow from the
    // margins.
    std::function<void(std::size_t, std::size_t, int)> fill = [&](std::size_t i, std::size_t j,
                                                                  int rowLeft) {
        if (i == R - 1) {
            for (std::size_t k = 0; k < C; ++k) m[i][k] = colLeft[k];
            int sum = 0;
            for (int v : m[i]) sum += v;
            if (sum != rows[i]) return;
            const double lp = log_table_prob(m);
            if (lp <= lobs + 1e-9) p += std::exp(lp);
            return;
        }
        if (j == C - 1) {
            if (rowLeft > colLeft[j]) return;
            m[i][j] = rowLeft;
            colLeft[j] -= rowLeft;
            fill(i + 1, 0, rows[i + 1]);
            colLeft[j] += rowLeft;
            return;
        }
        for (int v = 0; v <= rowLeft && v <= colLeft[j]; ++v) {
            m[i][j] = v;
            colLeft[j] -= v;
            fill(i, j + 1, rowLeft - v);
            colLeft[j] += v;
        }
    };
    fill(0, 0, rows[0]);
    return p;
}

}  // namespace

TEST(LDExactTest, EnumerationReproducesFishersTeaTasting) {
    // Fisher's tea-tasting table: two-sided P = (1 + 16 + 16 + 1) / 70.
    EXPECT_NEAR(enumerated_p({{3, 1}, {1, 3}}), 34.0 / 70, 1e-12);
}

// The chain with a fixed seed lies within a few of its standard errors of
// the enumerated P, for the one-chain and the batch variants.
TEST(LDExactTest, ChainAgreesWithEnumerationOnSmallTables) {
    const Matrix tables[] = {
        {{5, 1}, {2, 6}},
        {{3, 1, 0}, {1, 2, 2}, {0, 1, 4}},
        {{4, 0, 1}, {0, 3, 1}, {2, 1, 0}},
    };
    for (const Matrix& m : tables) {
        const double exact = enumerated_p(m);
        for (const long long length : {100000LL, 300000LL}) {
            Sample f;
            f.add_table(m);
            initialize_ran3(-2024);
            const LDTestResult r = ld_exact_test(f.table(), length, 1000, 0, f.s);
            EXPECT_FALSE(r.cancelled);
            EXPECT_GT(r.sd, 0);
            EXPECT_NEAR(r.p, exact, 4 * r.sd + 1e-3) << "length " << length << ", exact " << exact;
            EXPECT_EQ(r.steps, length == 100000 ? 316LL * 317 : 16LL * 20000);
        }
    }
}

namespace {

// The step and the one-chain variant as written out plainly on a matrix:
// two distinct rows and two distinct columns, the ratio of the new table's
// probability to the old one's, an acceptance draw for every ratio below 1
// (0 included); then burn-in, T = B S steps in B classes of S consecutive
// steps, a hit when the running sum of ln r is at most 1e-6.
struct PlainLdStep {
    Matrix m;
    int seed = 1;  // continues the shared stream

    int index(int n, int avoid) {
        int i;
        do {
            i = static_cast<int>(ran3(&seed) * n);
        } while (i >= n || i == avoid);
        return i;
    }
    double operator()() {
        const int r = static_cast<int>(m.size()), c = static_cast<int>(m[0].size());
        const int i1 = index(r, -1), j1 = index(c, -1);
        const int i2 = index(r, i1), j2 = index(c, j1);
        const long long num = static_cast<long long>(m[i1][j1]) * m[i2][j2];
        const long long den = (m[i1][j2] + 1LL) * (m[i2][j1] + 1LL);
        const double ratio = static_cast<double>(num) / static_cast<double>(den);
        if (ratio < 1 && ran3(&seed) > ratio) return 1;
        if (ratio <= 0) return 1;
        --m[i1][j1];
        --m[i2][j2];
        ++m[i1][j2];
        ++m[i2][j1];
        return ratio;
    }
};

LDTestResult plain_ld_chain(PlainLdStep& step, long long length, long long burnin) {
    long long B = 1;
    while ((B + 1) * (B + 1) <= length) ++B;
    const long long S = length / B + 1;
    double a = 0;
    for (long long i = 0; i < burnin; ++i) a += std::log(step());
    std::vector<long long> cls(static_cast<std::size_t>(B), 0);
    long long hits = 0;
    for (long long t = 0; t < B * S; ++t) {
        a += std::log(step());
        if (a <= 1e-6) {
            ++hits;
            ++cls[static_cast<std::size_t>(t / S)];
        }
    }
    LDTestResult r;
    r.steps = B * S;
    r.p = static_cast<double>(hits) / static_cast<double>(r.steps);
    double sum = 0;
    for (long long h : cls) {
        const double f = static_cast<double>(h) / static_cast<double>(S);
        sum += (f - r.p) * (f - r.p);
    }
    r.sd = B > 1 ? std::sqrt(sum / (static_cast<double>(B) * static_cast<double>(B - 1))) : 0;
    return r;
}

// The batch variant written out plainly: batches of 20000 steps, each from
// the observed table after its own burn-in, at most L / 20000 + 1; from the
// third batch on the s.d. over the earlier batches stops the run once below
// the precision.
LDTestResult plain_ld_batches(const Matrix& observed, long long length, long long burnin,
                              double precision) {
    const long long batches = length / 20000 + 1;
    LDTestResult r;
    r.sd = 1;
    long long hits = 0;
    std::vector<double> p;
    for (long long b = 0; b < batches; ++b) {
        PlainLdStep step{observed};
        double a = 0;
        for (long long i = 0; i < burnin; ++i) a += std::log(step());
        long long batch = 0;
        for (long long i = 0; i < 20000; ++i) {
            a += std::log(step());
            if (a <= 1e-6) ++batch;
        }
        hits += batch;
        p.push_back(static_cast<double>(batch) / 20000);
        r.steps += 20000;
        r.p = static_cast<double>(hits) / static_cast<double>(r.steps);
        if (b >= 2) {
            double sum = 0;
            for (long long k = 0; k < b; ++k) sum += (p[k] - r.p) * (p[k] - r.p);
            r.sd = std::sqrt(sum / (static_cast<double>(b) * static_cast<double>(b - 1)));
            if (r.sd < precision) break;
        }
    }
    return r;
}

const Matrix kStepTables[] = {
    {{5, 1}, {2, 6}},
    {{0, 2, 1, 0}, {3, 0, 0, 1}, {1, 1, 0, 2}},
    {{40, 0, 1}, {0, 3, 0}, {2, 0, 0}},
    {{24, 14, 3}, {13, 19, 8}},
};

}  // namespace

// Step by step the chain takes the plain step's moves, ratios and draws, and
// under a fixed seed both variants give the plain chains' P, s.d. and steps
// to the last bit.
TEST(LDExactTest, StepAndChainEqualThePlainOnes) {
    for (std::size_t c = 0; c < sizeof kStepTables / sizeof kStepTables[0]; ++c) {
        Sample f;
        f.add_table(kStepTables[c]);
        LDTable t = f.table();
        PlainLdStep plain{kStepTables[c]};
        constexpr int kSteps = 20000;
        std::vector<double> fast(kSteps), slow(kSteps);
        initialize_ran3(-61 - static_cast<int>(c));
        int seed = 1;
        for (double& r : fast) r = ld_swap_step(t, seed);
        int next = 1;
        const double fast_next = ran3(&next);
        initialize_ran3(-61 - static_cast<int>(c));
        for (double& r : slow) r = plain();
        const double slow_next = ran3(&next);
        EXPECT_EQ(fast, slow) << "table " << c;
        EXPECT_EQ(fast_next, slow_next) << "table " << c;
        for (int i = 0; i < t.rows(); ++i)
            for (int j = 0; j < t.cols(); ++j) EXPECT_EQ(t.at(i, j), plain.m[i][j]);

        for (long long length : {1000LL, 50000LL}) {
            initialize_ran3(-9 - static_cast<int>(c));
            const LDTestResult got = ld_chain_classes(f.table(), length, 300, f.s);
            PlainLdStep again{kStepTables[c]};
            initialize_ran3(-9 - static_cast<int>(c));
            const LDTestResult want = plain_ld_chain(again, length, 300);
            EXPECT_EQ(got.p, want.p) << "table " << c << ", length " << length;
            EXPECT_EQ(got.sd, want.sd) << "table " << c << ", length " << length;
            EXPECT_EQ(got.steps, want.steps);
        }
        // The batch variant, run to the end and stopped on the precision.
        for (double precision : {0.0, 0.02}) {
            initialize_ran3(-19 - static_cast<int>(c));
            const LDTestResult got = ld_chain_batches(f.table(), 70000, 300, precision, f.s);
            initialize_ran3(-19 - static_cast<int>(c));
            const LDTestResult want = plain_ld_batches(kStepTables[c], 70000, 300, precision);
            EXPECT_EQ(got.p, want.p) << "table " << c << ", precision " << precision;
            EXPECT_EQ(got.sd, want.sd) << "table " << c << ", precision " << precision;
            EXPECT_EQ(got.steps, want.steps) << "table " << c << ", precision " << precision;
        }
    }
}

namespace {

// A table of r x c cells built directly (the alleles are not needed to walk).
LDTable table_of(const Matrix& m) {
    LDTable t;
    t.rowAlleles.assign(m.size(), nullptr);
    t.colAlleles.assign(m[0].size(), nullptr);
    for (const auto& row : m) t.cells.insert(t.cells.end(), row.begin(), row.end());
    return t;
}

}  // namespace

// The chains' walk takes the plain step's draws, moves and log ratios to the
// last bit: the table, the running sum, the hits and the next draw of the
// stream agree after walks that end within the first piece of steps and
// after many pieces and read-ahead refills; with tables of 2 x 2 (every
// redraw of i2 and j2 repeats half the time), 255 rows (the largest read
// ahead) and 256 columns (stepped plainly). The 2 x 2 tables look their
// logarithms up: two SNPs of 400 gametes, tied tables at independence, and
// an extreme table whose walk to independence meets over a thousand
// distinct ratios, more than the lookup holds, so that ratios share slots.
TEST(LDExactTest, WalkEqualsThePlainSteps) {
    std::vector<Matrix> tables(std::begin(kStepTables), std::end(kStepTables));
    Matrix tall(255, std::vector<int>(3, 0));
    Matrix wide(2, std::vector<int>(256, 0));
    for (int i = 0; i < 255; ++i) tall[i][i % 3] = 1 + i % 4;
    for (int j = 0; j < 256; ++j) wide[j % 2][j] = 1 + j % 3;
    tall[0] = {5, 6, 7};
    wide[1][0] = 9;
    tables.push_back(tall);
    tables.push_back(wide);
    tables.push_back({{180, 60}, {100, 60}});
    tables.push_back({{105, 95}, {95, 105}});
    tables.push_back({{2000, 0}, {0, 2000}});
    for (std::size_t c = 0; c < tables.size(); ++c) {
        for (long long steps : {1LL, 300LL, 20000LL}) {
            initialize_ran3(-31 - static_cast<int>(c));
            LDTable t = table_of(tables[c]);
            double a = -1;
            const long long hits = ld_chain_walk(t, steps, a);
            int one = 1;
            const double next = ran3(&one);

            initialize_ran3(-31 - static_cast<int>(c));
            PlainLdStep plain{tables[c]};
            double want = 0;
            long long wantHits = 0;
            for (long long k = 0; k < steps; ++k) {
                want += std::log(plain());
                wantHits += want <= 1e-6;
            }
            const std::string where = "table " + std::to_string(c) + ", " + std::to_string(steps);
            EXPECT_EQ(a, want) << where;
            EXPECT_EQ(hits, wantHits) << where;
            EXPECT_EQ(next, ran3(&one)) << where;
            EXPECT_EQ(t.cells, table_of(plain.m).cells) << where;
        }
    }
}

// The one-chain variant advances the progress by B / 1000 each time its steps
// have run through the B classes: S times over its T = B S steps.
TEST(LDExactTest, OneChainAdvancesTheProgressEveryBSteps) {
    struct Case {
        long long length, B, S;
    };
    // B = floor(sqrt(L)), S = L / B + 1.
    for (const Case& c : {Case{1000, 31, 33}, Case{5000, 70, 72}}) {
        Sample f;
        f.add_table({{5, 1}, {2, 6}});
        settings::global_work_done = 0;
        initialize_ran3(-5);
        const LDTestResult r = ld_chain_classes(f.table(), c.length, 10, f.s);
        EXPECT_EQ(r.steps, c.B * c.S);
        double want = 0;
        for (long long k = 0; k < c.S; ++k) want += static_cast<double>(c.B) * 0.001;
        EXPECT_EQ(settings::global_work_done, want) << c.length;
    }
}

// The s.d. of the one-chain variant is the error of P: over 20 seeds, the
// root mean square of P - exact P is within a factor of 2 of the mean s.d.
// The counts are large, so the chain moves slowly.
TEST(LDExactTest, StandardDeviationMatchesTheSpreadOverSeeds) {
    const Matrix m = {{24, 14}, {13, 19}};
    const double exact = enumerated_p(m);
    double squares = 0, sds = 0;
    constexpr int kSeeds = 20;
    for (int k = 0; k < kSeeds; ++k) {
        Sample f;
        f.add_table(m);
        initialize_ran3(-500 - 41 * k);
        const LDTestResult r = ld_exact_test(f.table(), 40000, 1000, 0, f.s);
        squares += (r.p - exact) * (r.p - exact);
        sds += r.sd;
    }
    const double spread = std::sqrt(squares / kSeeds);
    const double printed = sds / kSeeds;
    EXPECT_LT(spread, 2 * printed) << "exact P " << exact;
    EXPECT_LT(printed, 2 * spread) << "exact P " << exact;
}

// Each step keeps the margins and returns the probability ratio of the new
// table to the old one (1 when nothing moved), zero cells included.
TEST(LDExactTest, StepKeepsMarginsAndReturnsTheProbabilityRatio) {
    Sample f;
    f.add_table({{0, 2, 1, 0}, {3, 0, 0, 1}, {1, 1, 0, 2}});
    LDTable t = f.table();
    const auto as_matrix = [](const LDTable& x) {
        Matrix m(static_cast<std::size_t>(x.rows()),
                 std::vector<int>(static_cast<std::size_t>(x.cols())));
        for (int i = 0; i < x.rows(); ++i)
            for (int j = 0; j < x.cols(); ++j) m[i][j] = static_cast<int>(x.at(i, j));
        return m;
    };
    Matrix start = as_matrix(t);
    initialize_ran3(-77);
    int seed = 1;
    int moves = 0;
    for (int step = 0; step < 3000; ++step) {
        const Matrix before = as_matrix(t);
        const double ratio = ld_swap_step(t, seed);
        const Matrix after = as_matrix(t);
        if (after == before) {
            EXPECT_EQ(ratio, 1.0);
            continue;
        }
        ++moves;
        EXPECT_NEAR(std::log(ratio), log_table_prob(after) - log_table_prob(before), 1e-9);
        for (int i = 0; i < t.rows(); ++i) {
            int r0 = 0, r1 = 0;
            for (int j = 0; j < t.cols(); ++j) {
                r0 += start[i][j];
                r1 += after[i][j];
                EXPECT_GE(after[i][j], 0);
            }
            EXPECT_EQ(r0, r1);
        }
        for (int j = 0; j < t.cols(); ++j) {
            int c0 = 0, c1 = 0;
            for (int i = 0; i < t.rows(); ++i) {
                c0 += start[i][j];
                c1 += after[i][j];
            }
            EXPECT_EQ(c0, c1);
        }
    }
    EXPECT_GT(moves, 100);
}

TEST(LDTable, RowsAndColumnsInOrderOfFirstAppearanceOverCompleteGametes) {
    Sample f;
    f.add("B x 1", 2);
    f.add("? y 1", 5);  // missing at locus 0: left out
    f.add("A y 1", 1);
    f.add("B y 1", 3);
    f.add("A ? 1", 4);  // missing at locus 1: left out
    LDTable t = f.table();
    ASSERT_EQ(t.rows(), 2);
    ASSERT_EQ(t.cols(), 2);
    EXPECT_STREQ(t.rowAlleles[0]->name.str, "B");
    EXPECT_STREQ(t.colAlleles[0]->name.str, "x");
    EXPECT_EQ(t.at(0, 0), 2);
    EXPECT_EQ(t.at(0, 1), 3);
    EXPECT_EQ(t.at(1, 0), 0);
    EXPECT_EQ(t.at(1, 1), 1);
    EXPECT_EQ(t.total(), 6);
    // Locus 2 is monomorphic: no table.
    LDTable none;
    EXPECT_EQ(build_ld_table(f.p.haplotypeEntries, 0, 2, '?', none), LDTableStatus::degenerate);
    LogCapture log;
    EXPECT_EQ(build_ld_table(f.p.haplotypeEntries, 0, 3, '?', none), LDTableStatus::badIndex);
    EXPECT_TRUE(log.reported("ERROR", 60));
}

namespace {

// Locus 1 against the classes of loci 0 and 2, numbered as they appear:
// (a, p) 0, (b, q) 1, (c, p) 2, (b, r) 3; rows x, y, z.
//            class 0  1  2  3
//   x              3  1  0  0
//   y              2  5  0  0
//   z              0  0  1  0
// "a ? p" joins class 0 and "b ? r" opens class 3, neither in a cell.
void add_class_sample(Sample& f) {
    f.add("a x p", 3);
    f.add("a y p", 2);
    f.add("b x q", 1);
    f.add("a ? p", 4);
    f.add("b y q", 5);
    f.add("c z p", 1);
    f.add("b ? r", 2);
}
const Matrix kClassTable = {{3, 1, 0, 0}, {2, 5, 0, 0}, {0, 0, 1, 0}};

}  // namespace

TEST(LDClassTable, AllelesOfOneLocusAgainstClassesOfTheOthers) {
    Sample f;
    add_class_sample(f);
    LDTable t;
    ASSERT_EQ(make_all_table4(f.p.haplotypeEntries, 1, '?', t), LDTableStatus::built);
    ASSERT_EQ(t.rows(), 3);
    ASSERT_EQ(t.cols(), 4);
    EXPECT_STREQ(t.rowAlleles[0]->name.str, "x");
    EXPECT_STREQ(t.rowAlleles[2]->name.str, "z");
    EXPECT_EQ(t.cells, table_of(kClassTable).cells);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> entries;
        int locus;
        LDTableStatus status;
    };
    const Case cases[] = {
        {"one allele", {{"a x p", 2}, {"b x q", 3}, {"b ? p", 1}}, 1, LDTableStatus::degenerate},
        {"one class", {{"a x p", 2}, {"a y p", 3}}, 1, LDTableStatus::degenerate},
        {"locus beyond the entries", {{"a x p", 2}, {"b y q", 3}}, 3, LDTableStatus::badIndex},
        {"entry too short", {{"a x p", 2}, {"b", 3}}, 1, LDTableStatus::badIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Sample g;
        for (const auto& e : c.entries) g.add(e.first, e.second);
        LDTable none;
        EXPECT_EQ(make_all_table4(g.p.haplotypeEntries, c.locus, '?', none), c.status);
        EXPECT_EQ(none.rows(), 0);
        EXPECT_EQ(none.cols(), 0);
        EXPECT_EQ(log.count("PopGenetics::make_all_table4()", "invalid index in contingency table"),
                  c.status == LDTableStatus::badIndex ? 1 : 0);
    }
}

// The test of one locus against the rest of the haplotype is the one-chain
// variant on the class table: the plain chain's P, s.d. and steps to the
// last bit, and near the enumerated P. Tables it cannot test: P = 1 (no
// alleles to compare) or not computed (index error).
TEST(LDClassTable, ChainIsTheOneChainVariantOnTheClassTable) {
    Sample f;
    add_class_sample(f);
    for (long long length : {1000LL, 100000LL}) {
        initialize_ran3(-77);
        const LDTestResult got = calc_gam_des_prob4(f.p, 1, length, f.s);
        PlainLdStep plain{kClassTable};
        initialize_ran3(-77);
        const LDTestResult want =
            plain_ld_chain(plain, length, f.s.MarkovChainDememorisationStepsLD);
        EXPECT_EQ(got.p, want.p) << length;
        EXPECT_EQ(got.sd, want.sd) << length;
        EXPECT_EQ(got.steps, want.steps) << length;
        if (length == 100000) {
            EXPECT_NEAR(got.p, enumerated_p(kClassTable), 4 * got.sd + 1e-3);
        }
    }

    Sample one;
    one.add("a x p", 2);
    one.add("a y p", 3);
    const LDTestResult untested = calc_gam_des_prob4(one.p, 1, 1000, one.s);
    EXPECT_EQ(untested.p, 1);
    EXPECT_EQ(untested.sd, 0);
    EXPECT_EQ(untested.steps, 0);

    LogCapture log;
    const LDTestResult bad = calc_gam_des_prob4(one.p, 5, 1000, one.s);
    EXPECT_LT(bad.p, 0);
    EXPECT_EQ(bad.steps, 0);
    EXPECT_TRUE(log.reported("ERROR", 60));
}

// Coefficients worked by hand.
TEST(LDCoefficients, HandCheckedTables) {
    struct Case {
        Matrix m;
        int i, j;
        double D, Dprime, r2;
    };
    const Case cases[] = {
        // n = 100, pa = pb = 0.4: D = 0.30 - 0.16, Dmax = 0.4 * 0.6.
        {{{30, 10}, {10, 50}}, 0, 0, 0.14, 0.14 / 0.24, 0.14 * 0.14 / (0.24 * 0.24)},
        // D = 0.10 - 0.4 * 0.6 < 0, Dmax = min(0.4 * 0.6, 0.6 * 0.4).
        {{{30, 10}, {10, 50}}, 0, 1, -0.14, -0.14 / 0.24, 0.14 * 0.14 / (0.24 * 0.24)},
        {{{30, 10}, {10, 50}}, 1, 1, 0.14, 0.14 / 0.24, 0.14 * 0.14 / (0.24 * 0.24)},
        // Three alleles in perfect association, p = 1/3 each: on the
        // diagonal D = 1/3 - 1/9 = Dmax; off it D = -1/9, Dmax = 1/9 and
        // r2 = (1/81) / (2/9)^2.
        {{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 1, 1, 2.0 / 9, 1, 1},
        {{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 2, 0, -1.0 / 9, -1, 0.25},
        // Independence: D = 0 (Dmax taken for D <= 0), r2 = 0.
        {{{10, 10}, {10, 10}}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Sample f;
        f.add_table(c.m);
        const LDCoefficients k = ld_coefficients(f.table());
        const LDCell& cell = k.at(c.i, c.j);
        ASSERT_TRUE(cell.defined);
        EXPECT_NEAR(cell.D, c.D, 1e-12);
        EXPECT_NEAR(cell.Dprime, c.Dprime, 1e-12);
        EXPECT_NEAR(cell.r2, c.r2, 1e-12);
        EXPECT_NEAR(cell.chi2, static_cast<double>(k.n) * c.r2, 1e-9);
    }
}

// An allele whose complete gametes all have count 0 has no scale: its cells
// have D but no D', r2 or chi-square; they are never NaN.
TEST(LDCoefficients, ZeroMarginLeavesCellsNotComputed) {
    Sample f;
    f.add_table({{6, 2}, {2, 6}, {0, 0}});
    const LDCoefficients k = ld_coefficients(f.table());
    for (int j = 0; j < 2; ++j) {
        EXPECT_FALSE(k.at(2, j).defined);
        EXPECT_EQ(k.at(2, j).D, 0.0);
    }
    // The other rows still have theirs: pa = pb = 1/2, D = 6/16 - 1/4.
    EXPECT_TRUE(k.at(0, 0).defined);
    EXPECT_NEAR(k.at(0, 0).Dprime, 0.5, 1e-12);
    EXPECT_FALSE(std::isnan(k.weightedDprime));
    EXPECT_FALSE(std::isnan(k.weightedR2));
}

TEST(LDHistogram, MinorAlleleCountsAndLinkedLoci) {
    Sample f;
    // locus 0: A 5, B 3, C 1 -> 3; locus 1: x 4, y 4 (tie) -> 4; locus 2: one allele -> 0.
    f.add("A x k", 4);
    f.add("A y k", 1);
    f.add("B y k", 3);
    f.add("C ? k", 1);
    EXPECT_EQ(minor_allele_count(f.p.haplotypeEntries, 0, '?'), 3);
    EXPECT_EQ(minor_allele_count(f.p.haplotypeEntries, 1, '?'), 4);
    EXPECT_EQ(minor_allele_count(f.p.haplotypeEntries, 2, '?'), 0);

    // Pairs (0,1) P 0.01 and (1,2) P 0.2; (0,2) not computed.
    TriMat pv(3);
    pv(1, 0) = 0.01;
    pv(2, 1) = 0.2;
    pv(2, 0) = std::nan("");
    const std::vector<long long> minor = {3, 4, 5};
    std::vector<int> linked;
    EXPECT_EQ(count_linked_loci(3, minor, pv, 0.05, 1, linked), 3);
    EXPECT_EQ(linked, (std::vector<int>{1, 1, 0}));
    // At y = 4 locus 0 drops out, and with it the only linked pair.
    EXPECT_EQ(count_linked_loci(3, minor, pv, 0.05, 4, linked), 2);
    EXPECT_EQ(linked, (std::vector<int>{0, 0, 0}));
}

namespace {

// The summary-statistics flags of these tests, cleared again afterwards.
struct LDStats {
    LDStats() {
        set(true);
        SumStat.beginPass();
    }
    ~LDStats() {
        set(false);
        SumStat.beginPass();
    }
    static void set(bool v) {
        SumStat.MEAN_ALL_DPRIME = SumStat.MEAN_ALL_R2 = SumStat.ALL_ADJ_DPRIME = v;
        SumStat.ALL_ADJ_R2 = SumStat.MEAN_ADJ_DPRIME = SumStat.MEAN_ADJ_R2 = v;
        SumStat.FLANK_DPRIME = SumStat.FLANK_R2 = v;
    }
};

std::vector<double> values(const MY_TArrayAsVector<double>& v) {
    std::vector<double> out;
    for (int i = 0; i < v.count; ++i) out.push_back(v[i]);
    return out;
}

void expect_values(const MY_TArrayAsVector<double>& v, const std::vector<double>& expected,
                   const char* what) {
    const std::vector<double> got = values(v);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " " << i;
        else
            EXPECT_NEAR(got[i], expected[i], 1e-12) << what << " " << i;
    }
}

}  // namespace

// Three samples of one pass, in order: every sample gives one value to the
// per-sample statistics ("not computed" when it has none), and the adjacent
// pairs of all samples follow each other.
TEST(LDSummary, EverySampleOfThePassGetsItsValues) {
    LDStats stats;
    LogCapture log;
    const double NA = std::nan("");
    {
        // Loci 0 and 1 in full association, locus 2 independent of both:
        // pair (0,1) |D'| = r2 = 1; pairs (0,2) and (1,2) D = 0.
        Sample f;
        f.s.MakeExactTestLD = 0;
        f.add("A A A", 10);
        f.add("A A B", 10);
        f.add("B B A", 10);
        f.add("B B B", 10);
        const std::string doc = f.run(1000);
        EXPECT_NE(doc.find("Mean |D'| and mean r2 over 3 of 3 pairs of loci"), std::string::npos);
    }
    {
        Sample f;  // one polymorphic locus
        f.add("A A", 3);
        f.add("A B", 2);
        f.run(1000);
        EXPECT_TRUE(log.reported("WARNING", 167));
    }
    {
        // The last allele of locus 0 has no gamete: the pair's last cell
        // has no D' and the pair is left out.
        Sample f;
        f.s.MakeExactTestLD = 0;
        f.add_table({{5, 0}, {0, 5}, {0, 0}});
        const std::string doc = f.run(1000);
        EXPECT_NE(doc.find("over 0 of 1 pairs"), std::string::npos);
        EXPECT_EQ(doc.find("nan"), std::string::npos);
        EXPECT_EQ(doc.find("inf"), std::string::npos);
        EXPECT_NE(doc.find("       *|"), std::string::npos);
    }
    expect_values(SumStat.meanAllDPrime, {1.0 / 3, NA, NA}, "mean D'");
    expect_values(SumStat.meanAllR2, {1.0 / 3, NA, NA}, "mean r2");
    // Adjacent pairs (0,1) and (1,2) of the first sample, (0,1) of the third.
    expect_values(SumStat.allAdjDPrime, {1, 0, NA}, "adjacent D'");
    expect_values(SumStat.allAdjR2, {1, 0, NA}, "adjacent r2");
    expect_values(SumStat.meanAdjDPrime, {0.5, NA, NA}, "mean adjacent D'");
    expect_values(SumStat.meanAdjR2, {0.5, NA, NA}, "mean adjacent r2");
    expect_values(SumStat.flankDPrime, {0, NA, NA}, "flanking D'");
    expect_values(SumStat.flankR2, {0, NA, NA}, "flanking r2");

    // Header and line keep the same columns, "NA" where nothing was computed.
    SumStat.expectPerSample(3);
    SumStat.headerLine = "";
    SumStat.statsLine = "";
    SumStat.outputHeader(STANDARD);
    SumStat.outputStats(STANDARD);
    const std::string header = SumStat.headerLine, line = SumStat.statsLine;
    EXPECT_EQ(test_support::LogCapture::count_in(header, "\t"),
              test_support::LogCapture::count_in(line, "\t"));
    EXPECT_NE(header.find("mean_D'_3\t"), std::string::npos);
    EXPECT_NE(header.find("adj_R2_3\t"), std::string::npos);
    EXPECT_NE(line.find("NA\t"), std::string::npos);
    EXPECT_EQ(line.find("nan"), std::string::npos);
}

// Without the coefficient tables nothing is computed: the sample's values
// are "not computed", not 0.
TEST(LDSummary, NoCoefficientsGiveNoValues) {
    LDStats stats;
    Sample f;
    f.s.MakeExactTestLD = 0;
    f.s.ComputeDvalues = 0;
    f.add("A A", 4);
    f.add("B B", 4);
    const std::string doc = f.run(1000);
    EXPECT_NE(doc.find("  1: Observed contingency table"), std::string::npos);
    EXPECT_EQ(doc.find(" 3: Table of disequilibrium values"), std::string::npos);
    ASSERT_EQ(SumStat.meanAllDPrime.count, 1);
    EXPECT_TRUE(std::isnan(SumStat.meanAllDPrime[0]));
    EXPECT_TRUE(std::isnan(SumStat.meanAdjR2[0]));
    ASSERT_EQ(SumStat.allAdjDPrime.count, 1);
    EXPECT_TRUE(std::isnan(SumStat.allAdjDPrime[0]));
}

// The exact test over all pairs: pair lines in order, untestable pairs, and
// the same number of batches for every pair of a long chain.
TEST(LDPairs, PairLinesInOrderWithUntestablePairs) {
    Sample f;
    // Loci 0 and 2 are polymorphic but never complete together; locus 1 is
    // monomorphic and is left out of the list.
    f.add("A k x", 3);
    f.add("B k ?", 2);
    f.add("? k y", 4);
    f.add("A k ?", 1);
    f.add("? j x", 0);
    initialize_ran3(-5);
    const std::string doc = f.run(1000);
    // locus 1 carries k and j (count 0): polymorphic by its alleles.
    EXPECT_NE(doc.find("Pair (0, 1) Exact P=1  +-  0 (0 Steps done)\n"), std::string::npos) << doc;
    EXPECT_NE(doc.find("Pair (0, 2) Exact P=1  +-  0 (0 Steps done)\n"), std::string::npos);
    EXPECT_NE(doc.find("Pair (1, 2) Exact P="), std::string::npos);
    EXPECT_LT(doc.find("Pair (0, 1)"), doc.find("Pair (0, 2)"));
    EXPECT_LT(doc.find("Pair (0, 2)"), doc.find("Pair (1, 2)"));
}

TEST(LDPairs, LongChainsRunTheSameBatchesForEveryPair) {
    struct Case {
        double precision;
        const char* steps;
    };
    // 100001 steps: 100001 / 20000 + 1 = 6 batches; a precision that any
    // s.d. meets stops after the third batch.
    const Case cases[] = {{0, "(120000 Steps done)"}, {2, "(60000 Steps done)"}};
    for (const Case& c : cases) {
        Sample f;
        f.s.PrecisionOnPValueLD = c.precision;
        f.s.MarkovChainDememorisationStepsLD = 10;
        f.add("A x k", 3);
        f.add("A y j", 2);
        f.add("B y k", 4);
        f.add("B x j", 1);
        initialize_ran3(-9);
        const std::string doc = f.run(100001);
        EXPECT_EQ(test_support::LogCapture::count_in(doc, c.steps), 3) << doc;
    }
}

// A chain that cannot run is refused before the test; 0 steps or no exact
// test skip it quietly. The coefficient tables follow in every case, and
// the histogram flag of the settings is the caller's again afterwards.
TEST(LDPairs, BadChainSettingsAreRefusedAndSettingsRestored) {
    struct Case {
        int exact;
        long length;
        int burnin;
        bool tested, refused;
    };
    const Case cases[] = {
        {1, 2000, 100, true, false}, {1, -5, 100, false, true},    {1, 2000, -1, false, true},
        {1, 0, 100, false, false},   {0, 2000, 100, false, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Sample f;
        f.s.MakeExactTestLD = c.exact;
        f.s.MarkovChainDememorisationStepsLD = c.burnin;
        f.s.PrintFlagHistogramLD = 1;
        f.add("A x", 3);
        f.add("B y", 3);
        initialize_ran3(-3);
        const std::string doc = f.run(c.length);
        EXPECT_EQ(doc.find("Exact test using a Markov chain :") != std::string::npos, c.tested)
            << c.length << " " << c.burnin;
        EXPECT_EQ(log.reported("ERROR", 55), c.refused) << c.length << " " << c.burnin;
        EXPECT_NE(doc.find("  1: Observed contingency table"), std::string::npos);
        EXPECT_EQ(f.s.PrintFlagHistogramLD, 1);
    }
}

// A pair whose table cannot be built for an entry too short for its loci
// has no P value: "N.A." in the document and "NA" in the batch row, and it
// never counts as linked.
TEST(LDPairs, TableThatCannotBeBuiltLeavesPNotComputed) {
    LogCapture log;
    Sample f;
    f.add("A x k", 3);
    f.add("B y", 2);  // no locus 2
    f.add("A y j", 2);
    initialize_ran3(-8);
    const std::string doc = f.run(1000);
    EXPECT_NE(doc.find("Pair (0, 2) Exact P=N.A.  +-  N.A. (0 Steps done)\n"), std::string::npos)
        << doc;
    EXPECT_NE(doc.find("Pair (0, 1) Exact P=0"), std::string::npos);
    EXPECT_TRUE(log.reported("ERROR", 60));
    EXPECT_TRUE(log.reported("WARNING", 155));
}
