// The AMOVA of every locus on its own: each locus's values equal those of
// an AMOVA of a project holding that locus alone, the averages combine the
// loci, and the run's settings come back on every way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "amova/amova.h"
#include "core/sumstat.h"
#include "population/popbase.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

std::string project_text(const char* type, bool genotypic, const std::string& a,
                         const std::string& b, const char* groups = "Group={\"A\" \"B\"}\n") {
    std::string p = std::string("[Profile]\nTitle=\"t\"\nNbSamples=2\nDataType=") + type +
                    "\nLocusSeparator=" + (std::string(type) == "DNA" ? "NONE" : "WHITESPACE") +
                    "\nMissingData='?'\n" +
                    (genotypic ? "GenotypicData=1\nGameticPhase=0\n" : "GenotypicData=0\n");
    p += "[Data]\n[[Samples]]\nSampleName=\"A\"\nSampleSize=3\nSampleData={\n" + a + "}\n";
    p += "SampleName=\"B\"\nSampleSize=3\nSampleData={\n" + b + "}\n";
    p += std::string("[[Structure]]\nStructureName=\"s\"\nNbGroups=1\n") + groups;
    return p;
}

class LocusAmova : public ::testing::Test {
protected:
    // Reads the project and readies it for a run of the structure analyses.
    Project& open(const std::string& text, bool locusByLocus, bool individuals = false) {
        const std::string file = scratch.file("p" + std::to_string(++opened) + ".vxp");
        test_support::write_file(file, text);
        projects.emplace_back(new Project);
        Project& p = *projects.back();
        test_support::ready_to_read(p, file);
        EXPECT_EQ(p.newOpen(), 1) << log.text();
        ::settings& s = p.settings;
        s.TaskNumber = 512;
        s.HaplAMOVA = locusByLocus ? 0 : 1;
        s.LocByLocAMOVA = locusByLocus ? 1 : 0;
        s.ComputeDistanceMatrixAMOVA = 1;
        s.DistanceMethodAMOVA = 0;
        s.NumPermutationsAMOVA = 0;
        s.IncludeIndividualLevel = individuals ? 1 : 0;
        EXPECT_EQ(p.make_run_possible(), 1) << log.text();
        return p;
    }
    std::string document() { return doc.text(); }

    test_support::ScratchDir scratch{"locus_amova"};
    test_support::LogCapture log;
    std::vector<std::unique_ptr<Project>> projects;
    test_support::OpenDocument doc{scratch.file("doc.txt")};
    int opened = 0;
};

