// Loci under selection: the kernel estimate of FST given heterozygosity, the
// heterozygosities within samples and pooled groups, and the scan of a data
// set against simulated island models (tables, restoration, outliers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/sumstat.h"
#include "population/popbase.h"
#include "project/fdist_kernel.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

// --- kernel estimate ----------------------------------------------------------

struct Points {
    MY_TArrayAsVector<double> het, fst;
    void add(double h, double f) {
        het.Add(h);
        fst.Add(f);
    }
};

// FST spread evenly over [0.2, 0.6] at heterozygosity 0.5, plus points far
// outside the heterozygosity window that must not count.
void uniform_fst(Points& p) {
    const int n = 4000;
    for (int j = 0; j < n; ++j) p.add(0.5, 0.2 + 0.4 * (j + 0.5) / n);
    for (int j = 0; j < 50; ++j) p.add(0.9, 0.95);
}

// Uniform on [0.2, 0.6]: P(FST >= x) = (0.6 - x) / 0.4. The Gaussian kernel
// (sd 0.0125) barely moves tails taken well inside the support.
TEST(FstKernel, TailsAndQuantilesOfAUniformDistribution) {
    Points p;
    uniform_fst(p);
    struct Case {
        double f0, p, q;
    } cases[] = {
        {0.30, 0.25, 0.75},    // upper tail 0.75: p-value is its complement
        {0.50, 0.25, 0.25},    // upper tail 0.25
        {0.58, 0.05, 0.05},    // far upper tail
        {0.21, 0.025, 0.975},  // upper tail above 0.95: the normalised lower tail
    };
    for (const Case& c : cases) {
        double f0 = c.f0, q = -5;
        const double pv = calcFSTpvalue4(f0, p.het, p.fst, 0.025, 0.5, 0.04, 200, q);
        EXPECT_NEAR(pv, c.p, 0.004) << c.f0;
        EXPECT_NEAR(q, c.q, 0.004) << c.f0;
    }

    MY_TArrayAsVector<double> probs, limits;
    for (double v : {0.01, 0.1, 0.5, 0.9, 0.99}) probs.Add(v);
    EXPECT_EQ(calcCILimits(p.het, p.fst, 0.025, 0.5, 0.04, 400, probs, limits), 1);
    ASSERT_EQ(limits.count, 5);
    // Quantile x of the uniform: 0.2 + 0.4 P, to a grid cell (1.1 / 400)
    // plus, in the outer tails, the kernel's spread.
    const double want[] = {0.204, 0.24, 0.40, 0.56, 0.596};
    const double tol[] = {0.008, 0.004, 0.004, 0.004, 0.008};
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(limits.data[j], want[j], tol[j]) << j;

    // The Epanechnikov density over its 0..1 grid integrates to 1.
    MY_TArrayAsVector<double> density, grid;
    const int n = 501;
    calcFSTDensityWeightedByHeterozDistEpanechnikov(density, grid, p.het, p.fst, 0.025, 0.5, 0.04,
                                                    n);
    ASSERT_EQ(density.count, n);
    double integral = 0;
    for (int k = 0; k + 1 < n; ++k)
        integral +=
            0.5 * (density.data[k] + density.data[k + 1]) * (grid.data[k + 1] - grid.data[k]);
    EXPECT_NEAR(integral, 1.0, 1e-3);
    EXPECT_NEAR(density.data[200], 2.5, 0.05);  // 1 / 0.4 inside the support
    EXPECT_EQ(density.data[n - 1], 0.0);
}

// Two simulated loci at heterozygosity distances 0 and half the window:
// Epanechnikov weights 0.75 / h and 0.75 * 0.75 / h, so the locus at FST 0.7
// carries 0.75 / 1.75 of the mass and the one at 0.2 carries 1 / 1.75.
TEST(FstKernel, HeterozygosityWeightsEnterEveryForm) {
    Points p;
    p.add(0.30, 0.2);
    p.add(0.32, 0.7);
    const double hi = 0.75 / 1.75, lo = 1.0 / 1.75;
    double f0 = 0.45, q = 0, out = 0;
    EXPECT_NEAR(calcFSTpvalue4(f0, p.het, p.fst, 0.025, 0.30, 0.04, 200, q), hi, 1e-4);
    EXPECT_NEAR(q, hi, 1e-4);
    // The midpoint sum of the parabolic kernel is off by a few 1e-4.
    EXPECT_NEAR(calcFSTpvalue(f0, p.het, p.fst, 0.025, 0.30, 0.04, 200), hi, 1e-3);
    EXPECT_NEAR(calcFSTpvalue2(f0, p.het, p.fst, 0.025, 0.30, 0.04, 200, out), hi, 1e-4);
    EXPECT_NEAR(out, lo, 1e-4);
    EXPECT_NEAR(calcFSTpvalue3(f0, p.het, p.fst, 0.025, 0.30, 0.04, 200, out), hi, 1e-4);
    EXPECT_NEAR(out, lo, 1e-4);
}

