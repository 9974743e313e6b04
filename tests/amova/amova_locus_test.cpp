// The AMOVA averaged over loci: sums, indices, the permutation test of the
// summed null distributions and the bootstrap over loci.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "amova/amova_results.h"
#include "core/random.h"
#include "core/sumstat.h"

namespace {

amova_results* record(int type) {
    auto* a = new amova_results();
    a->type = type;
    return a;
}

void reset_sumstat() {
    SumStat.GLOBAL_FSTAT = true;
    SumStat.hasFIS = SumStat.hasFST = SumStat.hasFCT = SumStat.hasFSC = SumStat.hasFIT = false;
    SumStat.FIS = SumStat.FST = SumStat.FCT = SumStat.FSC = SumStat.FIT = -1;
}

const char* const kHead =
    "\n===================================================="
    "\nGlobal AMOVA results as a weighted average over loci"
    "\n====================================================\n"
    "\n----------------------------------------------------"
    "\nAMOVA design and results (average over 2 loci):"
    "\n----------------------------------------------------\n\n"
    "------------------------------------------------------------------------\n"
    " Source of               Sum of           Variance            Percentage\n"
    " variation               squares          components          variation\n"
    "------------------------------------------------------------------------\n";

std::string pad(const std::string& s, int w) {
    return std::string(static_cast<std::size_t>(w > static_cast<int>(s.size()) ? w - s.size() : 0),
                       ' ') +
           s;
}

// Two loci of a one-group design:
//   locus A: SSD 3 and 5, Va 0.75, Vb 1.25, VT 2, null Va {0.25, 1, 0.5}
//   locus B: SSD 1 and 4, Va -0.25, Vb 1.25, VT 1, null Va {0, 0.5}
// Sums: SSD 4 and 9 (total 13), Va 0.5, Vb 2.5, VT 3; FST = 0.5 / 3.
// Observed mean Va 0.25 against the null means 0.125, 0.75 and 0.25
// (locus B has no third value): one beyond, one equal.
TEST(AmovaAverages, OneGroupDesignTextIndicesAndTest) {
    AMOVA_table t;
    amova_results* a = record(1);
    a->SSD2 = 3, a->SSD3 = 5, a->vc1 = 0.75, a->vc2 = 1.25, a->vcT = 2, a->SSDT = 8;
    for (double v : {0.25, 1.0, 0.5}) a->Va.Add(v);
    amova_results* b = record(1);
    b->SSD2 = 1, b->SSD3 = 4, b->vc1 = -0.25, b->vc2 = 1.25, b->vcT = 1, b->SSDT = 5;
    for (double v : {0.0, 0.5}) b->Va.Add(v);
    t.results.Add(a);
    t.results.Add(b);
    reset_sumstat();
    std::ostringstream out;
    t.print_average_loci(out, nullptr);

    const std::string expected =
        std::string(kHead) + " Among\n populations" + pad("4.000", 20) + pad("0.50000", 20) +
        pad("16.66667", 20) + "\n\n Within\n populations" + pad("9.000", 20) + pad("2.50000", 20) +
        pad("83.33333", 20) +
        "\n------------------------------------------------------------------------\n Total" +
        pad("13.000", 26) + pad("3.00000", 20) +
        "\n------------------------------------------------------------------------\n"
        "\n\nAverage F-Statistics over all loci\n Fixation Indices\n       FST : " +
        pad("0.16667", 12) + "\n" +
        "\n------------------\nSignificance tests (3 permutations)\n------------------\n\n"
        "Va and FST : P(rand. value > obs. value)  = " +
        pad("0.33333", 8) + "\n             P(rand. value = obs. value)  = " + pad("0.33333", 8) +
        "\n                                  P-value = " + pad("0.66667", 8) + "\n\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_TRUE(SumStat.hasFST);
    EXPECT_DOUBLE_EQ(SumStat.FST, 0.5 / 3);
    EXPECT_FALSE(SumStat.hasFIS || SumStat.hasFSC || SumStat.hasFCT || SumStat.hasFIT);
}

// Indices of each design from summed components (two loci each), and what
// reaches the summary statistics.
TEST(AmovaAverages, IndicesByDesignType) {
    const double nan = std::nan("");
    struct Case {
        int type;
        double v1[5], v2[5];             // vc1..vc4 and vcT of the two loci
        double fis, fst, fsc, fct, fit;  // nan: not stored
    };
    const Case cases[] = {
        // Sums 1, 2, 3 (VT 6): FIS = 2 / 5, FST = 1 / 6, FIT = 3 / 6.
        {2, {0.5, 1, 1, 0, 3}, {0.5, 1, 2, 0, 3}, 0.4, 1.0 / 6, nan, nan, 0.5},
        // Groups: sums 1, 1, 2 (VT 4): FCT 1/4, FST 2/4, FSC 1/3.
        {3, {0.5, 0.5, 1, 0, 2}, {0.5, 0.5, 1, 0, 2}, nan, 0.5, 1.0 / 3, 0.25, nan},
        // Four levels: sums 1, 1, 1, 1 (VT 4): FIS 1/2, FSC 1/3, FCT 1/4,
        // FIT 3/4; no FST.
        {4, {0.5, 0.5, 0.5, 0.5, 2}, {0.5, 0.5, 0.5, 0.5, 2}, 0.5, nan, 1.0 / 3, 0.25, 0.75},
        // Four levels, sums 2, 1, 1, -1 (VT 3): Vc + Vd = 0 leaves FIS
        // without a value; FSC = 1 / (1 + 1 - 1), FCT 2/3, FIT 4/3.
        {4, {1, 1, 1, -1, 2}, {1, 0, 0, 0, 1}, nan, nan, 1, 2.0 / 3, 4.0 / 3},
        // One population: FIS = Va / (Va + Vb) = 1 / 4.
        {6, {0.5, 1.5, 0, 0, 2}, {0.5, 1.5, 0, 0, 2}, 0.25, nan, nan, nan, nan},
        // No variance at all: guarded indices are 0.
        {1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, nan, 0, nan, nan, nan},
    };
    int row = 0;
    for (const Case& c : cases) {
        AMOVA_table t;
        for (const double* v : {c.v1, c.v2}) {
            amova_results* r = record(c.type);
            r->vc1 = v[0], r->vc2 = v[1], r->vc3 = v[2], r->vc4 = v[3], r->vcT = v[4];
            t.results.Add(r);
        }
        reset_sumstat();
        std::ostringstream out;
        t.print_average_loci(out, nullptr);
        auto check = [&](const char* name, bool has, double value, double want, bool stored) {
            EXPECT_EQ(has, stored) << "row " << row << " " << name;
            if (!stored) return;
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(value)) << "row " << row << " " << name;
            } else {
                EXPECT_NEAR(value, want, 1e-12) << "row " << row << " " << name;
            }
        };
        // FIS is stored by the designs that have it (the fourth row's
        // without a value); other missing values mean not stored.
        const bool fisStored = c.type == 2 || c.type == 4 || c.type == 6;
        check("FIS", SumStat.hasFIS, SumStat.FIS, c.fis, fisStored);
        check("FST", SumStat.hasFST, SumStat.FST, c.fst, !std::isnan(c.fst));
        check("FSC", SumStat.hasFSC, SumStat.FSC, c.fsc, !std::isnan(c.fsc));
        check("FCT", SumStat.hasFCT, SumStat.FCT, c.fct, !std::isnan(c.fct));
        check("FIT", SumStat.hasFIT, SumStat.FIT, c.fit, !std::isnan(c.fit));
        if (row == 3) {
            EXPECT_NE(out.str().find("      FIS : " + pad("N.A.", 12)), std::string::npos);
        }
        EXPECT_NE(out.str().find("No permutations were done"), std::string::npos);
        ++row;
    }
}

