// DNA sequence comparison: the character-pair codes, the seven distances on
// hand-checked pairs, and the packed all-pairs counts against a plain
// site-by-site walk written from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "datatypes/dnadist.h"
#include "datatypes/popdna.h"
#include "../support/test_support.h"

namespace {

using dnadist::compare_nucleotides;

// ---- character-pair codes ----

// Nucleotides an IUPAC letter stands for, as a bit set (A 1, C 2, G 4, T 8).
int iupac(char c) {
    switch (c) {
    case 'A': return 1;
    case 'C': return 2;
    case 'G': return 4;
    case 'T': return 8;
    case 'R': return 1 | 4;
    case 'Y': return 2 | 8;
    case 'M': return 1 | 2;
    case 'K': return 4 | 8;
    case 'S': return 2 | 4;
    case 'W': return 1 | 8;
    case 'H': return 1 | 2 | 8;
    case 'B': return 2 | 4 | 8;
    case 'V': return 1 | 2 | 4;
    case 'D': return 1 | 4 | 8;
    case 'N': return 15;
    default: return 0;
    }
}
bool digit(char c) { return c >= '0' && c <= '3'; }

// The codes told another way: letters whose nucleotide sets overlap do not
// differ; disjoint sets are a transition or transversion between
// nucleotides (R and Y count as one transversion state), else ambiguous.
int expected_code(char x, char y) {
    if (x == y) return 0;
    if (x == '-') return iupac(y) ? 3 : 0;
    if (!iupac(x) && !digit(x)) return 0;
    if (y == '-') return 3;
    if (digit(x)) return digit(y) ? 4 : 0;
    const int a = iupac(x), b = iupac(y);
    if (!b || (a & b)) return 0;
    const int purines = 1 | 4;
    const bool two_states = (a == purines || a == (2 | 8) || __builtin_popcount(a) == 1) &&
                            (b == purines || b == (2 | 8) || __builtin_popcount(b) == 1);
    if (!two_states) return 4;
    if (__builtin_popcount(a) == 1 && __builtin_popcount(b) == 1 &&
        ((a | b) == purines || (a | b) == (2 | 8)))
        return 1;
    // A nucleotide or R/Y against the other kind.
    const bool a_purine = (a & purines) != 0, b_purine = (b & purines) != 0;
    return a_purine != b_purine ? 2 : 4;
}

TEST(NucleotideComparison, TableRows) {
    struct Case {
        char x, y;
        int code;
    } cases[] = {
        {'A', 'G', 1}, {'C', 'T', 1}, {'G', 'A', 1}, {'T', 'C', 1},  // transitions
        {'A', 'C', 2}, {'T', 'G', 2}, {'C', 'R', 2}, {'A', 'Y', 2}, {'R', 'Y', 2}, {'Y', 'G', 2},
        {'A', '-', 3}, {'N', '-', 3}, {'2', '-', 3}, {'-', 'B', 3}, {'-', 'W', 3}, {'B', '-', 3},
        {'D', '-', 3}, {'H', '-', 3}, {'V', '-', 3}, {'G', 'M', 4}, {'A', 'K', 4}, {'M', 'K', 4},
        {'W', 'S', 4}, {'B', 'A', 4}, {'V', 'T', 4}, {'0', '3', 4}, {'3', '1', 4}, {'A', 'R', 0},
        {'A', 'M', 0}, {'R', 'M', 0}, {'N', 'A', 0}, {'B', 'C', 0}, {'-', '0', 0}, {'-', '?', 0},
        {'-', '-', 0}, {'A', 'A', 0},  // the last row's asymmetry
        {'a', 'g', 0}, {'a', 'C', 0}, {'.', 'A', 0}, {'?', 'A', 0}, {'?', '-', 0}, {'A', '?', 0},
        {'A', '0', 0}, {'0', 'A', 0}, {'R', 'A', 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_nucleotides(c.x, c.y), c.code) << c.x << " against " << c.y;
        EXPECT_EQ(expected_code(c.x, c.y), c.code) << "oracle: " << c.x << " against " << c.y;
    }
    PopulDNA sample;
    EXPECT_EQ(sample.compare_nucleotides('0', '-'), 3);
    EXPECT_EQ(sample.compare_nucleotides('-', '0'), 0);
}

TEST(NucleotideComparison, EveryPairOfTheAlphabet) {
    const std::string alphabet = "ACGTRYMKSWHBVDN0123-?.acgnX*";
    for (char x : alphabet)
        for (char y : alphabet)
            EXPECT_EQ(compare_nucleotides(x, y), expected_code(x, y)) << x << " against " << y;
}

// The table is filled at compile time row by row: every byte pair, also the
// bytes no sequence should hold, must read as the rules say.
TEST(NucleotideComparison, EveryPairOfBytes) {
    std::string wrong;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const char cx = static_cast<char>(x), cy = static_cast<char>(y);
            if (compare_nucleotides(cx, cy) != expected_code(cx, cy) && wrong.size() < 200)
                wrong += std::to_string(x) + "/" + std::to_string(y) + " ";
        }
    EXPECT_EQ(wrong, "");
}