TEST(FstKernel, EmptyWindowsAndGridEdges) {
    Points p;
    for (int j = 0; j < 20; ++j) p.add(0.5, 0.4);
    MY_TArrayAsVector<double> probs, limits;
    for (double v : {0.01, 0.05, 0.5}) probs.Add(v);

    // No simulated locus within 0.04 of 0.8: nothing to compare with.
    double f0 = 0.3, q = -1;
    EXPECT_EQ(calcFSTpvalue4(f0, p.het, p.fst, 0.025, 0.8, 0.04, 200, q), 0.0);
    EXPECT_EQ(q, 0.0);
    calcCILimits(p.het, p.fst, 0.025, 0.8, 0.04, 400, probs, limits);
    ASSERT_EQ(limits.count, 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(limits.data[j], 0.0);

    // An observed FST of 1 leaves an upper tail of width 0.
    f0 = 1.0;
    EXPECT_EQ(calcFSTpvalue4(f0, p.het, p.fst, 0.025, 0.5, 0.04, 200, q), 0.0);
    EXPECT_EQ(q, 0.0);

    // All mass at one grid point (bandwidth 1e-5): 0.01, 0.05 and 0.5 fall
    // in the same cell, so they take that cell and the next two.
    const double cell = 1.1 / 110;
    const int k = 50;
    Points point;
    for (int j = 0; j < 5; ++j) point.add(0.5, -0.1 + (k + 0.5) * cell);
    limits.count = 0;
    calcCILimits(point.het, point.fst, 1e-5, 0.5, 0.04, 110, probs, limits);
    ASSERT_EQ(limits.count, 3);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(limits.data[j], -0.1 + (k + j + 0.5) * cell, 1e-12) << j;

    // All mass in the last cell: the first probability takes it, the others
    // find no cell left.
    Points last;
    for (int j = 0; j < 5; ++j) last.add(0.5, -0.1 + 399.5 * (1.1 / 400));
    MY_TArrayAsVector<double> late, got;
    for (double v : {0.5, 0.9, 0.99}) late.Add(v);
    calcCILimits(last.het, last.fst, 1e-5, 0.5, 0.04, 400, late, got);
    ASSERT_EQ(got.count, 3);
    EXPECT_NEAR(got.data[0], -0.1 + 399.5 * (1.1 / 400), 1e-12);
    EXPECT_EQ(got.data[1], 2.0);
    EXPECT_EQ(got.data[2], 2.0);
}

// --- projects -------------------------------------------------------------------

// Haploid standard data; each sample is a list of gene copies, one allele
// text per locus.
struct Sample {
    std::string name;
    std::vector<std::vector<std::string>> copies;
};

std::string project_text(const std::vector<Sample>& samples,
                         const std::vector<std::vector<int>>& groups) {
    std::ostringstream p;
    p << "[Profile]\nTitle=\"sel\"\nNbSamples=" << samples.size()
      << "\nDataType=STANDARD\nGenotypicData=0\nLocusSeparator=WHITESPACE\nMissingData='?'\n";
    p << "[Data]\n[[Samples]]\n";
    for (const Sample& s : samples) {
        p << "SampleName=\"" << s.name << "\"\nSampleSize=" << s.copies.size()
          << "\nSampleData={\n";
        int id = 0;
        for (const auto& c : s.copies) {
            p << s.name << "_" << ++id << " 1";
            for (const std::string& a : c) p << " " << a;
            p << "\n";
        }
        p << "}\n";
    }
    p << "[[Structure]]\nStructureName=\"s\"\nNbGroups=" << groups.size() << "\n";
    for (const auto& g : groups) {
        p << "Group={";
        for (int i : g) p << " \"" << samples[static_cast<std::size_t>(i)].name << "\"";
        p << " }\n";
    }
    return p.str();
}

class Selection : public ::testing::Test {
protected:
    Project& open(const std::string& text) {
        const std::string file = scratch.file("proj" + std::to_string(++opened) + ".vxp");
        test_support::write_file(file, text);
        projects.emplace_back(new Project);
        Project& p = *projects.back();
        test_support::ready_to_read(p, file);
        EXPECT_EQ(p.newOpen(), 1) << log.text();
        ::settings& s = p.settings;
        s.TaskNumber = 512;
        s.HaplAMOVA = 1;
        s.LocByLocAMOVA = 0;
        s.ComputeDistanceMatrixAMOVA = 1;
        s.DistanceMethodAMOVA = 0;
        s.NumPermutationsAMOVA = 0;
        s.NumberOfDemesForFDist2 = 10;
        s.NumberOfGroupsForFDist2 = 4;
        s.NumberOfSimsForFDist2 = 500;
        s.TargetHetLowBound = 0.05;
        s.TargetHetHighBound = 0.95;
        s.ResultsStream = &doc;
        s.DetectSelectedLoci = 1;  // the run prepares genotypic data for the scan
        // The run's copies of the profile's flags, which the scan reads.
        s.GenotypicData = p.profile.GenotypicData;
        s.GameticPhase = p.profile.GameticPhase;
        EXPECT_EQ(p.make_run_possible(), 1) << log.text();
        return p;
    }
    std::string document() { return doc.text(); }
    std::string file(const std::string& name) {
        return test_support::read_file(scratch.file(name));
    }
    void SetUp() override { initialize_ran3(-12345); }

    test_support::ScratchDir scratch{"selection"};
    test_support::LogCapture log;
    std::vector<std::unique_ptr<Project>> projects;
    test_support::OpenDocument doc{scratch.file("doc.txt")};
    int opened = 0;
};

// Hand-made loci with a fixed FST pattern: sample k of 4 carries allele
// "a" in copies < cut[k] and "b" after; with 10 copies each. Every sixth
// locus is monomorphic.
std::vector<Sample> patterned(int loci) {
    std::vector<Sample> s(4);
    const int cuts[][4] = {{10, 0, 10, 0}, {8, 2, 6, 4},  {5, 5, 5, 5},
                           {9, 1, 3, 7},   {7, 3, 10, 0}, {10, 10, 10, 10}};
    for (int k = 0; k < 4; ++k) {
        s[k].name = "P" + std::to_string(k + 1);
        s[k].copies.assign(10, std::vector<std::string>());
        for (int l = 0; l < loci; ++l)
            for (int c = 0; c < 10; ++c) s[k].copies[c].push_back(c < cuts[l % 6][k] ? "a" : "b");
    }
    return s;
}

// Two samples of 10 fixed for different alleles in one group: no diversity
// within samples; the pooled group has 0.5 / 0.5, unbiased 0.5 x 20 / 19.
// A second locus where one sample holds 5 a / 5 b and the other 10 a:
// within (10 x 0.5 x 10/9 + 0) / 20, pooled 0.75 / 0.25 -> 0.375 x 20/19;
// with the samples in two groups the pooled value is the within value.
TEST_F(Selection, HeterozygosityWithinSamplesAndPooledGroups) {
    std::vector<Sample> s(2);
    s[0].name = "A";
    s[1].name = "B";
    for (int c = 0; c < 10; ++c) {
        s[0].copies.push_back({"a", c < 5 ? "a" : "b"});
        s[1].copies.push_back({"b", "a"});
    }
    struct Case {
        std::vector<std::vector<int>> groups;
        double pooled2;
    } cases[] = {{{{0, 1}}, 0.375 * 20 / 19}, {{{0}, {1}}, 10 * 0.5 * 10 / 9 / 20}};
    for (const Case& c : cases) {
        Project& p = open(project_text(s, c.groups));
        p.alleleDB.create_pop_freq_vector(2);
        p.alleleDB.create_group_freq_vector(static_cast<int>(c.groups.size()));
        p.computeMeanHeterozygosityOverSamplesInStructure(*p.samples, *p.structure);
        ASSERT_EQ(p.alleleDB.num_loci(), 2);
        const double* l1 = p.alleleDB.locus(0)->stats;
        const double* l2 = p.alleleDB.locus(1)->stats;
        EXPECT_NEAR(l1[0], 0.0, 1e-12);
        EXPECT_NEAR(l1[1], c.groups.size() == 1 ? 0.5 * 20 / 19 : 0.0, 1e-12);
        EXPECT_NEAR(l2[0], 10 * 0.5 * 10 / 9 / 20, 1e-12);
        EXPECT_NEAR(l2[1], c.pooled2, 1e-12);
    }
}

// Simulated values from a file (no simulation): the tables' layout, the
// rows of the tested loci, and the project as it was before the scan.
TEST_F(Selection, TablesFromASimulationFileAndTheProjectGivenBack) {
    Project& p = open(project_text(patterned(12), {{0, 1}, {2}, {3}}));
    // Simulated FST uniform on [0, 0.5] at heterozygosities 0.02 .. 0.90.
    std::ostringstream sim;
    sim << "FST\tTarget Het.\tMeanHetBP\n";
    for (int h = 1; h <= 45; ++h)
        for (int j = 0; j < 100; ++j)
            sim << 0.5 * (j + 0.5) / 100 << "\t0.5\t" << h * 0.02 << "\tx\n";
    sim << "NA\tNA\tNA\n0.9\t0.5\t0.5\n";  // reading stops at the first incomplete line
    const std::string simFile = scratch.file("presim.txt");
    test_support::write_file(simFile, sim.str());
    p.settings.UseSimFileForFDist2 = 1;
    p.settings.SimFileNameForFDist2 = simFile.c_str();

    SumStat.GLOBAL_FSTAT = true;
    SumStat.FST = 0.123;
    SumStat.hasFST = true;
    Structure* st = p.structure;
    Samples* set = p.samples;
    const int groups = st->nbGroups;
    std::vector<std::vector<Population*>> members;
    for (const auto& g : st->groups) members.emplace_back(g->data, g->data + g->count);
    const int defs = p.haplotypeList.num_haplotypes();
    HaploDef* firstDef = p.haplotypeList.haplotypes.data[0];
    TLocus* firstLocus = p.alleleDB.locus(0);
    const int task = p.settings.TaskNumber;

    p.detectSelectedLociFromFSTHetComparison(false);

    // Given back.
    EXPECT_EQ(SumStat.FST, 0.123);
    EXPECT_TRUE(SumStat.GLOBAL_FSTAT);
    EXPECT_EQ(p.structure, st);
    EXPECT_EQ(p.samples, set);
    EXPECT_EQ(st->nbGroups, groups);
    ASSERT_EQ(st->groups.size(), members.size());
    for (std::size_t g = 0; g < members.size(); ++g)
        EXPECT_EQ(std::vector<Population*>(st->groups[g]->data,
                                           st->groups[g]->data + st->groups[g]->count),
                  members[g]);
    EXPECT_EQ(p.haplotypeList.num_haplotypes(), defs);
    EXPECT_EQ(p.haplotypeList.haplotypes.data[0], firstDef);
    EXPECT_EQ(p.alleleDB.locus(0), firstLocus);
    EXPECT_EQ(p.settings.TaskNumber, task);
    EXPECT_FALSE(p.settings.DetectingSelectedLoci);
    EXPECT_EQ(p.settings.ResultsStream, &doc);

    // Tested as one group of the four samples.
    const std::string text = document();
    EXPECT_NE(
        text.find("Tested Genetic Structure:\n-------------------------\n\nNo. of groups : 1\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("No. of coalescent simulations performed:     4500\n"), std::string::npos);
    EXPECT_NE(text.find("Additional results can be found in files \"fdist2_ObsOut.txt\" and  "
                        "\"fdist2_simOut.txt\"\n"),
              std::string::npos);

    // The simulation file's values are not written again: only the header.
    const auto simLines = test_support::split_lines(file("fdist2_simOut.txt"));
    ASSERT_EQ(simLines.size(), 1u);
    EXPECT_EQ(simLines[0].rfind(
                  "FST\tTarget Het.\tMeanHetBP\tMeanHetWP\tNumMutsOnTree\tTarget Mean FST = ", 0),
              0u);

    // One row per locus. Loci 1 and 7 (samples fixed for a, b, a, b): FST
    // 1, het BP 1 beyond the simulated 0.90, so no value (2, no quantile).
    // Loci 6 and 12 are monomorphic: het BP 0, p-value and quantile -1.
    // For the others the kernel reads the uniform tail P(FST >= f) =
    // (0.5 - f) / 0.5 when FST and het BP lie inside the simulated ranges.
    const auto rows = test_support::split_lines(file("fdist2_ObsOut.txt"));
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0],
              "Locus\tObs. Het. BP\tObs FST\tFST P-value\t1-FST quantile\t(if P-value=2 -> "
              "uncomputed value because Obs.Het.BP is out of simulated bounds)");
    EXPECT_EQ(rows[1], "1\t1\t1\t2");
    EXPECT_EQ(rows[7], "7\t1\t1\t2");
    EXPECT_EQ(rows[6], "6\t0\t0\t-1\t-1");
    EXPECT_EQ(rows[12], "12\t0\t0\t-1\t-1");
    int inside = 0;
    for (int i : {2, 3, 4, 5, 8, 9, 10, 11}) {
        std::istringstream in(rows[static_cast<std::size_t>(i)]);
        int locus;
        double het, fst, pv, q;
        ASSERT_TRUE(in >> locus >> het >> fst >> pv >> q) << rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(locus, i);
        if (fst > 0.05 && fst < 0.45 && het > 0.05 && het < 0.85) {
            const double upper = (0.5 - fst) / 0.5;
            EXPECT_NEAR(q, upper, 0.02) << rows[static_cast<std::size_t>(i)];
            EXPECT_NEAR(pv, upper <= 0.5 ? upper : 1 - upper, 0.02);
            ++inside;
        }
    }
    EXPECT_GE(inside, 4);
    // Loci of one pattern share their values; from the first row on the
    // numbers carry 8 significant digits.
    EXPECT_EQ(rows[2].substr(rows[2].find('\t')), rows[8].substr(rows[8].find('\t')));
    EXPECT_EQ(rows[2].size() - rows[2].find('\t'), rows[8].size() - rows[8].find('\t'));

    // Report rows: fixed 8 decimals, p-value and quantile in scientific
    // notation; the value-less locus shows 2.
    EXPECT_NE(text.find("       1     1.00000000     1.00000000                   2"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "       6     0.00000000     0.00000000     -1.00000000e+00     -1.00000000e+00\n"),
        std::string::npos);
    // The quantile table: 20 rows from het 0.02 to 0.90.
    EXPECT_NE(text.find("  Het. BP." + std::string(29, ' ') + "FST null distribution quantiles\n" +
                        std::string(14, ' ') + "-" + std::string(79, '-') + "\n" +
                        std::string(18, ' ') + "0.01        0.05        0.10"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  0.020000"), std::string::npos);
    EXPECT_NE(text.find("\n  0.900000"), std::string::npos);
}

// The hierarchical model keeps the groups and reads seven columns from a
// simulation file.
TEST_F(Selection, HierarchicalReportFromASimulationFile) {
    Project& p = open(project_text(patterned(12), {{0, 2}, {1, 3}}));
    std::ostringstream sim;
    sim << "header\n";
    for (int h = 1; h <= 45; ++h)
        for (int j = 0; j < 20; ++j)
            sim << 0.5 * (j + 0.5) / 20 << " 0 0.1 0 " << h * 0.02 << " 0 7 tail\n";
    const std::string simFile = scratch.file("presim7.txt");
    test_support::write_file(simFile, sim.str());
    p.settings.UseSimFileForFDist2 = 1;
    p.settings.SimFileNameForFDist2 = simFile.c_str();
    p.settings.NumberOfGroupsForFDist2 = 6;
    p.settings.NumberOfDemesForFDist2 = 8;
    p.detectSelectedLociFromFSTHetComparison(true);
    const std::string text = document();
    EXPECT_NE(text.find("No. of groups : 2\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            "--------------------------\nHierarchical island model:\n--------------------------\n"
            "No. of simulated groups:                        6\n"
            "No. of simulated demes per groups:              8\n"
            "No. of coalescent simulations performed:      900\n\n" +
            std::string(84, '=') + "\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("out of simulated bounds)\n" + std::string(84, '=') + "\n"),
              std::string::npos);
    const auto sims = test_support::split_lines(file("fdist2_simOut.txt"));
    ASSERT_EQ(sims.size(), 1u);
    EXPECT_EQ(sims[0].rfind(
                  "FST\tTarget Het.\tExpHetBP\tMeanHetWP\tNumMutsOnTree\tTarget Mean FST = ", 0),
              0u);
    // Without the finite model's special form, a value-less locus keeps its
    // quantile, and the precision stays at six digits.
    const auto rows = test_support::split_lines(file("fdist2_ObsOut.txt"));
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[1], "1\t1\t1\t2\t0");
}

// Without the hierarchical model the groups {P1, P3} and {P2, P4} are tested
// as one group: the second group's members are moved to the end of the first
// from its last to its first, so P1, P3, P4, P2.
TEST_F(Selection, MergedGroupTakesLaterMembersFromTheLast) {
    Project& p = open(project_text(patterned(12), {{0, 2}, {1, 3}}));
    std::ostringstream sim;
    sim << "header\n";
    for (int h = 1; h <= 45; ++h) sim << 0.25 << "\t0.5\t" << h * 0.02 << "\n";
    const std::string simFile = scratch.file("presim_merge.txt");
    test_support::write_file(simFile, sim.str());
    p.settings.UseSimFileForFDist2 = 1;
    p.settings.SimFileNameForFDist2 = simFile.c_str();
    p.detectSelectedLociFromFSTHetComparison(false);
    const std::string text = document();
    const std::size_t head = text.find("No. of groups : 1\n");
    ASSERT_NE(head, std::string::npos) << text;
    std::vector<std::size_t> at;
    for (const char* name : {"\"P1\"", "\"P3\"", "\"P4\"", "\"P2\""})
        at.push_back(text.find(name, head));
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text.substr(head, 400);
}

// With the hierarchical model the three groups stay; too few loci, or
// settings no simulation can use, stop the scan before any simulation.
TEST_F(Selection, RefusalsBeforeAnySimulation) {
    {
        Project& p = open(project_text(patterned(9), {{0, 1}, {2, 3}}));
        p.detectSelectedLociFromFSTHetComparison(true);
        const std::string msg =
            "\tThe input file contains information on only 9 loci!\n"
            "\tDetecting outlier loci is not possible when fewer than 10 loci are available\n";
        EXPECT_NE(document().find(msg), std::string::npos);
        EXPECT_NE(log.text().find(msg), std::string::npos);
        EXPECT_EQ(file("fdist2_ObsOut.txt"), "");
    }
    struct Case {
        const char* key;
        void (*set)(::settings&);
    } cases[] = {
        {"NumberOfSimsForFDist2", [](::settings& s) { s.NumberOfSimsForFDist2 = -3; }},
        {"NumberOfDemesForFDist2", [](::settings& s) { s.NumberOfDemesForFDist2 = 0; }},
        {"TargetHetLowBound", [](::settings& s) { s.TargetHetLowBound = 1.5; }},
        {"TargetHetHighBound", [](::settings& s) { s.TargetHetHighBound = 0.01; }},
    };
    for (const Case& c : cases) {
        Project& p = open(project_text(patterned(10), {{0, 1}, {2, 3}}));
        c.set(p.settings);
        const int errors = Errors::error_count;
        p.detectSelectedLociFromFSTHetComparison(false);
        EXPECT_EQ(Errors::error_count, errors + 1) << c.key;
        const std::string text = log.text();
        EXPECT_NE(text.find(std::string("invalid value of ") + c.key), std::string::npos);
        EXPECT_NE(text.find("from function \"Project::detectSelectedLociFromFSTHetComparison()\" : "
                            "invalid value assigned to keyword"),
                  std::string::npos)
            << text;
        EXPECT_EQ(file("fdist2_ObsOut.txt"), "") << c.key;
        EXPECT_EQ(p.structure->nbGroups, 2);
    }
    // Groups of two samples cannot lie in one deme per group.
    Project& p = open(project_text(patterned(10), {{0, 2}, {1, 3}}));
    p.settings.NumberOfDemesForFDist2 = 1;
    const int errors = Errors::error_count;
    p.detectSelectedLociFromFSTHetComparison(true);
    EXPECT_EQ(Errors::error_count, errors + 1);
    EXPECT_NE(log.text().find("the island model cannot be simulated with these settings"),
              std::string::npos);
    EXPECT_EQ(file("fdist2_simOut.txt"), "");
}

// The keys of the scan's AMOVA, the operands its analyses name, the allele
// base and its quiet document are the pass's again once the scan ends: each
// starts from a value the observed loci's AMOVA or the plan of the
// simulations changes, and the scan ends at the refused simulation count.
TEST_F(Selection, SettingsComeBackAfterTheScan) {
    Project& p = open(project_text(patterned(10), {{0, 1}, {2, 3}}));
    ::settings& s = p.settings;
    TAlleleDB passBase;
    s.NumberOfSimsForFDist2 = -3;
    s.LocByLocAMOVA = 1;  // the plan turns it off and the engine's AMOVA on
    s.HaplAMOVA = 0;
    s.TaskNumber = 512 | 1024;
    s.NumPermutationsAMOVA = 5;
    s.ComputeDistanceMatrixAMOVA = 0;
    s.ComputeConventionalFST = 1;
    s.IncludeIndividualLevel = 1;  // haploid data: off during the scan
    s.CurrentSamples = nullptr;
    s.CurrentStructure = nullptr;
    s.CurrentDistanceMatrix = nullptr;
    s.CurrentHaplotypeList = nullptr;
    s.AlleleDB = &passBase;
    p.detectSelectedLociFromFSTHetComparison(false);

    const struct {
        const char* key;
        bool back;
    } fields[] = {
        {"LocByLocAMOVA", s.LocByLocAMOVA == 1},
        {"HaplAMOVA", s.HaplAMOVA == 0},
        {"TaskNumber", s.TaskNumber == (512 | 1024)},
        {"NumPermutationsAMOVA", s.NumPermutationsAMOVA == 5},
        {"ComputeDistanceMatrixAMOVA", s.ComputeDistanceMatrixAMOVA == 0},
        {"ComputeConventionalFST", s.ComputeConventionalFST == 1},
        {"IncludeIndividualLevel", s.IncludeIndividualLevel == 1},
        {"CurrentSamples", s.CurrentSamples == nullptr},
        {"CurrentStructure", s.CurrentStructure == nullptr},
        {"CurrentDistanceMatrix", s.CurrentDistanceMatrix == nullptr},
        {"CurrentHaplotypeList", s.CurrentHaplotypeList == nullptr},
        {"AlleleDB", s.AlleleDB == &passBase},
        {"ResultsStream", s.ResultsStream == &doc},
        {"DetectingSelectedLoci", !s.DetectingSelectedLoci},
    };
    for (const auto& f : fields) EXPECT_TRUE(f.back) << f.key;
    EXPECT_NE(log.text().find("invalid value of NumberOfSimsForFDist2"), std::string::npos);
}

// "simParamFile.txt" beside the project: data sets of simulated loci are
// written as project files and listed; no test of the observed loci.
TEST_F(Selection, SimulationOnlyModeWritesDataSets) {
    // Groups {P1, P3} and {P2, P4}: the patterns give positive FCT.
    Project& p = open(project_text(patterned(10), {{0, 2}, {1, 3}}));
    test_support::write_file(
        scratch.file("simParamFile.txt"),
        "params\nsets\n3\nloci\n4\ngroups\n2\ndemes\n10\nF1\n0.05\nF2\n0.05\n");
    p.detectSelectedLociFromFSTHetComparison(true);
    const auto list = test_support::split_lines(file("sims.vxb"));
    ASSERT_EQ(list.size(), 3u) << log.text();
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "proj1_sim" + std::to_string(k) + ".vxp";
        EXPECT_EQ(list[static_cast<std::size_t>(k - 1)], name);
        const std::string data = file(name);
        EXPECT_NE(data.find("[Profile]"), std::string::npos) << name;
        // The four samples, each of the data set's own simulated loci only.
        int named = 0;
        for (std::size_t at = data.find("SampleName="); at != std::string::npos;
             at = data.find("SampleName=", at + 1))
            ++named;
        EXPECT_EQ(named, 4) << name;
        EXPECT_NE(data.find("SampleName=\"P4\""), std::string::npos) << name;
        EXPECT_NE(data.find("[[Structure]]"), std::string::npos) << name;
    }
    EXPECT_EQ(file("fdist2_ObsOut.txt"), "");
    EXPECT_EQ(file("fdist2_simOut.txt"), "");
}

// Genotypic data: simulated gene copies are paired into individuals and
// analysed as the observed ones; every simulated locus gives a row.
TEST_F(Selection, GenotypicDataAreSimulatedAsIndividuals) {
    std::ostringstream p;
    p << "[Profile]\nTitle=\"g\"\nNbSamples=4\nDataType=STANDARD\nGenotypicData=1\nGameticPhase=0\n"
         "LocusSeparator=WHITESPACE\nMissingData='?'\n[Data]\n[[Samples]]\n";
    const std::vector<Sample> s = patterned(12);
    for (const Sample& smp : s) {
        p << "SampleName=\"" << smp.name << "\"\nSampleSize=5\nSampleData={\n";
        for (int i = 0; i < 5; ++i) {
            p << smp.name << "_" << i << " 1";
            for (const std::string& a : smp.copies[static_cast<std::size_t>(2 * i)]) p << " " << a;
            p << "\n    ";
            for (const std::string& a : smp.copies[static_cast<std::size_t>(2 * i + 1)])
                p << " " << a;
            p << "\n";
        }
        p << "}\n";
    }
    p << "[[Structure]]\nStructureName=\"s\"\nNbGroups=1\nGroup={\"P1\" \"P2\" \"P3\" \"P4\"}\n";
    Project& proj = open(p.str());
    proj.settings.NumberOfSimsForFDist2 = 200;
    const int genotypic = proj.samples->profile.GenotypicData;
    proj.detectSelectedLociFromFSTHetComparison(false);
    EXPECT_EQ(proj.samples->profile.GenotypicData, genotypic);
    const auto sims = test_support::split_lines(file("fdist2_simOut.txt"));
    EXPECT_GT(sims.size(), 150u) << log.text();
    EXPECT_EQ(test_support::split_lines(file("fdist2_ObsOut.txt")).size(), 13u);
}

// A whole call: the scan writes its tables, and the statistics line holds
// the values of the pass's own AMOVA, as without the scan.
TEST(SelectionRun, StatisticsLineKeepsThePassValues) {
    std::string lines[2];
    for (int detect = 0; detect < 2; ++detect) {
        test_support::ScratchDir dir("selection_run");
        test_support::write_file(dir.file("p.vxp"), project_text(patterned(12), {{0, 2}, {1, 3}}));
        test_support::write_file(
            dir.file("vxl_run.vxs"),
            "TaskNumber=512\nHaplAMOVA=1\nComputeDistanceMatrixAMOVA=1\n"
            "DistanceMethodAMOVA=0\nNumPermutationsAMOVA=0\nDetectSelectedLoci=" +
                std::to_string(detect) +
                "\nUseHierarchicalIslandModel=0\nNumberOfSimsForFDist2=300\n"
                "NumberOfDemesForFDist2=10\nTargetHetLowBound=0.05\n"
                "TargetHetHighBound=0.95\n");
        test_support::write_file(dir.file("ssdefs.txt"), "POP_LEVEL\nGLOBAL_FSTAT\n");
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                                "' p.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        lines[detect] = test_support::read_file(dir.file("out.txt"));
        std::string obs;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.path().filename() == "fdist2_ObsOut.txt")
                obs = test_support::read_file(e.path().string());
        EXPECT_EQ(test_support::split_lines(obs).size(), detect ? 13u : 0u);
    }
    const auto table = test_support::split_lines(lines[0]);
    ASSERT_EQ(table.size(), 2u) << lines[0];
    EXPECT_NE(table[0].find("FST"), std::string::npos) << lines[0];
    EXPECT_EQ(table[1].find("NA"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], lines[0]);
}