// Standard data, three loci. Sample A: A X C (twice), B X C; sample B:
// A X D, then B X ? (twice).
//   Locus 1: A = {A, A, B}, B = {A, B, B}, distance 1 between alleles.
//     SSD_T = 9 differing pairs / 6 = 1.5, SSD_WP = 2/3 + 2/3, SSD_AP = 1/6;
//     df 1 and 4, n = (6 - 18/6) / 1 = 3; Vb = (4/3) / 4 = 1/3,
//     Va = (1/6 - 1/3) / 3 = -1/18, VT = 5/18, FST = -0.2.
//   Locus 2: X everywhere, monomorphic.
//   Locus 3: A = {C, C, C}, B = {D} (the missing copies left out).
//     SSD_T = 3/4 = SSD_AP, df 1 and 2, n = (4 - 10/4) / 1 = 1.5;
//     Vb = 0, Va = 0.75 / 1.5 = 0.5, FST = 1.
// Average FST = (-1/18 + 1/2) / (5/18 + 1/2) = 4/7.
TEST_F(LocusAmova, EachLocusEqualsAnAnalysisOfThatLocusAlone) {
    const std::string a = "a1 2 A X C\na2 1 B X C\n", b = "b1 1 A X D\nb2 2 B X ?\n";
    Project& all = open(project_text("STANDARD", false, a, b), true);
    all.settings.PopSpecificFST = 1;
    SumStat.GLOBAL_FSTAT = true;
    SumStat.hasFST = false;
    all.GenStructCalculations(&doc);

    const double* l1 = all.alleleDB.locus(0)->stats;
    EXPECT_NEAR(l1[2], -1.0 / 18, 1e-12);  // Va
    EXPECT_NEAR(l1[3], 1.0 / 3, 1e-12);    // Vb
    EXPECT_NEAR(l1[6], 5.0 / 18, 1e-12);   // VT
    EXPECT_NEAR(l1[8], -0.2, 1e-12);       // FST
    const double* l3 = all.alleleDB.locus(2)->stats;
    EXPECT_NEAR(l3[2], 0.5, 1e-12);
    EXPECT_NEAR(l3[8], 1.0, 1e-12);
    for (int k = 2; k < 12; ++k) EXPECT_EQ(all.alleleDB.locus(1)->stats[k], 0) << k;
    EXPECT_TRUE(SumStat.hasFST);
    EXPECT_NEAR(SumStat.FST, 4.0 / 7, 1e-12);

    // The same loci as projects of their own.
    SumStat.GLOBAL_FSTAT = false;
    const std::string alone[][2] = {{"a1 2 A\na2 1 B\n", "b1 1 A\nb2 2 B\n"},
                                    {"a1 3 C\n", "b1 1 D\n"}};
    const int locusOf[] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        Project& one = open(project_text("STANDARD", false, alone[k][0], alone[k][1]), false);
        one.GenStructCalculations(nullptr);
        const amova_results& r = one.amovaResults;
        const double want[10] = {r.vc1, r.vc2, r.vc3, r.vc4, r.vcT,
                                 r.FIS, r.FST, r.FSC, r.FCT, r.FIT};
        for (int j = 0; j < 10; ++j)
            EXPECT_NEAR(all.alleleDB.locus(locusOf[k])->stats[2 + j], want[j], 1e-12)
                << "locus " << locusOf[k] + 1 << " statistic " << j;
    }

    const std::string text = document();
    EXPECT_NE(
        text.find(
            "\n********************\nLocus by locus AMOVA:\n********************\n\n"
            "List of loci with only one allele:\n----------------------------------\n\n2 \n"
            "\n----------------------------------------\nAMOVA Results for polymorphic loci only:"),
        std::string::npos)
        << text;
    // One table row per analysed locus, numbered from 1.
    EXPECT_NE(text.find("\n      1"), std::string::npos);
    EXPECT_NE(text.find("\n      3"), std::string::npos);
    // No permutation was made: each row's FST comes with no P value, not 0.
    EXPECT_NE(text.find("  -0.20000      N.A.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   1.00000      N.A.\n"), std::string::npos);
    EXPECT_NE(text.find("(average over 2 loci)"), std::string::npos);
    // Population-specific FST: two columns of 10 (names shorter than 8),
    // rules of 10 * 2 + 21.
    const std::string rule(41, '-');
    EXPECT_NE(
        text.find("\n\n-----------------------------------------------------------------------"
                  "\nPopulation specific FST indices per polymorphic locus (absolute values)\n" +
                  rule + "\n  Locus   Average FST         A         B\n" + rule + "\n"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("\nPopulation specific FST indices per polymorphic locus (relative values (%) "
                  "compared to average FST)\n" +
                  rule + "\n  Locus   Average FST         A         B\n"),
        std::string::npos);
}

// Genotypic data of unknown phase with the individual level: the copies of
// each locus keep their individuals, and each locus again equals its own
// project.
//   A: (A C / B C) (A C / A C)   B: (B D / B C) (A C / B D)
TEST_F(LocusAmova, GenotypicLociEqualTheirOwnProjects) {
    const std::string a = "i1 1 A C\n     B C\ni2 1 A C\n     A C\n";
    const std::string b = "j1 1 B D\n     B C\nj2 1 A C\n     B D\n";
    Project& all = open(project_text("STANDARD", true, a, b), true, true);
    SumStat.GLOBAL_FSTAT = false;
    all.GenStructCalculations(&doc);
    const std::string alone[][2] = {
        {"i1 1 A\n     B\ni2 1 A\n     A\n", "j1 1 B\n     B\nj2 1 A\n     B\n"},
        {"i1 1 C\n     C\ni2 1 C\n     C\n", "j1 1 D\n     C\nj2 1 C\n     D\n"}};
    for (int k = 0; k < 2; ++k) {
        Project& one = open(project_text("STANDARD", true, alone[k][0], alone[k][1]), false, true);
        one.GenStructCalculations(nullptr);
        const amova_results& r = one.amovaResults;
        ASSERT_EQ(r.type, AMOVA_1G_P_I) << k;
        ASSERT_GT(r.vcT, 0) << k;
        const double want[10] = {r.vc1, r.vc2, r.vc3, r.vc4, r.vcT,
                                 r.FIS, r.FST, r.FSC, r.FCT, r.FIT};
        for (int j = 0; j < 10; ++j)
            EXPECT_NEAR(all.alleleDB.locus(k)->stats[2 + j], want[j], 1e-12)
                << "locus " << k + 1 << " statistic " << j;
    }
}