// ---- a sample of sequences ----

struct Sample {
    std::vector<std::unique_ptr<HaploDef>> defs;
    PopulDNA pop;
    // The matrix with one row per entry: the tests read it entry by entry.
    explicit Sample(const std::vector<std::string>& seqs, char missing = '?') {
        pop.distinct_rows_wanted = false;
        pop.profile.MissingData = missing;
        for (const std::string& s : seqs) {
            defs.emplace_back(new HaploDef());
            defs.back()->definition = s.c_str();
            pop.haplotypeEntries.Add(new PHaploDef(defs.back().get(), 1));
        }
    }
    const char* seq(int i) const { return defs[static_cast<std::size_t>(i)]->definition.str; }
    int run(int method, int i = 1, int j = 0) {
        static const PopulDNA::DistFn fns[] = {&PopulDNA::diff_dist,   &PopulDNA::jk_dist,
                                               &PopulDNA::kim2p_dist,  &PopulDNA::p_dist,
                                               &PopulDNA::tajnei_dist, &PopulDNA::tamura_dist,
                                               &PopulDNA::tamnei_dist};
        if (method >= 4) pop.comp_nucl_freq();
        return (pop.*fns[method])(seq(i), seq(j));
    }
};

// s1 ACGTACGTAC
// s2 GCGTACGTAA   site 1 A/G (transition), site 10 C/A (transversion)
// Composition of both: A 6, C 5, G 5, T 4 of 20 -> C .25 T .2 A .3 G .25.
const std::vector<std::string> kPair = {"ACGTACGTAC", "GCGTACGTAA"};

TEST(DnaDistances, HandCheckedPair) {
    const double L = 10, p = 0.2;
    // Jukes-Cantor: b = 1 - 4p/3.
    const double b = 1 - 4 * p / 3;
    // Kimura: P = Q = 0.1, w1 = 1 - 2P - Q = 0.7, w2 = 1 - 2Q = 0.8.
    const double P = 0.1, Q = 0.1, w1 = 0.7, w2 = 0.8;
    const double kc1 = 1 / w1, kc3 = (1 / w1 + 1 / w2) / 2;
    const double kvar = (kc1 * kc1 * P + kc3 * kc3 * Q - std::pow(kc1 * P + kc3 * Q, 2)) / L;
    // Kimura, a = 2: c1 = w1^-1.5, c3 = (w1^-1.5 + w2^-1.5) / 2.
    const double gc1 = std::pow(w1, -1.5), gc3 = (std::pow(w1, -1.5) + std::pow(w2, -1.5)) / 2;
    const double kgvar = (gc1 * gc1 * P + gc3 * gc3 * Q - std::pow(gc1 * P + gc3 * Q, 2)) / L;
    // Tamura: GC .5, C = 2 * .5 * .5 = .5, w1 = 1 - P/C - Q = 0.7, w2 = 0.8;
    // c3 = .5/w1 + .5/w2 equals Kimura's c3 here.
    // Tajima-Nei: x(AG) = x(AC) = .1, gA gG = gA gC = .075,
    // h = (.01/.075 + .01/.075) / 2, sum g^2 = .255, b = (1 - .255 + p^2/h) / 2.
    const double h = 0.01 / 0.075, tb = (1 - 0.255 + p * p / h) / 2;
    // Tamura-Nei: P1 .1, P2 0, Q .1; gR .55, gY .45; k1 = .15/.55, k2 = .1/.45.
    const double k1 = 2 * .3 * .25 / .55, k2 = 2 * .2 * .25 / .45;
    const double t1 = 1 - .1 / k1 - .1 / 1.1, t2 = 1 - .1 / .9, t3 = 1 - .1 / (2 * .55 * .45);
    const double k3 = 2 * .55 * .45 - k1 * .45 - k2 * .55;
    const double E1 = 2 * .3 * .25 * .55 - .55 * .55 * .1 - .3 * .25 * .1;
    const double E2 = 2 * .2 * .25 * .45 - .45 * .45 * 0 - .2 * .25 * .1;
    const double c1 = 2 * .3 * .25 * .55 / E1, c2 = 2 * .2 * .25 * .45 / E2;
    const double c3 =
        2 * .09 * .0625 / (.55 * E1) + 2 * .0625 * .04 / (.45 * E2) +
        (.3025 * (.0625 + .04) + .2025 * (.09 + .0625)) / (2 * .3025 * .2025 - .55 * .45 * .1);
    const double tnvar = (c1 * c1 * .1 + c3 * c3 * .1 - std::pow(c1 * .1 + c3 * .1, 2)) / L;
    // Tamura-Nei, a = 1: powers -1 of the w, c = w^-2.
    const double tn1 = k1 / t1 + k2 / t2 + k3 / t3 - 2 * (.55 * .45 + .3 * .25 + .25 * .2);
    const double d1 = 1 / (t1 * t1), d2 = 1 / (t2 * t2),
                 d3 = (k1 / 1.1) * d1 + (k2 / .9) * d2 +
                      (1 / (t3 * t3)) * ((.09 + .0625) / (2 * .3025) + (.04 + .0625) / (2 * .2025));
    const double tn1var = (d1 * d1 * .1 + d3 * d3 * .1 - std::pow(d1 * .1 + d3 * .1, 2)) / L;
    (void)c2;

    struct Case {
        int method;
        double gamma;
        double dist, var;
    } cases[] = {
        {0, 0, 2, 10 * p * (1 - p)},
        {3, 0, p, p * (1 - p) / L},
        {1, 0, -0.75 * std::log(b), p * (1 - p) / (L * b * b)},
        {1, 2, 0.75 * 2 * (std::pow(b, -0.5) - 1), p * (1 - p) * std::pow(b, -3) / L},
        {1, -1, 0.75 * -1 * (b - 1), p * (1 - p) * std::pow(b, 0) / L},  // power form, a < 0
        {2, 0, 0.5 * std::log(1 / w1) + 0.25 * std::log(1 / w2), kvar},
        {2, 2, (std::pow(w1, -0.5) + 0.5 * std::pow(w2, -0.5) - 1.5), kgvar},
        {5, 0, -0.5 * std::log(w1) - 0.25 * std::log(w2), kvar},
        {5, 2, -0.5 * std::log(w1) - 0.25 * std::log(w2), kvar},  // no gamma form
        {4, 0, -tb * std::log(1 - p / tb), p * (1 - p) / (std::pow(1 - p / tb, 2) * L)},
        {6, 0, -k1 * std::log(t1) - k2 * std::log(t2) - k3 * std::log(t3), tnvar},
        {6, 1, tn1, tn1var},
    };
    for (const Case& c : cases) {
        Sample s(kPair);
        s.pop.gamma_a = c.gamma;
        ASSERT_EQ(s.run(c.method), 1) << c.method;
        EXPECT_NEAR(s.pop.pair_dist, c.dist, 1e-12) << "method " << c.method << " a " << c.gamma;
        EXPECT_NEAR(s.pop.pair_dist_var, c.var, 1e-12) << "method " << c.method << " a " << c.gamma;
    }
    Sample s(kPair);
    ASSERT_EQ(s.pop.comp_nucl_freq(), 1);
    const double freq[4] = {.25, .2, .3, .25};  // C T A G
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(s.pop.nucl_freq[k], freq[k], 1e-15);
    EXPECT_NEAR(s.pop.gc_content, 0.5, 1e-15);
}