// --- outliers in data made by the program's own island model ------------------

// S samples of n copies, one locus after the other, each from the
// structured coalescent at its own FST with infinite-alleles mutations.
std::vector<Sample> island_data(const std::vector<double>& fst, const std::vector<double>& mu,
                                int S, int n, int D) {
    std::vector<Sample> s(static_cast<std::size_t>(S));
    for (int k = 0; k < S; ++k) {
        s[k].name = "D" + std::to_string(k + 1);
        s[k].copies.assign(static_cast<std::size_t>(n), std::vector<std::string>());
    }
    std::vector<int> sizes(static_cast<std::size_t>(S), n);
    for (std::size_t l = 0; l < fst.size(); ++l) {
        const double f = fst[l];
        Samples gen;
        for (;;) {
            EXPECT_TRUE(gen.tree.build_tree_struct_pop(sizes.data(), S, 0.0, f, D));
            gen.sprinkle_mutations(mu[l], 1, kMutInfAlleles, 0.0, 1.0, 1.0, 1.0 / 3, 0);
            // Keep polymorphic loci only, as a scan would be given.
            int first = gen.tree.nodes[0].states->data[0], differ = 0;
            for (int t = 1; t < S * n; ++t) differ += gen.tree.nodes[t].states->data[0] != first;
            if (differ >= 2 && differ <= S * n - 2) break;
        }
        for (int k = 0; k < S; ++k)
            for (int c = 0; c < n; ++c)
                s[k].copies[c].push_back(
                    std::to_string(100 + gen.tree.nodes[k * n + c].states->data[0]));
    }
    return s;
}

