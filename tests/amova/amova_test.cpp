#include "amova/amova.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/amova_inputs.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "model/dmat.h"
#include "samples/sample.h"

using test_support::LogCapture;
using test_support::ScratchDir;

namespace {

// A project in miniature: haplotypes 0 .. S-1 with a distance matrix,
// samples given as one haplotype number per gene copy (an individual's two
// copies side by side for genotypic data), grouped into a structure.
struct Fixture : test_support::AmovaInputs {
    // All distances 1 between different haplotypes (number of differences
    // between one-site haplotypes).
    explicit Fixture(int haplotypes = 2, bool genotypic = false)
        : test_support::AmovaInputs("amova", haplotypes) {
        for (int i = 0; i < haplotypes; ++i)
            for (int j = 0; j < i; ++j) dm(i, j) = 1;
        samples.profile.GenotypicData = genotypic ? 1 : 0;
        samples.profile.GameticPhase = 0;
        s.TaskNumber = 512;
        s.HaplAMOVA = 1;
        s.NumPermutationsAMOVA = 0;
        s.IncludeIndividualLevel = genotypic ? 1 : 0;
        s.ResultsFile = dir.file("res.htm").c_str();
        SumStat.GLOBAL_FSTAT = true;
        SumStat.hasFIS = SumStat.hasFST = SumStat.hasFCT = SumStat.hasFSC = SumStat.hasFIT = false;
    }

    // Adds a sample to group g (groups are numbered in order of first use).
    Population* add(const char* name, const std::vector<int>& copies, int g) {
        Population* p = new Population();
        p->name = name;
        p->sampleSize = static_cast<double>(copies.size());
        PHaploList& list = samples.profile.GenotypicData ? p->geneCopyEntries : p->haplotypeEntries;
        for (int h : copies) list.Add(new PHaploDef(defs[h].get(), 1));
        samples.populations.Add(p);
        if (static_cast<int>(st.groups.size()) <= g) st.groups.resize(g + 1);
        st.groups[g].push_back(p);
        return p;
    }