TEST(DnaDistances, IdenticalSequencesAreZero) {
    for (int method = 0; method <= 6; ++method) {
        Sample s({"ACGTTGCA", "ACGTTGCA"});
        s.pop.pair_dist = s.pop.pair_dist_var = 7;
        EXPECT_EQ(s.run(method), 1) << method;
        EXPECT_EQ(s.pop.pair_dist, 0) << method;
        EXPECT_EQ(s.pop.pair_dist_var, 0) << method;
    }
}

TEST(DnaDistances, NotComputable) {
    struct Case {
        std::vector<std::string> seqs;
        int method;
        const char* kind;
        int msg;
        double dist;  // pair_dist after the failure (7 = left as it was)
    } cases[] = {
        {{"AAAA", "CCCA"}, 1, "WARNING", 162, -0.75},  // p = 3/4
        {{"AAAA", "GGAA"}, 2, "WARNING", 163, 7},      // P = .5, Q = 0: w1 = 0
        {{"AACG", "GACG"}, 4, "ERROR", 164, 7},        // no T
        {{"ATAT", "AAAT"}, 5, "ERROR", 171, 7},        // GC 0
        {{"AACG", "GACG"}, 6, "WARNING", 176, 0},      // no T
        {{"ACGT", "CAGT"}, 6, "WARNING", 176, 0},      // Q = .5: w3 = 1 - .5/(2 .5 .5) = 0
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        Sample s(c.seqs);
        s.pop.pair_dist = 7;
        EXPECT_EQ(s.run(c.method), 0) << c.method;
        EXPECT_TRUE(log.reported(c.kind, c.msg)) << c.method << log.text();
        EXPECT_EQ(s.pop.pair_dist, c.dist) << c.method;
    }
}