std::vector<std::vector<int>> one_group(int S) {
    std::vector<std::vector<int>> groups(1);
    for (int k = 0; k < S; ++k) groups[0].push_back(k);
    return groups;
}

// The migration rate is set from the target FST as m = (1/F - 1)(D - 1) /
// (2 N D), for which the finite island model gives FST = 1 - T0 / T1 =
// 1 / (1 + 2 N m D / (D - 1)) = F (T0, T1: coalescence times within and
// between demes), as long as mutation is rare beside migration: low target
// heterozygosities keep it so.
TEST_F(Selection, NeutralSimulatedFstMatchesTheIslandModel) {
    Project& p = open(project_text(
        island_data(std::vector<double>(12, 0.1), std::vector<double>(12, 0.05), 10, 20, 10),
        one_group(10)));
    p.settings.NumberOfSimsForFDist2 = 1500;
    p.settings.TargetHetLowBound = 0.05;
    p.settings.TargetHetHighBound = 0.3;
    test_support::write_file(scratch.file("MissDataPerLocus.txt"), "the pass's report\n");
    p.detectSelectedLociFromFSTHetComparison(false);
    EXPECT_EQ(file("MissDataPerLocus.txt"), "the pass's report\n");
    const auto sims = test_support::split_lines(file("fdist2_simOut.txt"));
    ASSERT_GT(sims.size(), 1000u);
    const std::string head = "Target Mean FST = ";
    const double target = std::stod(sims[0].substr(sims[0].find(head) + head.size()));
    // The scan's own estimate: the mean of the loci's FST weighted by their
    // heterozygosity between populations (a ratio of averages, the target
    // being the same mean over the observed loci). Its error comes from
    // the spread of the weighted terms (delta method).
    std::vector<double> f, w;
    for (std::size_t i = 1; i < sims.size(); ++i) {
        std::istringstream in(sims[i]);
        double fst, het;
        std::string target_het;
        ASSERT_TRUE(in >> fst >> target_het >> het) << sims[i];
        f.push_back(fst);
        w.push_back(het);
    }
    double sw = 0, swf = 0;
    for (std::size_t i = 0; i < f.size(); ++i) sw += w[i], swf += w[i] * f[i];
    const double mean = swf / sw;
    double var = 0;
    for (std::size_t i = 0; i < f.size(); ++i) var += std::pow(w[i] * (f[i] - mean), 2);
    const double se = std::sqrt(var) / sw;
    EXPECT_NEAR(mean, target, 4 * se + 0.01) << "se " << se;
}