// Sample A: A C (twice), B C; sample B: A D, B D (twice). Locus 1 gives
// FST -0.2 (Va -1/18, VT 5/18) as above; locus 2 separates the samples:
// SSD_T = SSD_AP = 9/6, n = 3, Va = 0.5, Vb = 0, FST 1. Average FST
// (-1/18 + 1/2) / (5/18 + 1/2) = 4/7. With distances summed over loci the
// pairwise FST is 4/7 too: SSD_WP = 2/3 + 2/3, SSD_T = 18/6, Vb = 1/3,
// Va = (5/3 - 1/3) / 3 = 4/9, VT = 7/9. One-locus runs that compared the
// pair would leave the last locus's 1 in its column.
TEST(LocusAmovaRun, PairwiseColumnKeepsThePopulationPassValue) {
    test_support::ScratchDir dir("locus_amova_run");
    test_support::write_file(
        dir.file("p.vxp"),
        project_text("STANDARD", false, "a1 2 A C\na2 1 B C\n", "b1 1 A D\nb2 2 B D\n"));
    test_support::write_file(
        dir.file("vxl_run.vxs"),
        "TaskNumber=1536\nHaplAMOVA=1\nLocByLocAMOVA=1\nComputeDistanceMatrixAMOVA=1\n"
        "DistanceMethodAMOVA=0\nNumPermutationsAMOVA=0\nNumPermutationsFST=0\n"
        "ComputePairwiseFST=1\nPrintFstVals=1\n");
    test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nGLOBAL_FSTAT\nPAIRWISE_FST\n");
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' p.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto lines = test_support::split_lines(test_support::read_file(dir.file("out.txt")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "FST\tFST_2_1\t");
    EXPECT_EQ(lines[1], "0.571429\t0.571429\t");
}

// One-locus copies of genotypic data: an individual with one missing
// allele gives its other copy alone without the individual level and
// nothing with it; samples share the definition of an allele.
//   A: (A / ?) (B / A)   B: (A / A)
TEST_F(LocusAmova, OneLocusCopiesOfIndividuals) {
    const std::string a = "i1 1 A\n     ?\ni2 1 B\n     A\n", b = "j1 1 A\n     A\n";
    for (bool individuals : {false, true}) {
        Project& p = open(project_text("STANDARD", true, a, b), true, individuals);
        std::vector<const Population*> members;
        for (int k = 0; k < p.samples->populations.count; ++k)
            members.push_back(p.samples->populations[k]);
        Samples set;
        Haplo_DB list;
        ASSERT_TRUE(set.build_one_loci_sample(0, p.samples, members.data(), 2, &list));
        ASSERT_EQ(list.num_haplotypes(), 2);
        EXPECT_STREQ(list.haplotypes[0]->id.str, "h0");
        EXPECT_STREQ(list.haplotypes[1]->id.str, "h1");
        const int aAt = std::string(list.haplotypes[0]->definition.str) == "A" ? 0 : 1;
        EXPECT_STREQ(list.haplotypes[1 - aAt]->definition.str, "B");
        ASSERT_EQ(set.populations.count, 2);
        EXPECT_EQ(set.populations[0]->sampleSize, individuals ? 2 : 3) << individuals;
        EXPECT_EQ(set.populations[0]->geneCopyEntries.count, individuals ? 2 : 3);
        EXPECT_EQ(set.populations[1]->sampleSize, 2);
        // B's two copies share A's definition.
        EXPECT_EQ(set.populations[1]->haplotypeEntries.count, 1);
        EXPECT_EQ(set.populations[1]->haplotypeEntries[0]->hapl, list.haplotypes[aAt]);
        EXPECT_EQ(set.populations[1]->haplotypeEntries[0]->count, 2);

        // Only members are copied; a locus past the data is refused.
        Samples some;
        Haplo_DB someList;
        ASSERT_TRUE(some.build_one_loci_sample(0, p.samples, members.data() + 1, 1, &someList));
        ASSERT_EQ(some.populations.count, 1);
        EXPECT_STREQ(some.populations[0]->name.str, "B");
        Samples beyond;
        Haplo_DB beyondList;
        log.clear();
        EXPECT_FALSE(beyond.build_one_loci_sample(1, p.samples, members.data(), 2, &beyondList));
        EXPECT_TRUE(log.has(
            "\t\tSamples::build_one_loci_sample(..): ERROR the selected loci is too large\n"));
    }
}