// Sites and differences of short pairs, one row per rule (weights 1 unless
// the row says otherwise). '?' missing unless given.
TEST(DnaDistances, SiteRules) {
    struct Case {
        const char* s1;
        const char* s2;
        char missing;
        double wts, wtv, wdel;
        int method;
        double sites, diffs;
    } cases[] = {
        {"AC", "-C", '?', 1, 1, 1, 0, 2, 1},  // gap: weighted difference
        {"AC", "-C", '?', 1, 1, 0, 0, 2, 0},  // indel weight 0: a site
        {"AC", "-C", '?', 1, 1, 2, 0, 3, 2},  // indel weight 2
        {"AC", "-C", '?', 1, 1, 1, 1, 2, 0},  // JC: a site, no difference
        {"AC", "-C", '-', 1, 1, 1, 1, 1, 0},  // JC with '-' missing: skipped
        {"AC", "-C", '?', 1, 1, 1, 4, 1, 0},  // Tajima-Nei: skipped
        {"AC", "?C", '?', 1, 1, 1, 0, 2, 0},  // code 0 is a site
        {"AC", "?C", '?', 1, 1, 1, 1, 2, 0},
        {"AC", "?C", '?', 1, 1, 1, 5, 1, 0},  // Tamura: skipped
        {"??", "??", '?', 1, 1, 1, 0, 0, 0},  // equal missing
        {"--", "--", '?', 1, 1, 1, 0, 2, 0},  // two gaps: sites for 0 and 3
        {"--", "--", '?', 1, 1, 1, 1, 0, 0},  // not for 1
        {"AC", "GC", '?', 0, 1, 1, 0, 2, 0},  // transition weight 0
        {"AC", "GC", '?', 0, 1, 1, 1, 2, 0},
        {"AC", "GC", '?', 0, 1, 1, 4, 2, 0},
        {"AC", "GC", '?', 3, 1, 1, 0, 4, 3},  // weight 3
        {"AC", "KC", '?', 3, 2, 1, 0, 3, 2},  // ambiguous: the smaller weight
        {"AC", "KC", '?', 0, 2, 1, 0, 3, 0},  // ts 0: the transversion weight, no difference
        {"AC", "KC", '?', 0, 0, 1, 0, 2, 0},
        {"AC", "KC", '?', 1, 1, 1, 1, 2, 1},  // JC: a difference
        {"AC", "KC", '?', 1, 1, 1, 2, 2, 0},  // K2P: a site
        {"AC", "YC", '?', 1, 1, 1, 2, 2, 1},  // code 2 with Y: a transversion
        {"AC", "YC", '?', 1, 1, 1, 6, 1, 0},  // but not for Tamura-Nei
        {"A", "", '?', 1, 1, 1, 0, 1, 0},     // a shorter text is missing data
    };
    for (const Case& c : cases) {
        dnadist::Params p;
        p.ts_weight = c.wts;
        p.tv_weight = c.wtv;
        p.indel_weight = c.wdel;
        p.missing = c.missing;
        const auto counts =
            dnadist::count_pair(c.s1, int(std::strlen(c.s1)), c.s2, int(std::strlen(c.s2)), nullptr,
                                int(std::strlen(c.s1)), c.missing);
        const dnadist::Tally t = dnadist::tally(c.method, counts, p);
        EXPECT_EQ(t.sites, c.sites) << c.s1 << "/" << c.s2 << " method " << c.method;
        const double diffs = c.method == 2 ? t.transitions + t.transversions : t.diffs;
        EXPECT_EQ(diffs, c.diffs) << c.s1 << "/" << c.s2 << " method " << c.method;
    }
}

// ---- plain walk, written from the rules site by site ----

struct RefTally {
    double sites = 0, diffs = 0;
    int ts = 0, pyr = 0, tv = 0;
    int pairs[dnadist::kPairs] = {0, 0, 0, 0, 0, 0};
};

int pair_index(char x, char y) {  // both nucleotides, differing
    const std::string s = std::string(1, std::min(x, y)) + std::max(x, y);
    const char* names[] = {"AC", "AG", "AT", "CG", "CT", "GT"};
    for (int k = 0; k < 6; ++k)
        if (s == names[k]) return k;
    return -1;
}
bool nuc(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }

RefTally reference(int method, const std::string& s1, const std::string& s2,
                   const std::vector<int>& usable, char m, double wts, double wtv, double wdel) {
    RefTally r;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        if (usable[i] != 1) continue;
        const char x = i < s1.size() ? s1[i] : m, y = i < s2.size() ? s2[i] : m;
        const int code = x == y ? -1 : compare_nucleotides(x, y);
        if (method == 4 || method == 6) {
            if (x == y) {
                if (x != m && x != '-') r.sites += 1;
                continue;
            }
            if (!nuc(x) || !nuc(y)) continue;
            r.sites += 1;
            const int k = pair_index(x, y);
            ++r.pairs[k];
            const bool transition = k == dnadist::kAG || k == dnadist::kCT;
            if (method == 4) {
                if ((transition && wts > 0) || (!transition && wtv > 0)) r.diffs += 1;
            } else if (k == dnadist::kAG && wts > 0) {
                ++r.ts;
            } else if (k == dnadist::kCT && wts > 0) {
                ++r.pyr;
            } else if (!transition && wtv > 0) {
                ++r.tv;
            }
        } else if (method == 1 || method == 2 || method == 5) {
            if (x == y) {
                if (x != m && x != '-') r.sites += 1;
                continue;
            }
            if (code == 1 || code == 2 || code == 4) {
                r.sites += 1;
                if (method == 1 && ((code != 2 && wts > 0) || (code == 2 && wtv > 0))) r.diffs += 1;
                if (method != 1 && code == 1 && wts > 0) ++r.ts;
                if (method != 1 && code == 2 && wtv > 0) ++r.tv;
            } else if (method == 5) {
                if (x != m && y != m && x != '-' && y != '-') r.sites += 1;
            } else if (!(m == '-' && (x == '-' || y == '-'))) {
                r.sites += 1;
            }
        } else {
            if (x == y) {
                if (x != m) r.sites += 1;
                continue;
            }
            switch (code) {
            case 1:
                r.sites += wts > 0 ? wts : 1;
                r.diffs += wts > 0 ? wts : 0;
                break;
            case 2:
                r.sites += wtv > 0 ? wtv : 1;
                r.diffs += wtv > 0 ? wtv : 0;
                break;
            case 3:
                r.sites += wdel > 0 ? wdel : 1;
                r.diffs += wdel > 0 ? wdel : 0;
                break;
            case 4:
                if (wts > 0) {
                    const double w = wts > wtv ? wtv : wts;
                    r.sites += w;
                    r.diffs += w;
                } else {
                    r.sites += wtv > 0 ? wtv : 1;
                }
                break;
            default: r.sites += 1;
            }
        }
    }
    if (method == 2 || method == 5) r.diffs = r.ts + r.tv;
    if (method == 6) r.diffs = r.ts + r.pyr + r.tv;
    return r;
}

void expect_same(const RefTally& r, const dnadist::Tally& t, const std::string& what) {
    EXPECT_DOUBLE_EQ(t.sites, r.sites) << what;
    EXPECT_DOUBLE_EQ(t.diffs, r.diffs) << what;
    if (what.find("method 2") != std::string::npos || what.find("method 5") != std::string::npos ||
        what.find("method 6") != std::string::npos) {
        EXPECT_EQ(t.transitions, r.ts) << what;
        EXPECT_EQ(t.pyr_transitions, r.pyr) << what;
        EXPECT_EQ(t.transversions, r.tv) << what;
    }
    if (what.find("method 4") != std::string::npos) {
        for (int k = 0; k < dnadist::kPairs; ++k) EXPECT_EQ(t.pairs[k], r.pairs[k]) << what;
    }
}

// Sequences near one ancestor, holding nucleotides, every ambiguity code,
// digits, gaps, missing data, lower case and stray characters, some of them
// shorter than the first.
std::vector<std::string> random_sequences(std::mt19937& rng, int n, int sites, char missing) {
    const std::string odd = std::string("RYMKSWHBVDN0123-acgt.*") + missing;
    std::uniform_int_distribution<int> base(0, 3), oddc(0, int(odd.size()) - 1), pct(0, 99);
    std::string ancestor;
    for (int i = 0; i < sites; ++i) ancestor += "ACGT"[base(rng)];
    std::vector<std::string> seqs;
    for (int h = 0; h < n; ++h) {
        std::string s = ancestor;
        for (char& c : s) {
            const int r = pct(rng);
            if (r < 8)
                c = "ACGT"[base(rng)];
            else if (r < 14)
                c = odd[static_cast<std::size_t>(oddc(rng))];
        }
        if (h > 0 && pct(rng) < 15)
            s.resize(static_cast<std::size_t>(std::max(0, sites - 1 - pct(rng) % 9)));
        if (h > 1 && pct(rng) < 20) s = seqs[static_cast<std::size_t>(pct(rng) % h)];  // a repeat
        seqs.push_back(s);
    }
    return seqs;
}