// Two loci from an island model of FST 0.6, two of FST 0.002 (with a higher
// mutation rate, as balanced polymorphisms have) among neutral loci of 0.1.
TEST_F(Selection, FlagsLociOfMuchHigherOrLowerFst) {
    std::vector<double> fst(40, 0.1), mu(40, 0.05);
    const int high[] = {4, 19}, low[] = {11, 29};
    for (int i : high) fst[i] = 0.6;
    for (int i : low) {
        fst[i] = 0.002;
        mu[i] = 0.3;
    }
    Project& p = open(project_text(island_data(fst, mu, 10, 20, 10), one_group(10)));
    p.settings.NumberOfSimsForFDist2 = 4000;
    p.detectSelectedLociFromFSTHetComparison(false);

    const auto rows = test_support::split_lines(file("fdist2_ObsOut.txt"));
    ASSERT_EQ(rows.size(), 41u);
    std::vector<int> flagged;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::istringstream in(rows[i]);
        int locus;
        double het, f, pv;
        ASSERT_TRUE(in >> locus >> het >> f >> pv);
        if (pv >= 0 && pv <= 0.01) flagged.push_back(locus - 1);
    }
    for (int i : high) EXPECT_NE(std::find(flagged.begin(), flagged.end(), i), flagged.end()) << i;
    for (int i : low) EXPECT_NE(std::find(flagged.begin(), flagged.end(), i), flagged.end()) << i;
    EXPECT_LE(flagged.size(), 6u);
}

}  // namespace