    // Numbers the samples group by group, as the project does, and runs
    // (locus 1: as one locus of the locus-by-locus analysis).
    void run(int locus = 0) {
        int k = 0;
        for (auto& g : st.groups)
            for (Population* p : g) p->sampleIndex = k++;
        Amova a(s, &st, &samples, &dm, nullptr, nullptr, nullptr, 1, locus, &rec);
        doc.flush();
    }
    std::string document() { return doc.text(); }
};

// The genotypic data of the individual designs: individuals in brackets.
//   A: (0,0) (1,1)   B: (1,1) (1,1)   C: (0,1) (1,1)   D: (1,1) (1,1)
// Within samples (pairs of different copies / copies): A 4/4, B 0, C 3/4,
// D 0, so SSD_WP = 1.75; within individuals half the distance of each
// heterozygote: SSD_WI = 0.5. All 16 copies: 3 zeros, 13 ones, 39 pairs.
void add_genotypic(Fixture& f, bool twoGroups) {
    f.add("A", {0, 0, 1, 1}, 0);
    f.add("B", {1, 1, 1, 1}, 0);
    f.add("C", {0, 1, 1, 1}, twoGroups ? 1 : 0);
    f.add("D", {1, 1, 1, 1}, twoGroups ? 1 : 0);
}

TEST(AmovaDesignCode, FollowsDataSettingsAndStructure) {
    struct Row {
        bool genotypic, phase, indiv, recessive, conventional;
        int groups, first, code;
    };
    const Row rows[] = {
        {false, false, false, false, false, 1, 1, 0},  // haplotypic
        {false, false, true, false, false, 1, 3, 3},
        {false, false, false, false, false, 2, 1, 5},
        {true, true, false, false, false, 1, 2, 3},  // known phase, no individuals
        {true, true, true, true, true, 1, 1, 2},     // known phase, individuals
        {true, true, true, false, false, 1, 0, 0},   // empty first group
        {true, true, true, false, false, 3, 2, 6},
        {true, false, true, false, false, 1, 1, 2},  // unknown phase, individuals
        {true, false, true, false, false, 1, 0, 2},  // empty first group
        {true, false, true, false, true, 1, 1, 0},   // conventional FST
        {true, false, true, false, true, 1, 0, 0},
        {true, false, true, false, true, 1, 2, 7},
        {true, false, false, false, false, 2, 1, 8},
        {true, false, false, true, false, 1, 4, 9},
        {true, false, true, true, false, 2, 4, 10},
        {true, false, true, false, false, 0, 0, 0},  // no group
    };
    for (const Row& r : rows)
        EXPECT_EQ(amova_design_code(r.genotypic, r.phase, r.indiv, r.recessive, r.conventional,
                                    r.groups, r.first),
                  r.code)
            << r.genotypic << r.phase << r.indiv << r.recessive << r.conventional
            << " g=" << r.groups << " P1=" << r.first;
}

TEST(AmovaDesigns, GroupsOfPopulationsAtTheGeneCopyLevel) {
    // Group 1: A (0,0), B (1,1); group 2: C (1,1), D (1,0); 8 copies.
    // Within samples only D differs: SSD_c = 1/2. Group 1 has 4 differing
    // pairs of 4 copies: W1 = 1; group 2 has 3 of 4: W2 = 3/4. All copies:
    // 3 zeros and 5 ones, 15 pairs / 8 = 1.875.
    // SSD_a = 1.875 - 1.75 = 0.125, SSD_b = 1.75 - 0.5 = 1.25, SSD_c = 0.5;
    // df 1, 2, 4. n = (8 - 8/4 - 8/4) / 2 = 2, n' = (4 - 16/8) / 1 = 2,
    // n'' = 8 - 32/8 = 4. Vc = 0.125, Vb = (0.625 - 0.125) / 2 = 0.25,
    // Va = (0.125 - 0.125 - 2 * 0.25) / 4 = -0.125, total 0.25.
    Fixture f;
    f.add("A", {0, 0}, 0);
    f.add("B", {1, 1}, 0);
    f.add("C", {1, 1}, 1);
    f.add("D", {1, 0}, 1);
    f.run();
    const amova_results& r = f.rec;
    EXPECT_EQ(r.type, AMOVA_G_P_H);
    EXPECT_EQ(r.df1, 1);
    EXPECT_EQ(r.df2, 2);
    EXPECT_EQ(r.df3, 4);
    EXPECT_EQ(r.dfT, 7);
    EXPECT_DOUBLE_EQ(r.SSD1, 0.125);
    EXPECT_DOUBLE_EQ(r.SSD2, 1.25);
    EXPECT_DOUBLE_EQ(r.SSD3, 0.5);
    EXPECT_DOUBLE_EQ(r.SSDT, 1.875);
    EXPECT_DOUBLE_EQ(r.vc1, -0.125);
    EXPECT_DOUBLE_EQ(r.vc2, 0.25);
    EXPECT_DOUBLE_EQ(r.vc3, 0.125);
    EXPECT_DOUBLE_EQ(r.vcT, 0.25);
    EXPECT_DOUBLE_EQ(r.FCT, -0.125 / 0.25);           // negative values are kept
    EXPECT_DOUBLE_EQ(r.FST, (-0.125 + 0.25) / 0.25);  // 0.5
    EXPECT_DOUBLE_EQ(r.FSC, 0.25 / (0.25 + 0.125));   // 2/3
    EXPECT_EQ(r.FIS, 0);
    EXPECT_TRUE(SumStat.hasFST && SumStat.hasFSC && SumStat.hasFCT);
    EXPECT_FALSE(SumStat.hasFIS || SumStat.hasFIT);
    EXPECT_DOUBLE_EQ(SumStat.FST, 0.5);
    const std::string doc = f.document();
    EXPECT_NE(doc.find("      FCT :     -0.50000\n"), std::string::npos) << doc;
    EXPECT_NE(doc.find(" Total            7          1.875        0.25000\n"), std::string::npos);
}

TEST(AmovaDesigns, OneGroupAtTheGeneCopyLevelIsUnbalanced) {
    // A (0,0), B (1,1,0): U = 5, df 1 and 3. Within: A 0, B 2 pairs / 3.
    // D = 4 cross pairs + 2 = 6: SSD_a = 6/5 - 2/3 = 8/15, SSD_b = 2/3.
    // n = (5 - (4 + 9) / 5) / 1 = 2.4; Va = (8/15 - 2/9) / 2.4 = 7/54,
    // Vb = 2/9 = 12/54, FST = 7/19.
    Fixture f;
    f.s.PopSpecificFST = 1;
    f.add("A", {0, 0}, 0);
    f.add("B", {1, 1, 0}, 0);
    f.run();
    const amova_results& r = f.rec;
    EXPECT_EQ(r.type, AMOVA_1G_P_H);
    EXPECT_EQ(r.df1, 1);
    EXPECT_EQ(r.df2, 3);
    EXPECT_DOUBLE_EQ(r.SSD2, 8.0 / 15);
    EXPECT_DOUBLE_EQ(r.SSD3, 2.0 / 3);
    EXPECT_DOUBLE_EQ(r.vc1, 7.0 / 54);
    EXPECT_DOUBLE_EQ(r.vc2, 12.0 / 54);
    EXPECT_DOUBLE_EQ(r.FST, 7.0 / 19);
    EXPECT_EQ(r.dfT, 4);
    // Population FST: (MSD_a - U * SSWP_p / (df_b N_p)) / (n total):
    // A: (8/15 - 0) / (2.4 * 19/54); B: (8/15 - 5 * (2/3) / (3 * 3)) / same.
    ASSERT_EQ(r.popFST.count, 2);
    const double denom = 2.4 * 19.0 / 54;
    EXPECT_NEAR(r.popFST[0], (8.0 / 15) / denom, 1e-12);
    EXPECT_NEAR(r.popFST[1], (8.0 / 15 - 5 * (2.0 / 3) / (3 * 3)) / denom, 1e-12);
}

// The genotypic designs on the data of add_genotypic; the table holds, per
// design, what a hand calculation gives.
TEST(AmovaDesigns, GenotypicDesignsMatchHandCalculation) {
    struct Case {
        const char* what;
        bool twoGroups, indiv;
        int type;
        int df1, df2, df3, df4, dfT;
        double vc1, vc2, vc3, vc4, fst, fsc, fct, fit, fis;
    };
    const Case cases[] = {
        // Four levels, 8 individuals: SSD_a = 39/16 - W (W = 12/8 + 7/8),
        // SSD 1/16, 5/8, 5/4, 1/2 on df 1, 2, 4, 8; n = (16 - 4 - 4) / 2 = 4,
        // n' = 4 * 16 * (1/8 - 1/16) = 4, n'' = 16 - 128/16 = 8.
        // Vd = 1/16, Vc = (5/16 - 1/16) / 2 = 1/8, Vb = (5/16 - 5/16) / 4 = 0,
        // Va = (1/16 - 5/16 - 0) / 8 = -1/32; total 5/32. FST, not printed,
        // is (Va + Vb) / total all the same.
        {"groups with individuals", true, true, AMOVA_G_P_I, 1, 2, 4, 8, 7, -1.0 / 32, 0, 1.0 / 8,
         1.0 / 16, -0.2, 0, -0.2, (-1.0 / 32 + 1.0 / 8) / (5.0 / 32), (1.0 / 8) / (3.0 / 16)},
        // One group, individuals: SSD_a = 39/16 - 7/4 = 11/16 on 3 df,
        // SSD_b = 7/4 - 1/2 on 4 df, SSD_c = 1/2 on 8 df; n = (16 - 64/16) / 3
        // = 4. Vc = 1/16, Vb = (5/16 - 1/16) / 2 = 1/8, Va = (11/48 - 15/48) / 4
        // = -1/48; total 1/6.
        {"one group with individuals", false, true, AMOVA_1G_P_I, 3, 4, 8, 0, 7, -1.0 / 48, 1.0 / 8,
         1.0 / 16, 0, -0.125, 0, 0, 0.625, 2.0 / 3},
        // Unknown phase without individuals, gene copies moved in pairs:
        // SSD 1/16, 5/8, 7/4 on df 1, 2, 12; n = 4, n' = 8 - 64/16 = 4,
        // n'' = 8. Vc = 7/48, Vb = (15/48 - 7/48) / 4 = 1/24,
        // Va = (3/48 - 7/48 - 8/48) / 8 = -1/32; total 5/32.
        {"groups without individuals", true, false, AMOVA_G_P_IH, 1, 2, 12, 0, 15, -1.0 / 32,
         1.0 / 24, 7.0 / 48, 0, 1.0 / 15, 2.0 / 9, -0.2, 0, 0},
        // One group without individuals: SSD_a = 11/16 on 3 df, SSD_b = 7/4
        // on 12 df, n = (16 - 4) / 3 = 4: Va = (11/48 - 7/48) / 4 = 1/48,
        // Vb = 7/48, FST = 1/8.
        {"one group without individuals", false, false, AMOVA_1G_P_IH, 3, 12, 0, 0, 15, 1.0 / 48,
         7.0 / 48, 0, 0, 0.125, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(2, true);
        f.s.IncludeIndividualLevel = c.indiv;
        add_genotypic(f, c.twoGroups);
        f.run();
        const amova_results& r = f.rec;
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.df1, c.df1);
        EXPECT_EQ(r.df2, c.df2);
        EXPECT_EQ(r.df3, c.df3);
        EXPECT_EQ(r.df4, c.df4);
        EXPECT_EQ(r.dfT, c.dfT);
        EXPECT_NEAR(r.vc1, c.vc1, 1e-12);
        EXPECT_NEAR(r.vc2, c.vc2, 1e-12);
        EXPECT_NEAR(r.vc3, c.vc3, 1e-12);
        EXPECT_NEAR(r.vc4, c.vc4, 1e-12);
        EXPECT_NEAR(r.vcT, c.vc1 + c.vc2 + c.vc3 + c.vc4, 1e-12);
        EXPECT_NEAR(r.FST, c.fst, 1e-12);
        EXPECT_NEAR(r.FSC, c.fsc, 1e-12);
        EXPECT_NEAR(r.FCT, c.fct, 1e-12);
        EXPECT_NEAR(r.FIT, c.fit, 1e-12);
        EXPECT_NEAR(r.FIS, c.fis, 1e-12);
    }
}

TEST(AmovaDesigns, OnePopulationOfIndividuals) {
    // Individuals (0,0) (1,1) (0,1) (1,1): 3 zeros, 5 ones, 15 pairs / 8
    // copies: SSWP = 1.875; SSD_WI = 1/2 (one heterozygote). M = 4, df 3 and
    // 4: SSD_a = 1.375, SSD_b = 0.5; Va = (11/24 - 3/24) / 2 = 1/6,
    // Vb = 1/8, FIS = (1/6) / (7/24) = 4/7.
    Fixture f(2, true);
    f.s.PopSpecificFIS = 1;
    f.add("A", {0, 0, 1, 1, 0, 1, 1, 1}, 0);
    f.run();
    const amova_results& r = f.rec;
    EXPECT_EQ(r.type, AMOVA_1G_1P_I);
    EXPECT_EQ(r.df1, 3);
    EXPECT_EQ(r.df2, 4);
    EXPECT_DOUBLE_EQ(r.SSD3, 1.375);
    EXPECT_DOUBLE_EQ(r.SSD4, 0.5);
    EXPECT_DOUBLE_EQ(r.SSDT, 1.875);
    EXPECT_DOUBLE_EQ(r.vc1, 1.0 / 6);
    EXPECT_DOUBLE_EQ(r.vc2, 1.0 / 8);
    EXPECT_DOUBLE_EQ(r.FIS, 4.0 / 7);
    EXPECT_EQ(r.dfT, 3);
    // The population FIS of its only sample is the design's FIS.
    ASSERT_EQ(r.popFIS.count, 1);
    EXPECT_NEAR(r.popFIS[0], 4.0 / 7, 1e-12);
    EXPECT_NE(f.document().find(" Total            7"), std::string::npos);
}

TEST(AmovaDesigns, NoVarianceGivesZeroIndices) {
    Fixture f;
    f.add("A", {1, 1}, 0);
    f.add("B", {1, 1}, 0);
    f.add("C", {1, 1, 1}, 1);
    f.add("D", {1, 1}, 1);
    f.s.NumPermutationsAMOVA = 3;  // k = 1, b = 4
    f.s.ResultsFile = f.dir.file("res.htm").c_str();
    f.run();
    EXPECT_EQ(f.rec.vcT, 1e-18);
    EXPECT_EQ(f.rec.FST, 0);
    EXPECT_EQ(f.rec.FSC, 0);
    EXPECT_EQ(f.rec.FCT, 0);
    // Every permuted value equals the observed one.
    EXPECT_EQ(f.rec.P_FST, 1);
    EXPECT_EQ(f.rec.P_FSC, 1);
    EXPECT_EQ(f.rec.P_FCT, 1);
    EXPECT_NE(f.document().find("Significance tests (4 permutations)"), std::string::npos);
    // Nothing reads the null values of this analysis: none are kept.
    EXPECT_EQ(f.rec.Va.count, 0);
}

TEST(AmovaDesigns, UndefinedIndicesOfTheFourLevelDesignAreNotPrinted) {
    // One individual per sample: no df among individuals within samples.
    Fixture f(2, true);
    f.add("A", {0, 1}, 0);
    f.add("B", {1, 1}, 0);
    f.add("C", {0, 0}, 1);
    f.add("D", {1, 0}, 1);
    f.run();
    EXPECT_EQ(f.rec.type, AMOVA_G_P_I);
    EXPECT_EQ(f.rec.df3, 0);
    for (double v : {SumStat.FIS, SumStat.FSC, SumStat.FCT, SumStat.FIT})
        EXPECT_FALSE(std::isinf(v));
    EXPECT_TRUE(std::isnan(SumStat.FCT) || std::isnan(SumStat.FIT) || std::isnan(SumStat.FIS));
    const std::string doc = f.document();
    EXPECT_EQ(doc.find("inf"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("nan"), std::string::npos) << doc;
    EXPECT_NE(doc.find("N.A."), std::string::npos);
}

TEST(AmovaDesigns, IllDefinedStructuresAreRefused) {
    struct Case {
        const char* what;
        bool genotypic;
        std::vector<std::vector<int>> samples;
        std::vector<int> groups;
    };
    const Case cases[] = {
        {"one sample per group", false, {{0, 1}, {1, 1}}, {0, 1}},
        {"one copy per sample", false, {{0}, {1}}, {0, 0}},
        {"odd copies among individuals", true, {{0, 1, 1}, {1, 1}}, {0, 0}},
        {"odd copies in groups", true, {{0, 1}, {1, 1, 0}, {0, 0}, {1, 1}}, {0, 0, 1, 1}},
        {"one individual", true, {{0, 1}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        Fixture f(2, c.genotypic);
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            f.add(("P" + std::to_string(i)).c_str(), c.samples[i], c.groups[i]);
        f.run();
        EXPECT_NE(log.text().find("ill-defined genetic structure"), std::string::npos);
        EXPECT_EQ(f.rec.df1, 0);
        EXPECT_EQ(f.rec.vcT, 0);
        EXPECT_EQ(f.document().find("AMOVA design and results"), std::string::npos);
    }
}

TEST(AmovaBatchRow, EveryBegunRowIsEnded) {
    ScratchDir dir("amova_batch");
    const std::string path = dir.file("amovares.sum");
    const int savedFlag = _AMOVA_RES_;
    TBatchStream* const savedStream = ofs_amova_res;
    _AMOVA_RES_ = 1;
    ofs_amova_res = new TBatchStream(path.c_str(), false);
    settings::input_file = "proj.vxp";
    {
        LogCapture log;
        Fixture refused;  // one sample per group: the design stops at once
        refused.add("A", {0, 1}, 0);
        refused.add("B", {1, 1}, 1);
        refused.run();
        Fixture stub(2, true);  // recessive data: the stub writes nothing
        stub.s.RecessiveAllelesEM = 1;
        stub.add("A", {0, 1}, 0);
        stub.add("B", {1, 1}, 0);
        stub.run();
        EXPECT_EQ(stub.rec.type, AMOVA_1G_P_RIH);
        Fixture done;  // 1G_P_H without permutations: twelve values
        done.add("A", {0, 0}, 0);
        done.add("B", {1, 1, 0}, 0);
        done.run();
        Fixture cancelled;
        cancelled.s.NumPermutationsAMOVA = 10;
        cancelled.s.CancelRun = 1;
        cancelled.add("A", {0, 0}, 0);
        cancelled.add("B", {1, 1, 0}, 0);
        cancelled.run();
    }
    delete ofs_amova_res;
    ofs_amova_res = savedStream;
    _AMOVA_RES_ = savedFlag;
    const auto lines = test_support::split_lines(test_support::read_file(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "proj.vxp\t");
    EXPECT_EQ(lines[1], "proj.vxp\t");
    // df 1, 3; Va 7/54, Vb 2/9; FST 7/19.
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex("proj\\.vxp\\t1\\t3\\t0\\t0\\t0\\.1296\\d*\\t"
                                              "0\\.2222\\d*\\t0\\t0\\t0\\.3684\\d*\\t0\\t0\\t0")))
        << lines[2];
    EXPECT_EQ(lines[3].rfind("proj.vxp\t1\t3\t", 0), 0u) << lines[3];
}

TEST(AmovaNullDistribution, ValueAndArrangementFormats) {
    std::ostringstream a, b;
    double minusHalf = -0.5, big = 12.25;
    print_VXL_DOUBLE(minusHalf, &a);
    print_VXL_DOUBLE(big, &b);
    EXPECT_EQ(a.str(), "-0.5000000000\n");
    EXPECT_EQ(b.str(), "+12.2500000000\n");

    Fixture f;
    f.add("A", {0}, 0);
    f.add("B", {0}, 0);
    f.add("C", {0}, 1);
    f.add("D", {0}, 1);
    f.add("E", {0}, 1);
    Population* order[5] = {f.st.groups[0][0], f.st.groups[1][0], f.st.groups[0][1],
                            f.st.groups[1][1], f.st.groups[1][2]};
    for (int i = 0; i < 5; ++i) f.samples.populations.data[i]->sampleIndex = i;
    Amova idle(f.s, &f.st, &f.samples, &f.dm, nullptr, nullptr, nullptr, 0, 0, &f.rec);
    FloatsAndPops x(0.25, 5, order);
    std::ostringstream out;
    idle.print_p(x, &out);
    EXPECT_EQ(out.str(), "[1,3],[2,4,5]\t\t+0.2500000000\n");
}

// All-pairs form of the three-level group design: sigma2a for an
// assignment of samples (lists of haplotype numbers) to groups, with the
// coefficients of the unbalanced design written from their definitions.
double plain_sigma_a(const std::vector<std::vector<int>>& samples,
                     const std::vector<std::vector<int>>& groups, const DistMat& dm) {
    auto ssd = [&](const std::vector<int>& copies) {
        double sum = 0;
        for (std::size_t i = 0; i < copies.size(); ++i)
            for (std::size_t j = 0; j < i; ++j) sum += dm(copies[i], copies[j]);
        return copies.empty() ? 0 : sum / copies.size();
    };
    std::vector<int> all;
    double within = 0, amongPop = 0, sumNp2OverNg = 0, sumNp2 = 0, sumNg2 = 0;
    int P = 0;
    for (const auto& g : groups) {
        std::vector<int> groupCopies;
        double ng = 0, np2 = 0;
        for (int s : g) {
            groupCopies.insert(groupCopies.end(), samples[s].begin(), samples[s].end());
            within += ssd(samples[s]);
            ng += samples[s].size();
            np2 += double(samples[s].size()) * samples[s].size();
            ++P;
        }
        amongPop += ssd(groupCopies);
        sumNp2OverNg += np2 / ng;
        sumNp2 += np2;
        sumNg2 += ng * ng;
        all.insert(all.end(), groupCopies.begin(), groupCopies.end());
    }
    const double N = all.size();
    const int G = groups.size();
    const double ssdA = ssd(all) - amongPop, ssdB = amongPop - within, ssdC = within;
    const double n = (N - sumNp2OverNg) / (P - G);
    const double n1 = (sumNp2OverNg - sumNp2 / N) / (G - 1);
    const double n2 = (N - sumNg2 / N) / (G - 1);
    const double vc = ssdC / (N - P), vb = (ssdB / (P - G) - vc) / n;
    return (ssdA / (G - 1) - vc - n1 * vb) / n2;
}

TEST(AmovaPermutations, PopulationNullValuesMatchTheirArrangement) {
    // Unbalanced samples over three haplotypes of distances 1, 2 and 3.
    const std::vector<std::vector<int>> data = {
        {0, 0, 1}, {1, 2}, {2, 2, 2, 0}, {0, 1, 1, 1, 2}, {2, 1}};
    const std::vector<int> groupOf = {0, 0, 1, 1, 1};
    Fixture f(3);
    f.dm(1, 0) = 1;
    f.dm(2, 0) = 2;
    f.dm(2, 1) = 3;
    f.s.NumPermutationsAMOVA = 20;  // k = 4, b = 6: 24 permutations
    f.s.KeepNullDistrib = 1;
    for (std::size_t i = 0; i < data.size(); ++i)
        f.add(("S" + std::to_string(i + 1)).c_str(), data[i], groupOf[i]);
    int seed = -12345;
    ran3(&seed);
    f.run();
    EXPECT_NEAR(f.rec.vc1, plain_sigma_a(data, {{0, 1}, {2, 3, 4}}, f.dm), 1e-12);
    ASSERT_EQ(f.rec.Va.count, 24);

    const auto lines = test_support::split_lines(test_support::read_file(f.dir.file("res.va")));
    ASSERT_GT(lines.size(), 12u);
    EXPECT_EQ(lines[0].rfind("File creation time    ", 0), 0u);
    EXPECT_EQ(lines[1], std::string(47, '='));
    EXPECT_EQ(lines[3], "Number of permutations : 24");
    EXPECT_EQ(lines[4].rfind("Time for computation   : ", 0), 0u);
    EXPECT_EQ(lines[6], "Results : Va");
    EXPECT_EQ(lines[7], "============");
    EXPECT_EQ(lines[10], "List of populations:");
    EXPECT_EQ(lines[12], "   1 : S1");
    EXPECT_EQ(lines[16], "   5 : S5");
    const std::regex row("\\[(\\d),(\\d)\\],\\[(\\d),(\\d),(\\d)\\]\\t\\t([-+]\\d+\\.\\d{10})");
    int rows = 0;
    double previous = -1e300;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        ++rows;
        std::vector<std::vector<int>> groups = {
            {std::stoi(m[1]) - 1, std::stoi(m[2]) - 1},
            {std::stoi(m[3]) - 1, std::stoi(m[4]) - 1, std::stoi(m[5]) - 1}};
        const double value = std::stod(m[6]);
        EXPECT_NEAR(value, plain_sigma_a(data, groups, f.dm), 1e-9) << line;
        EXPECT_GE(value, previous);  // listed in increasing order
        previous = value;
    }
    EXPECT_EQ(rows, 24);
    // The gene-copy tests wrote sorted plain values.
    const auto vc = test_support::split_lines(test_support::read_file(f.dir.file("res.vc")));
    ASSERT_EQ(vc.size(), 9u + 24u);
    EXPECT_EQ(vc[6], "Results : Vc");
    for (std::size_t i = 9; i < vc.size(); ++i) {
        EXPECT_TRUE(std::regex_match(vc[i], std::regex("[-+]\\d+\\.\\d{10}"))) << vc[i];
        if (i > 9) {
            EXPECT_LE(std::stod(vc[i - 1]), std::stod(vc[i]));
        }
    }
}

// P values of the one-group designs with individuals against the exact
// permutation probabilities, counted by hand (1023 permutations from 1000;
// a Monte Carlo P lies within 4 standard errors of the exact one).
//   Two samples A (0,0) (0,0) and B (1,1) (1,1):
//   - FIS: copies moved among the individuals of a sample change nothing:
//     every value equals the observed one, P = 1.
//   - FST: individuals moved between the samples; 2 of the C(4,2) = 6
//     ways to fill A keep the samples apart (equal), the others give less:
//     P = 1/3.
//   - FIT: the 8 copies moved at random; the observed Vc is 0 and none is
//     below it; it is equal when all four individuals are homozygous:
//     C(4,2) of the C(8,4) arrangements of four 0 and four 1, P = 3/35.
TEST(AmovaPermutations, OneGroupWithIndividualsMatchesTheExactPValues) {
    const double perm = 1023;
    auto near = [perm](double p, double exact) {
        return std::fabs(p - exact) <= 4 * std::sqrt(exact * (1 - exact) / perm);
    };
    Fixture f(2, true);
    f.s.NumPermutationsAMOVA = 1000;
    f.s.KeepNullDistrib = 1;  // the values are read below
    f.add("A", {0, 0, 0, 0}, 0);
    f.add("B", {1, 1, 1, 1}, 0);
    int seed = -4242;
    ran3(&seed);
    f.run();
    ASSERT_EQ(f.rec.type, AMOVA_1G_P_I);
    ASSERT_EQ(f.rec.Va.count, 1023);
    EXPECT_EQ(f.rec.P_FIS, 1);
    EXPECT_TRUE(near(f.rec.P_FST, 1.0 / 3)) << f.rec.P_FST;
    EXPECT_TRUE(near(f.rec.P_FIT, 3.0 / 35)) << f.rec.P_FIT;
    // Nothing is beyond: the observed Va is the largest, Vc the smallest.
    for (int i = 0; i < f.rec.Va.count; ++i) EXPECT_LE(f.rec.Va[i], f.rec.vc1 + 1e-10);
    for (int i = 0; i < f.rec.Vc.count; ++i) EXPECT_GE(f.rec.Vc[i], f.rec.vc3 - 1e-10);

    // One sample of two individuals: its four copies shared anew between
    // them; 2 of the C(4,2) = 6 arrangements of the copies make two
    // homozygotes.
    //   (0,0) (1,1): the observed Va is the largest, equal in 1/3: P = 1/3.
    //   (0,1) (0,1): the observed Va is the smallest: P = 1.
    struct Case {
        std::vector<int> copies;
        double exact;
    };
    const Case cases[] = {{{0, 0, 1, 1}, 1.0 / 3}, {{0, 1, 0, 1}, 1}};
    for (const Case& c : cases) {
        Fixture one(2, true);
        one.s.NumPermutationsAMOVA = 1000;
        one.add("A", c.copies, 0);
        ran3(&seed);
        one.run();
        ASSERT_EQ(one.rec.type, AMOVA_1G_1P_I);
        if (c.exact == 1)
            EXPECT_EQ(one.rec.P_FIS, 1);
        else
            EXPECT_TRUE(near(one.rec.P_FIS, c.exact)) << one.rec.P_FIS;
    }
}

// Without null distribution files nothing needs the permuted values: the
// tests then keep counts only. Under one seed they must print what the
// tests that keep every value print (the four-level design tests both
// plain values and values with their population arrangement).
TEST(AmovaPermutations, CountsGiveWhatTheKeptValuesGive) {
    struct Run {
        std::vector<double> p;
        std::string document;
        int kept;
        bool histogram;
    };
    auto once = [](int keep, int locus) {
        Fixture f(2, true);
        f.s.NumPermutationsAMOVA = 1000;
        f.s.PopSpecificFIS = 1;
        f.s.KeepNullDistrib = keep;
        add_genotypic(f, true);
        int seed = -777;
        ran3(&seed);
        f.run(locus);
        Run r{{f.rec.P_FIT, f.rec.P_FIS, f.rec.P_FSC, f.rec.P_FCT},
              f.document(),
              f.rec.Va.count,
              false};
        // The histogram exists only with the files.
        const std::size_t h = r.document.find("\n\nHistogram of variance components");
        const std::size_t end = r.document.find("\nVd : ", h);
        if (h != std::string::npos && end != std::string::npos) {
            r.document.erase(h, r.document.find('\n', end + 1) + 1 - h);
            r.histogram = true;
        }
        return r;
    };
    const Run kept = once(1, 0), counted = once(0, 0), locus = once(0, 1);
    EXPECT_TRUE(kept.histogram);
    EXPECT_FALSE(counted.histogram);
    EXPECT_EQ(kept.kept, 1023);  // 31 batches of 33
    EXPECT_EQ(counted.kept, 0);
    EXPECT_EQ(locus.kept, 1023);
    EXPECT_EQ(counted.p, kept.p);
    EXPECT_EQ(locus.p, kept.p);
    EXPECT_EQ(counted.document, kept.document);
    EXPECT_EQ(locus.document, kept.document);
    EXPECT_NE(kept.document.find("P-value = "), std::string::npos) << kept.document;
}

TEST(AmovaPermutations, FixedSeedGivesTheSamePValues) {
    auto once = [](std::vector<double>& nulls) {
        Fixture f(2, true);
        f.s.NumPermutationsAMOVA = 1000;
        f.s.PopSpecificFIS = 1;
        add_genotypic(f, true);
        int seed = -4242;
        ran3(&seed);
        f.run(1);  // one locus's record keeps its null values
        for (int i = 0; i < f.rec.Vb.count; ++i) nulls.push_back(f.rec.Vb[i]);
        return std::vector<double>{f.rec.P_FIT, f.rec.P_FIS, f.rec.P_FSC, f.rec.P_FCT};
    };
    std::vector<double> n1, n2;
    const auto p1 = once(n1);
    const auto p2 = once(n2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(n1.size(), 1023u);  // 31 batches of 33
    for (double p : p1) {
        EXPECT_GT(p, 0);
        EXPECT_LE(p, 1);
    }
}

// One line per gene copy: every copy is its own haplotype, and copies of
// one sequence are at distance 0. Read through a matrix whose labels share
// the row of their sequence, the AMOVA and the pairwise comparisons give
// the numbers of the matrix with one row per copy: to the bit for whole
// distances (counts of differences, whose sums are exact in any order),
// to rounding otherwise, with the same permutations and P values under one
// seed and the same document.
TEST(AmovaSharedRows, GiveTheResultsOfOneRowPerGeneCopy) {
    const int kSequences = 5, kSamples = 4, kCopies = 12;
    const int N = kSamples * kCopies;
    std::mt19937 rng(5);
    std::vector<int> sequenceOf(N);
    for (int& q : sequenceOf) q = static_cast<int>(rng() % kSequences);
    std::vector<std::vector<double>> between(kSequences, std::vector<double>(kSequences, 0));
    for (int a = 0; a < kSequences; ++a)
        for (int b = 0; b < a; ++b) between[a][b] = between[b][a] = 1 + rng() % 9;
    auto without_times = [](const std::string& t) {
        return std::regex_replace(t, std::regex("[0-9]+ ms"), "ms");
    };
    for (bool genotypic : {false, true})
        for (int groups : {1, 2})
            for (bool whole : {true, false}) {
                struct Outcome {
                    std::vector<double> values, pvalues, nulls;
                    std::string doc;
                } out[2];
                for (int shared = 0; shared < 2; ++shared) {
                    Fixture f(N, genotypic);
                    f.s.NumPermutationsAMOVA = 30;
                    f.s.TaskNumber = 512 | 1024;
                    f.s.ComputePairwiseFST = 1;
                    f.s.NumPermutationsFST = 20;
                    f.s.PrintFstVals = 1;
                    auto d = [&](int a, int b) {
                        return whole ? between[a][b]
                                     : between[a][b] * 0.0137 + (a + b) / 3.0 * (a != b);
                    };
                    if (shared) {
                        f.dm.initializeMatrixAndArrays(kSequences);
                        for (int a = 0; a < kSequences; ++a)
                            for (int b = 0; b <= a; ++b) f.dm(a, b) = d(a, b);
                        f.dm.share_rows(sequenceOf);
                    } else {
                        for (int i = 0; i < N; ++i)
                            for (int j = 0; j <= i; ++j)
                                f.dm(i, j) = d(sequenceOf[i], sequenceOf[j]);
                    }
                    for (int k = 0; k < kSamples; ++k) {
                        std::vector<int> copies;
                        for (int c = 0; c < kCopies; ++c) copies.push_back(k * kCopies + c);
                        const std::string name = "S" + std::to_string(k);
                        f.add(name.c_str(), copies, groups == 2 ? k / 2 : 0);
                    }
                    int seed = -77;
                    ran3(&seed);
                    f.run();
                    const amova_results& r = f.rec;
                    out[shared].values = {r.SSD1, r.SSD2, r.SSD3, r.SSD4, r.SSDT,
                                          r.vc1,  r.vc2,  r.vc3,  r.vc4,  r.vcT,
                                          r.FST,  r.FSC,  r.FCT,  r.FIT,  r.FIS};
                    out[shared].pvalues = {r.P_FST, r.P_FSC, r.P_FCT, r.P_FIT, r.P_FIS};
                    for (const auto* v : {&r.Va, &r.Vb, &r.Vc, &r.Vd})
                        for (int i = 0; i < v->count; ++i) out[shared].nulls.push_back((*v)[i]);
                    out[shared].doc = without_times(f.document());
                }
                const std::string what = std::string(genotypic ? "genotypic" : "haplotypic") +
                                         ", groups " + std::to_string(groups) +
                                         (whole ? ", whole" : ", fractional");
                EXPECT_NE(out[0].doc.find("Significance tests"), std::string::npos) << what;
                EXPECT_NE(out[0].doc.find("Population pairwise FSTs"), std::string::npos) << what;
                EXPECT_EQ(out[1].pvalues, out[0].pvalues) << what;
                EXPECT_EQ(out[1].doc, out[0].doc) << what;
                ASSERT_EQ(out[1].nulls.size(), out[0].nulls.size()) << what;
                if (whole) {
                    EXPECT_EQ(out[1].values, out[0].values) << what;
                    EXPECT_EQ(out[1].nulls, out[0].nulls) << what;
                    continue;
                }
                for (std::size_t i = 0; i < out[0].values.size(); ++i)
                    EXPECT_NEAR(out[1].values[i], out[0].values[i],
                                1e-12 * (1 + std::fabs(out[0].values[i])))
                        << what << " value " << i;
                for (std::size_t i = 0; i < out[0].nulls.size(); ++i)
                    EXPECT_NEAR(out[1].nulls[i], out[0].nulls[i],
                                1e-12 * (1 + std::fabs(out[0].nulls[i])))
                        << what << " null " << i;
            }
}

}  // namespace