TEST(DnaDistances, PackedCountsEqualTheSiteBySiteWalk) {
    std::mt19937 rng(20261214);
    const struct {
        double wts, wtv, wdel;
    } weights[] = {{1, 1, 1},   {0, 1, 1}, {1, 0, 0},      {2, 0.5, -1},
                   {0.5, 3, 2}, {0, 0, 0}, {0.25, 0.25, 4}};
    for (char missing : {'?', '-', 'N', 'A'}) {
        for (int sites : {1, 63, 64, 65, 200}) {
            const std::vector<std::string> seqs = random_sequences(rng, 12, sites, missing);
            std::vector<int> usable(static_cast<std::size_t>(sites));
            for (int& u : usable) u = rng() % 10 == 0 ? 0 : 1;
            std::vector<const char*> ptrs;
            std::vector<int> lens;
            for (const auto& s : seqs) {
                ptrs.push_back(s.c_str());
                lens.push_back(int(s.size()));
            }
            dnadist::Packed packed;
            packed.build(ptrs, lens, usable.data(), sites, missing);
            for (std::size_t a = 0; a < seqs.size(); ++a) {
                for (std::size_t b = 0; b < seqs.size(); ++b) {
                    const auto plain = dnadist::count_pair(ptrs[a], lens[a], ptrs[b], lens[b],
                                                           usable.data(), sites, missing);
                    ASSERT_TRUE(packed.count(int(a), int(b)) == plain) << a << " " << b;
                    for (const auto& w : weights) {
                        dnadist::Params p;
                        p.ts_weight = w.wts;
                        p.tv_weight = w.wtv;
                        p.indel_weight = w.wdel;
                        p.missing = missing;
                        for (int method = 0; method <= 6; ++method) {
                            const std::string what = "method " + std::to_string(method) +
                                                     " missing " + missing + " pair " +
                                                     std::to_string(a) + "," + std::to_string(b);
                            expect_same(reference(method, seqs[a], seqs[b], usable, missing, w.wts,
                                                  w.wtv, w.wdel),
                                        dnadist::tally(method, plain, p), what);
                        }
                    }
                }
            }
        }
    }
}

// ---- the matrix ----

TEST(DnaDistanceMatrix, EqualsThePairwiseOperations) {
    std::mt19937 rng(7);
    const double gammas[] = {0, 0.5, -1.5, 2};
    const struct {
        double wts, wtv, wdel;
    } weights[] = {{1, 1, 1}, {0, 1, 1}, {2, 0.5, 0}, {1, 0, 3}};
    for (char missing : {'?', '-'}) {
        const int sites = 130;
        // Repeats, one of them ahead of its first copy: the matrix reuses
        // the results of distinct pairs met in either order.
        std::vector<std::string> seqs = random_sequences(rng, 6, sites, missing);
        seqs.insert(seqs.begin(), seqs[4]);
        seqs.push_back(seqs[2]);
        seqs.push_back(seqs[0]);
        for (int method = 0; method <= 7; ++method) {
            for (double a : gammas) {
                for (const auto& w : weights) {
                    test_support::LogCapture log;
                    Sample s(seqs, missing);
                    s.pop.usable_locus = new int[sites];
                    for (int i = 0; i < sites; ++i) s.pop.usable_locus[i] = i % 11 == 3 ? 0 : 1;
                    s.pop.num_usable_loci = 100;
                    s.pop.dist_method = method;
                    s.pop.gamma_a = a;
                    s.pop.transition_weight = w.wts;
                    s.pop.transversion_weight = w.wtv;
                    s.pop.indel_weight = w.wdel;
                    settings set;
                    const int built = s.pop.compute_distance_matrix(nullptr, &set, 1);
                    ASSERT_NE(s.pop.dist_mat, nullptr);
                    const RectMat& d = *s.pop.dist_mat;
                    const double scale = method == 0 || method == 7 ? 1 : 100;
                    bool all = true;
                    for (int i = 0; i < int(seqs.size()) && all; ++i) {
                        for (int j = 0; j < i; ++j) {
                            if (!s.run(method == 7 ? 0 : method, i, j)) {
                                all = false;
                                EXPECT_EQ(built, 0);
                                EXPECT_TRUE(log.reported("ERROR", 136));
                                break;
                            }
                            EXPECT_EQ(d(i, j), s.pop.pair_dist * scale)
                                << method << " " << i << "," << j;
                            EXPECT_EQ(d(j, i),
                                      std::sqrt(std::max(0.0, s.pop.pair_dist_var)) * scale);
                            EXPECT_TRUE(std::isfinite(d(i, j)) && std::isfinite(d(j, i)));
                        }
                    }
                    if (all) {
                        EXPECT_EQ(built, 1) << method;
                    }
                }
            }
        }
    }
}