// --- simulated loci read from the genealogy against samples + AMOVA --------

struct ReadingCase {
    const char* type;  // data type keyword
    const char* sep;   // locus separator keyword
    const char* alleles[2];
    int genotypic, phase, indivLevel, distance;
    bool hierarchical;
};

// Four samples of 10 gene copies (5 individuals when genotypic) over the
// patterned loci, alleles renamed for the data type.
std::string typed_project(const ReadingCase& c) {
    const std::vector<Sample> s = patterned(12);
    const bool joined = std::string(c.sep) == "NONE";
    auto gamete = [&](const std::vector<std::string>& copy) {
        std::string t;
        for (const std::string& a : copy) {
            if (!joined) t += " ";
            t += c.alleles[a == "a" ? 0 : 1];
        }
        return t;
    };
    std::ostringstream p;
    p << "[Profile]\nTitle=\"t\"\nNbSamples=4\nDataType=" << c.type
      << "\nGenotypicData=" << c.genotypic << "\nGameticPhase=" << c.phase
      << "\nLocusSeparator=" << c.sep << "\nMissingData='?'\n[Data]\n[[Samples]]\n";
    for (const Sample& smp : s) {
        const int n = c.genotypic ? 5 : 10;
        p << "SampleName=\"" << smp.name << "\"\nSampleSize=" << n << "\nSampleData={\n";
        for (int i = 0; i < n; ++i) {
            if (c.genotypic) {
                p << smp.name << "_" << i << " 1 " << gamete(smp.copies[2 * i]) << "\n     "
                  << gamete(smp.copies[2 * i + 1]) << "\n";
            } else {
                p << smp.name << "_" << i << " 1 " << gamete(smp.copies[i]) << "\n";
            }
        }
        p << "}\n";
    }
    p << "[[Structure]]\nStructureName=\"s\"\n";
    if (c.hierarchical)
        p << "NbGroups=2\nGroup={\"P1\" \"P3\"}\nGroup={\"P2\" \"P4\"}\n";
    else
        p << "NbGroups=1\nGroup={\"P1\" \"P2\" \"P3\" \"P4\"}\n";
    return p.str();
}