struct RunState {
    int task, keepNull, method;
    Samples* samples;
    int matrixDim;
    double matrixValue;
    Structure* structure = nullptr;
    DistMat* matrix = nullptr;
    Haplo_DB* list = nullptr;
};

RunState state_of(Project& p) {
    return {p.settings.TaskNumber,          p.settings.KeepNullDistrib,
            p.settings.DistanceMethodAMOVA, p.settings.CurrentSamples,
            p.distanceMatrix.dim,           p.distanceMatrix.dim > 1 ? p.distanceMatrix(1, 0) : -1,
            p.settings.CurrentStructure,    p.settings.CurrentDistanceMatrix,
            p.settings.CurrentHaplotypeList};
}

void expect_same(const RunState& a, const RunState& b, const char* what) {
    EXPECT_EQ(a.task, b.task) << what;
    EXPECT_EQ(a.keepNull, b.keepNull) << what;
    EXPECT_EQ(a.method, b.method) << what;
    EXPECT_EQ(a.samples, b.samples) << what;
    EXPECT_EQ(a.matrixDim, b.matrixDim) << what;
    EXPECT_EQ(a.matrixValue, b.matrixValue) << what;
    EXPECT_EQ(a.structure, b.structure) << what;
    EXPECT_EQ(a.matrix, b.matrix) << what;
    EXPECT_EQ(a.list, b.list) << what;
}

// The operands one locus's analysis is given.
struct LocusOperands {
    std::vector<const Population*> populations;  // of the sample set
    std::vector<const Population*> members;      // of the analysed structure, in order
    const DistMat* matrix = nullptr;
    const Haplo_DB* list = nullptr;
    std::vector<const Population*> named;  // of the structure the settings name
};

// DNA, three sites: site 1 monomorphic, site 2 C/T, site 3 without data in
// sample B.
const char* const kDnaA = "a1 2 ACG\na2 1 ATC\n";
const char* const kDnaB = "b1 1 AC?\nb2 2 AT?\n";