// One sample asked again and again, as the per-sample analyses do: the
// counts of the first matrix are kept or not, reused or renewed, and each
// matrix still equals the pairwise operations. A sequence edited in place,
// or a site made unusable, must not be answered from the counts of before.
TEST(DnaDistanceMatrix, RepeatedRequestsFollowTheData) {
    std::mt19937 rng(99);
    std::string ancestor;
    for (int i = 0; i < 90; ++i) ancestor += "ACGT"[rng() % 4];
    std::vector<std::string> distinct;
    for (int h = 0; h < 7; ++h) {
        std::string x = ancestor;
        for (int k = 0; k < 6; ++k) x[rng() % 90] = "ACGT"[rng() % 4];
        x[static_cast<std::size_t>(h * 11)] = "-?RACGT"[h];  // distinct, some not nucleotides
        distinct.push_back(x);
    }
    std::vector<std::string> repeated = distinct;
    repeated.push_back(distinct[2]);
    repeated.insert(repeated.begin() + 1, distinct[4]);
    for (const auto& seqs : {distinct, repeated}) {
        Sample s(seqs);
        const int sites = 90;
        s.pop.usable_locus = new int[sites];
        for (int i = 0; i < sites; ++i) s.pop.usable_locus[i] = 1;
        settings set;
        auto check = [&](const std::string& what) {
            ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 1) << what;
            const RectMat& d = *s.pop.dist_mat;
            for (int i = 0; i < int(seqs.size()); ++i)
                for (int j = 0; j < i; ++j) {
                    ASSERT_EQ(s.run(s.pop.dist_method, i, j), 1) << what;
                    EXPECT_EQ(d(i, j), s.pop.pair_dist) << what << " " << i << "," << j;
                    EXPECT_EQ(d(j, i), std::sqrt(std::max(0.0, s.pop.pair_dist_var))) << what;
                }
        };
        for (int method : {0, 2, 6, 0, 1}) {
            s.pop.dist_method = method;
            check("method " + std::to_string(method) + " of " + std::to_string(seqs.size()));
        }
        s.defs[3]->definition.str[10] = s.defs[3]->definition.str[10] == 'A' ? 'G' : 'A';
        check("after an edit");
        check("after an edit, again");
        s.pop.usable_locus[10] = 0;
        check("after a site dropped");
        s.pop.profile.MissingData = 'A';
        check("with another missing-data character");
    }
}

TEST(DnaDistanceMatrix, LowerCaseIsNoNucleotide) {
    // Upper-casing belongs to the run preparation: here a lower-case letter
    // is a compared site without a difference, as the table gives it.
    settings set;
    const struct {
        const char* a;
        const char* b;
        double dist;
    } cases[] = {{"ACGTA", "GCGTT", 2}, {"acgta", "gcgtt", 0}};
    for (const auto& c : cases) {
        Sample s({c.a, c.b});
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 1);
        EXPECT_EQ((*s.pop.dist_mat)(1, 0), c.dist) << c.a;
        // Five compared sites either way: variance 5 (d/5)(1 - d/5).
        EXPECT_NEAR((*s.pop.dist_mat)(0, 1), std::sqrt(5 * (c.dist / 5) * (1 - c.dist / 5)), 1e-12);
    }
}

TEST(DnaDistanceMatrix, EdgeCases) {
    settings set;
    {  // one haplotype: a 1 x 1 matrix of 0
        Sample s({"ACGT"});
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 1);
        EXPECT_EQ(s.pop.dist_mat->nrows, 1);
        EXPECT_EQ((*s.pop.dist_mat)(0, 0), 0);
        EXPECT_EQ(s.pop.max_pairwise_diff, 0);
    }
    {  // 5 differences in 100 sites, method 3 scaled: 5, s.d. sqrt(.05 .95 / 100) 100
        std::string a(100, 'A'), b = a;
        for (int i = 0; i < 5; ++i) b[static_cast<std::size_t>(i)] = 'C';
        Sample s({a, b});
        s.pop.dist_method = 3;
        s.pop.num_usable_loci = 100;
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 1), 1);
        EXPECT_NEAR((*s.pop.dist_mat)(1, 0), 5, 1e-12);
        EXPECT_NEAR((*s.pop.dist_mat)(0, 1), std::sqrt(.05 * .95 / 100) * 100, 1e-12);
        EXPECT_EQ(s.pop.max_pairwise_diff, 5);
        s.pop.dist_method = 0;  // no scale for method 0
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 1), 1);
        EXPECT_EQ((*s.pop.dist_mat)(1, 0), 5);
    }
    {  // Jukes-Cantor beyond saturation: 162, then 136, the cell stays 0
        test_support::LogCapture log;
        Sample s({"AAAA", "CCCA"});
        s.pop.dist_method = 1;
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
        EXPECT_TRUE(log.reported("WARNING", 162));
        EXPECT_TRUE(log.reported("ERROR", 136));
        EXPECT_EQ((*s.pop.dist_mat)(1, 0), 0);
    }
    {  // a setting that is not a number is refused; a huge shape is not
        for (double bad : {NAN, INFINITY}) {
            test_support::LogCapture log;
            Sample s({"ACGT", "ACGA"});
            s.pop.dist_method = 1;
            s.pop.gamma_a = bad;
            EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
            EXPECT_TRUE(log.reported("ERROR", 136));
            EXPECT_EQ(s.pop.dist_mat, nullptr);
        }
        Sample s({"ACGT", "ACGA"});
        s.pop.transition_weight = INFINITY;
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
    }
    {  // a cancelled run stops after the current row
        Sample s({"ACGT", "ACGA", "ACCA"});
        settings cancel;
        cancel.CancelRun = 1;
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &cancel, 0), 0);
    }
    {  // sequences too long for the 16-bit count store
        std::string a(70000, 'A'), b = a, c = a;
        for (int i = 0; i < 70000; i += 7)
            b[static_cast<std::size_t>(i)] = 'G';  // 10000 transitions
        for (int i = 0; i < 70000; i += 10)
            c[static_cast<std::size_t>(i)] = 'T';  // 7000 transversions
        c[3] = '-';
        Sample s({a, b, c, b});
        s.pop.dist_method = 0;
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 1);
        const RectMat& d = *s.pop.dist_mat;
        EXPECT_EQ(d(1, 0), 10000);
        EXPECT_EQ(d(2, 0), 7000 + 1);
        // b against c: 10000 + 7000 sites differ, 1000 of them (multiples of 70) twice
        // counted, and site 3 is a gap against A.
        EXPECT_EQ(d(2, 1), 10000 + 7000 - 1000 + 1);
        EXPECT_EQ(d(3, 1), 0);
        EXPECT_EQ(d(3, 2), d(2, 1));
    }
    {  // an empty list
        test_support::LogCapture log;
        Sample s({});
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
        EXPECT_TRUE(log.reported("ERROR", 108));
    }
}

}  // namespace