// The same seed through both readings of every simulated locus: the same
// draws, hence bit for bit the same FST, hetBP and hetWP and the same
// tables, for every data type, ploidy, design and model. With the
// individual level genotypic copies are paired into individuals (designs
// with a within-individual level); haploid copies stay unpaired.
TEST_F(Selection, LociReadFromTheGenealogyEqualTheEngineReading) {
    const ReadingCase cases[] = {
        {"STANDARD", "WHITESPACE", {"a", "b"}, 0, 0, 0, 0, false},
        {"STANDARD", "NONE", {"a", "b"}, 0, 0, 0, 0, true},
        {"STANDARD", "WHITESPACE", {"a", "b"}, 1, 0, 0, 0, false},
        {"STANDARD", "WHITESPACE", {"a", "b"}, 1, 0, 0, 0, true},
        {"MICROSAT", "WHITESPACE", {"100", "104"}, 0, 0, 0, 1, false},
        {"MICROSAT", "WHITESPACE", {"100", "104"}, 0, 0, 0, 0, true},
        {"MICROSAT", "WHITESPACE", {"100", "104"}, 1, 0, 0, 1, true},
        {"MICROSAT", "WHITESPACE", {"100", "104"}, 1, 1, 0, 1, false},
        {"DNA", "NONE", {"A", "G"}, 0, 0, 0, 0, false},
        {"DNA", "NONE", {"A", "C"}, 0, 0, 0, 0, true},
        {"DNA", "NONE", {"A", "G"}, 1, 0, 0, 0, false},
        {"RFLP", "NONE", {"0", "1"}, 0, 0, 0, 0, false},
        {"RFLP", "NONE", {"0", "1"}, 1, 0, 0, 0, true},
        {"STANDARD", "WHITESPACE", {"a", "b"}, 0, 0, 1, 0, false},
        {"STANDARD", "WHITESPACE", {"a", "b"}, 1, 0, 1, 0, false},
        {"STANDARD", "WHITESPACE", {"a", "b"}, 1, 0, 1, 0, true},
        {"MICROSAT", "WHITESPACE", {"100", "104"}, 1, 1, 1, 1, false},
        {"MICROSAT", "WHITESPACE", {"100", "104"}, 1, 0, 1, 1, true},
        {"DNA", "NONE", {"A", "C"}, 1, 0, 1, 0, false},
        {"DNA", "NONE", {"A", "C"}, 1, 1, 1, 0, true},
    };
    // A reading that differs shows in nearly every locus: a hundred do.
    const int sims = 100;
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " genotypic " + std::to_string(c.genotypic) + " phase " +
                     std::to_string(c.phase) + " indiv " + std::to_string(c.indivLevel) +
                     (c.hierarchical ? " hier" : " island"));
        std::vector<double> trace[2];
        std::string simOut[2], obsOut[2];
        for (int plain = 0; plain < 2; ++plain) {
            Project& p = open(typed_project(c));
            p.settings.NumberOfSimsForFDist2 = sims;
            p.settings.NumberOfGroupsForFDist2 = 2;
            p.settings.NumberOfDemesForFDist2 = 6;
            p.settings.IncludeIndividualLevel = c.indivLevel;
            p.settings.DistanceMethodAMOVA = c.distance;
            p.settings.TransitionWeight = 1.0;
            p.settings.TranversionWeight = 0.7;  // not an integer: order of sums shows
            p.plainSelectionScan = plain == 1;
            p.selectionTrace = &trace[plain];
            initialize_ran3(-777);
            // The analyses of the simulated loci name the scan's structure
            // in the settings, freed at its end: the operands named before
            // come back.
            Structure otherStructure;
            DistMat otherMatrix;
            Haplo_DB otherList;
            p.settings.CurrentStructure = &otherStructure;
            p.settings.CurrentDistanceMatrix = &otherMatrix;
            p.settings.CurrentHaplotypeList = &otherList;
            p.detectSelectedLociFromFSTHetComparison(c.hierarchical);
            EXPECT_EQ(p.settings.CurrentStructure, &otherStructure);
            EXPECT_EQ(p.settings.CurrentDistanceMatrix, &otherMatrix);
            EXPECT_EQ(p.settings.CurrentHaplotypeList, &otherList);
            simOut[plain] = file("fdist2_simOut.txt");
            obsOut[plain] = file("fdist2_ObsOut.txt");
        }
        // Most loci (two in three) are kept: the comparison is not empty.
        EXPECT_GT(trace[1].size(), 3u * (2 * sims / 3));
        EXPECT_EQ(trace[0].size(), trace[1].size());
        if (trace[0].size() != trace[1].size()) continue;
        std::size_t differing = 0;
        double largest = 0;
        for (std::size_t i = 0; i < trace[0].size(); ++i)
            if (trace[0][i] != trace[1][i]) {
                ++differing;
                largest = std::max(largest, std::fabs(trace[0][i] - trace[1][i]));
            }
        EXPECT_EQ(differing, 0u) << "largest difference " << largest;
        EXPECT_EQ(simOut[0], simOut[1]);
        EXPECT_EQ(obsOut[0], obsOut[1]);
    }
}