TEST(AmovaAverages, EmptyInvalidAndStubDesigns) {
    reset_sumstat();
    AMOVA_table empty;
    std::ostringstream none;
    empty.print_average_loci(none, nullptr);
    EXPECT_EQ(none.str(), "");

    for (int type : {0, 8}) {
        AMOVA_table t;
        t.results.Add(record(type));
        t.results.Add(record(type));
        std::ostringstream out;
        t.print_average_loci(out, nullptr);
        EXPECT_EQ(out.str(), std::string(kHead) + (type == 0 ? "Invalid AMOVA case\n" : ""));
    }
    EXPECT_FALSE(SumStat.hasFIS || SumStat.hasFST || SumStat.hasFSC || SumStat.hasFCT ||
                 SumStat.hasFIT);
}

// Six identical loci: every bootstrap replicate gives FST = 1 / 4, and the
// 20000 replicates draw 6 indices each from the one random stream.
TEST(AmovaAverages, BootstrapOverMoreThanFiveLoci) {
    for (int loci : {5, 6}) {
        AMOVA_table t;
        for (int i = 0; i < loci; ++i) {
            amova_results* r = record(1);
            r->vc1 = 0.5, r->vc2 = 1.5, r->vcT = 2;
            t.results.Add(r);
        }
        reset_sumstat();
        int seed = -12345;
        ran3(&seed);
        std::ostringstream out;
        t.print_average_loci(out, nullptr);
        const double next = ran3(&seed);

        int reference = -12345;
        ran3(&reference);
        const int draws = loci > 5 ? 20000 * loci : 0;
        for (int d = 0; d < draws; ++d) ran3(&reference);
        EXPECT_EQ(next, ran3(&reference)) << loci << " loci";

        const std::string text = out.str();
        const std::size_t at = text.find(
            "\nFST bootstrap percentile values (over 20000 bootstraps)"
            "\n-------------------------------------------------------\n\n");
        if (loci == 5) {
            EXPECT_EQ(at, std::string::npos);
            continue;
        }
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(text.find(" 0.05 %    : 0.25000\n"), std::string::npos);
        EXPECT_NE(text.find(" 50 %      : 0.25000\n"), std::string::npos);
        EXPECT_NE(text.find(" 99.95 %   : 0.25000\n\n\n"), std::string::npos);
    }
}