// Every way out gives back the settings and the project's distance matrix:
// the end of the loop, a refused structure and an engine that gives up.
TEST_F(LocusAmova, SettingsComeBackOnEveryWayOut) {
    struct Case {
        const char* what;
        bool refuseStructure, engineFails;
    };
    const Case cases[] = {{"completed", false, false},
                          {"structure refused", true, false},
                          {"engine gave up", false, true}};
    for (const Case& c : cases) {
        Project& p = open(project_text("DNA", false, kDnaA, kDnaB), true);
        ASSERT_EQ(p.calc_dist_matrix(0, 0), 1);
        p.settings.TaskNumber = 512 | 1024 | 65536;
        p.settings.KeepNullDistrib = 1;
        p.settings.DistanceMethodAMOVA = 2;
        p.settings.CurrentSamples = p.samples;
        p.settings.CurrentStructure = p.structure;
        p.settings.CurrentDistanceMatrix = &p.distanceMatrix;
        p.settings.CurrentHaplotypeList = &p.haplotypeList;
        if (c.refuseStructure) p.structure->nbGroups = p.structure->nbSamplesInGroups = 2;
        const RunState before = state_of(p);
        ASSERT_EQ(before.matrixDim, 4);  // one row per sequence

        static RunState during;
        static LocusOperands operands;
        static bool ran;
        ran = false;
        operands = {};
        const Project::LocusAmovaRunner normal = Project::locusAmovaRunner;
        if (c.engineFails)
            Project::locusAmovaRunner = [](::settings& s, AmovaStructure* st, Samples* set,
                                           DistMat* m, Haplo_DB* list, TAlleleDB*, Mantel*,
                                           amova_results*) {
                during = {s.TaskNumber,
                          s.KeepNullDistrib,
                          s.DistanceMethodAMOVA,
                          s.CurrentSamples,
                          m->dim,
                          0,
                          s.CurrentStructure,
                          s.CurrentDistanceMatrix,
                          s.CurrentHaplotypeList};
                if (const Structure* named = s.CurrentStructure)
                    for (const auto& g : named->groups)
                        if (g)
                            for (int k = 0; k < g->count; ++k) operands.named.push_back(g->data[k]);
                if (set)
                    for (int k = 0; k < set->populations.count; ++k)
                        operands.populations.push_back(set->populations.data[k]);
                if (st)
                    for (const auto& g : st->groups)
                        operands.members.insert(operands.members.end(), g.begin(), g.end());
                operands.matrix = m;
                operands.list = list;
                ran = set != nullptr;
                throw Amova::AmovaFatalError();
            };
        log.clear();
        doc.close();
        doc.open(scratch.file("doc.txt"), std::ios::out | std::ios::trunc);
        p.LocusByLocusAMOVA(&doc);
        Project::locusAmovaRunner = normal;

        expect_same(state_of(p), before, c.what);
        const std::string text = document();
        const bool tables =
            text.find("AMOVA Results for polymorphic loci only:") != std::string::npos;
        EXPECT_EQ(tables, !c.refuseStructure && !c.engineFails) << c.what;
        EXPECT_EQ(log.reported("WARNING", 134), c.refuseStructure) << c.what;
        if (c.engineFails) {
            ASSERT_TRUE(ran);
            // The one-locus run saw its own settings and matrix.
            EXPECT_EQ(during.task, 512);
            EXPECT_EQ(during.keepNull, 0);
            EXPECT_EQ(during.method, 0);
            EXPECT_NE(during.samples, p.samples);
            EXPECT_EQ(during.matrixDim, 2);
            // The operands handed to the run are the one-locus ones: the
            // structure lists the copy's samples A and B, not the project's.
            ASSERT_EQ(operands.members.size(), 2u);
            EXPECT_EQ(operands.members, operands.populations);
            for (std::size_t k = 0; k < 2; ++k) {
                EXPECT_NE(operands.members[k], p.samples->populations.data[k]) << k;
            }
            EXPECT_NE(operands.list, &p.haplotypeList);
            EXPECT_NE(operands.list, nullptr);
            EXPECT_EQ(operands.matrix, &p.distanceMatrix);
            // The settings name the same operands while the locus runs.
            EXPECT_EQ(operands.named, operands.populations);
            EXPECT_NE(during.structure, p.structure);
            EXPECT_EQ(during.matrix, operands.matrix);
            EXPECT_EQ(during.list, operands.list);
        }
        if (!c.refuseStructure && !c.engineFails) {
            // Site 2 analysed: {C, C, T} against {C, T, T} as in the standard
            // case, FST -0.2; site 3 has no data in B; site 1 untouched.
            EXPECT_NEAR(p.alleleDB.locus(1)->stats[8], -0.2, 1e-12);
            for (int k = 2; k < 12; ++k) {
                EXPECT_EQ(p.alleleDB.locus(2)->stats[k], -2) << k;
                EXPECT_EQ(p.alleleDB.locus(0)->stats[k], 0) << k;
            }
            EXPECT_TRUE(log.reported("WARNING", 208));
            EXPECT_TRUE(
                log.has("Population 'B' does not contain any data at locus #3.\n"
                        "\t\tIt is therefore impossible to make an AMOVA for this locus"));
            EXPECT_NE(text.find("\n      2"), std::string::npos);
            EXPECT_EQ(text.find("\n      3"), std::string::npos);
        }
    }
}

// A refused permutation count and the allele base the pass named are
// changed while a locus runs (no permutations, the project's base) and come
// back afterwards, also when the engine gives up with the locus still open.
// 2147483647 permutations in whole batches pass the int range: refused.
TEST_F(LocusAmova, RefusedPermutationsAndAlleleBaseComeBack) {
    static Project::LocusAmovaRunner normal;
    static bool fail;
    static int permutations;
    static TAlleleDB* base;
    normal = Project::locusAmovaRunner;
    for (const bool engineFails : {false, true}) {
        Project& p = open(project_text("DNA", false, kDnaA, kDnaB), true);
        ASSERT_EQ(p.calc_dist_matrix(0, 0), 1);
        TAlleleDB passBase;
        p.settings.NumPermutationsAMOVA = 2147483647;
        p.settings.AlleleDB = &passBase;
        fail = engineFails;
        permutations = -1;
        base = nullptr;
        Project::locusAmovaRunner = [](::settings& s, AmovaStructure* st, Samples* set, DistMat* m,
                                       Haplo_DB* list, TAlleleDB* alleles, Mantel* mantel,
                                       amova_results* record) {
            permutations = s.NumPermutationsAMOVA;
            base = s.AlleleDB;
            if (fail) throw Amova::AmovaFatalError();
            normal(s, st, set, m, list, alleles, mantel, record);
        };
        p.LocusByLocusAMOVA(&doc);
        Project::locusAmovaRunner = normal;

        EXPECT_EQ(permutations, 0) << engineFails;
        EXPECT_EQ(base, &p.alleleDB) << engineFails;
        EXPECT_EQ(p.settings.NumPermutationsAMOVA, 2147483647) << engineFails;
        EXPECT_EQ(p.settings.AlleleDB, &passBase) << engineFails;
    }
}

}  // namespace