// The observed DNA and RFLP loci are measured by their numbers of
// differences whatever DistanceMethodAMOVA: the simulated ones too, so that
// one seed gives the same simulations under every method. (A corrected
// distance between one-site haplotypes that differ is undefined: measured
// under it, no simulated locus was kept.)
TEST_F(Selection, SimulatedLociTakeTheDistanceOfTheObservedOnes) {
    const ReadingCase cases[] = {
        {"DNA", "NONE", {"A", "G"}, 0, 0, 0, 1, false},
        {"DNA", "NONE", {"A", "C"}, 0, 0, 0, 6, true},
        {"RFLP", "NONE", {"0", "1"}, 0, 0, 0, 1, false},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " method " + std::to_string(c.distance));
        std::string simOut[2], obsOut[2];
        for (int k = 0; k < 2; ++k) {
            const int method = k == 0 ? 0 : c.distance;
            Project& p = open(typed_project(c));
            p.settings.NumberOfSimsForFDist2 = 100;
            p.settings.NumberOfGroupsForFDist2 = 2;
            p.settings.NumberOfDemesForFDist2 = 6;
            p.settings.DistanceMethodAMOVA = method;
            initialize_ran3(-777);
            p.detectSelectedLociFromFSTHetComparison(c.hierarchical);
            EXPECT_EQ(p.settings.DistanceMethodAMOVA, method);
            simOut[k] = file("fdist2_simOut.txt");
            obsOut[k] = file("fdist2_ObsOut.txt");
        }
        // A header and most of the 100 loci.
        EXPECT_GT(test_support::split_lines(simOut[0]).size(), 51u);
        EXPECT_EQ(simOut[0], simOut[1]);
        EXPECT_EQ(obsOut[0], obsOut[1]);
    }
}