// Folding the records' null distributions into the table's sums, locus by
// locus, leaves the summary as it is with every list kept: the same sums in
// the same order. Design 4 tests four levels; the lists have other lengths
// than the first one's (longer ones count up to its length, shorter ones
// contribute nothing past theirs), Vd is missing from one locus, and one
// table is folded only part of the way.
TEST(AmovaAverages, FoldedNullDistributionsGiveTheSameSummary) {
    const int kLength[5] = {40, 25, 60, 40, 1};
    auto fill = [&](AMOVA_table& t, int upTo) {
        int seed = -777;
        ran3(&seed);
        for (int i = 0; i < 5; ++i) {
            amova_results* r = record(4);
            r->vc1 = 0.1 * i, r->vc2 = 0.3, r->vc3 = 0.2 + 0.01 * i, r->vc4 = 0.7, r->vcT = 1.3;
            r->SSD1 = 1 + i, r->SSD2 = 2, r->SSD3 = 3, r->SSD4 = 4, r->SSDT = 10 + i;
            MY_TArrayAsVector<double>* lists[4] = {&r->Va, &r->Vb, &r->Vc, &r->Vd};
            for (int level = 0; level < 4; ++level) {
                if (level == 3 && i == 2) continue;
                // Around each observed component, so that both sides count.
                const double centre = level == 0 ? 0.2 : level == 1 ? 0.3 : level == 2 ? 0.22 : 0.7;
                for (int j = 0; j < kLength[i]; ++j) lists[level]->Add(centre + ran3(&seed) - 0.5);
            }
            t.results.Add(r);
            if (i < upTo) t.fold_null_distributions();
        }
    };
    auto summary = [](const AMOVA_table& t) {
        reset_sumstat();
        std::ostringstream out;
        t.print_average_loci(out, nullptr);
        return out.str();
    };
    AMOVA_table kept, folded, partly;
    fill(kept, 0);
    fill(folded, 5);
    fill(partly, 2);
    const std::string expected = summary(kept);
    ASSERT_NE(expected.find("Significance tests (40 permutations)"), std::string::npos);
    EXPECT_EQ(summary(folded), expected);
    EXPECT_EQ(summary(partly), expected);
    // A folded record keeps no list.
    for (int i = 0; i < 5; ++i) {
        const amova_results& r = *folded.results.data[i];
        EXPECT_EQ(r.Va.lim + r.Vb.lim + r.Vc.lim + r.Vd.lim, 0) << "locus " << i;
    }
    EXPECT_EQ(partly.results.data[2]->Va.count, kLength[2]);
}

}  // namespace