// A matrix with one row per distinct sequence stands for the entry-by-entry
// matrix: every pair of entries reads, through the rows of its entries, the
// value and s.d. of the plain matrix (to the bit, the sign of a zero
// included), and the log, the largest difference and the last pair's fields
// are the same. Where a pair would report a message, or its sequences give
// other counts in the other order, the plain matrix is built instead.
TEST(DnaDistanceMatrix, DistinctRowsStandForEveryPairOfEntries) {
    std::mt19937 rng(41);
    int shared = 0;
    auto bits = [](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    auto without_times = [](const std::string& t) {
        std::string out = test_support::without_numbers(t, " ms");
        for (std::size_t at; (at = out.find("done ! ( ms)")) != std::string::npos;)
            out.replace(at, 12, "done");
        return out;
    };
    for (char missing : {'?', '-'}) {
        const int sites = 60;
        for (int trial = 0; trial < 6; ++trial) {
            // Few distinct sequences, each met several times, as with one
            // line per gene copy.
            const std::vector<std::string> distinct = random_sequences(rng, 5, sites, missing);
            std::vector<std::string> seqs;
            for (int k = 0; k < 14; ++k) seqs.push_back(distinct[rng() % distinct.size()]);
            for (int method = 0; method <= 6; ++method) {
                for (double a : {0.0, 0.5}) {
                    std::string logs[2];
                    Sample plain(seqs, missing), rows(seqs, missing);
                    rows.pop.distinct_rows_wanted = true;
                    int built[2];
                    for (int v = 0; v < 2; ++v) {
                        PopulDNA& p = (v ? rows : plain).pop;
                        p.usable_locus = new int[sites];
                        for (int i = 0; i < sites; ++i) p.usable_locus[i] = i % 7 == 2 ? 0 : 1;
                        p.num_usable_loci = 50;
                        p.dist_method = method;
                        p.gamma_a = a;
                        test_support::LogCapture log;
                        settings set;
                        built[v] = p.compute_distance_matrix(nullptr, &set, 1);
                        logs[v] = without_times(log.text());
                    }
                    const std::string what = std::string(1, missing) + " trial " +
                                             std::to_string(trial) + " method " +
                                             std::to_string(method) + " a " + std::to_string(a);
                    ASSERT_EQ(built[1], built[0]) << what;
                    EXPECT_EQ(logs[1], logs[0]) << what;
                    if (!built[0]) continue;
                    const std::vector<int>& r = rows.pop.dist_rows;
                    const RectMat& d = *plain.pop.dist_mat;
                    const RectMat& c = *rows.pop.dist_mat;
                    if (r.empty()) {
                        ASSERT_EQ(c.nrows, int(seqs.size())) << what;
                    } else {
                        ++shared;
                        ASSERT_EQ(r.size(), seqs.size()) << what;
                        EXPECT_LT(c.nrows, int(seqs.size())) << what;
                    }
                    ASSERT_EQ(rows.pop.entries_covered(int(seqs.size())), int(seqs.size()));
                    for (int i = 0; i < int(seqs.size()); ++i)
                        for (int j = 0; j < int(seqs.size()); ++j)
                            EXPECT_EQ(bits(rows.pop.entry_distance(i, j)), bits(d(i, j)))
                                << what << " " << i << "," << j;
                    EXPECT_EQ(rows.pop.max_pairwise_diff, plain.pop.max_pairwise_diff) << what;
                    EXPECT_EQ(bits(rows.pop.pair_dist), bits(plain.pop.pair_dist)) << what;
                    EXPECT_EQ(bits(rows.pop.pair_dist_var), bits(plain.pop.pair_dist_var)) << what;
                    EXPECT_EQ(rows.pop.pair_sites, plain.pop.pair_sites) << what;
                    EXPECT_EQ(rows.pop.pair_diffs, plain.pop.pair_diffs) << what;
                }
            }
        }
    }
    // Most of these data share rows: the comparison above is not empty.
    EXPECT_GT(shared, 20);
}
