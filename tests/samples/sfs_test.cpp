// Site frequency spectra on a hand-made set of sites whose spectra were
// worked out by hand, and the rules and names they rest on.
#include "samples/sfs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/example_inputs.h"
#include "../support/test_support.h"
#include "core/random.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "samples/sample.h"

namespace {

using test_support::read_file;
using test_support::ScratchDir;

struct AlleleRow {
    const char* name;
    std::vector<int> copies;  // per sample
};
using SiteRows = std::vector<AlleleRow>;

// A sample set of the given sizes whose alleles (pooled list and project
// database, the blank first there) are built from per-sample copies; the
// frequencies leave the missing-data allele out, as the counts of a pass do.
struct SfsFixture {
    explicit SfsFixture(const std::vector<double>& sizes, const std::vector<SiteRows>& sites)
        : dir("sfs") {
        s.ResultsStream = &doc;
        s.ResultsFile = dir.file("proj.htm").c_str();
        s.TreeScriptFile = dir.file("tree.js").c_str();
        s.ProjectDir = (dir.path() + "/").c_str();
        s.AlleleDB = &project;
        s.PrintResults = 1;
        s.NumBootSFS = 0;
        for (std::size_t p = 0; p < sizes.size(); ++p) {
            PopGenetics* pop = new PopGenetics();
            pop->name = ("pop" + std::to_string(p)).c_str();
            pop->sampleSize = sizes[p];
            set.populations.Add(pop);
        }
        PopGenetics::globalAllelicDB.destroy();
        for (std::size_t l = 0; l < sites.size(); ++l) {
            const int locus = static_cast<int>(l);
            project.InsertAllPos(locus, my_string("null"), 0.0);
            for (const AlleleRow& a : sites[l]) {
                double total = 0;
                for (int c : a.copies) total += c;
                project.InsertAllPos(locus, my_string(a.name), 0.0);
                PopGenetics::globalAllelicDB.InsertAllPos(locus, my_string(a.name), total);
            }
        }
        project.create_pop_freq_vector(static_cast<int>(sizes.size()));
        for (std::size_t l = 0; l < sites.size(); ++l) {
            for (std::size_t p = 0; p < sizes.size(); ++p) {
                double n = 0;
                for (const AlleleRow& a : sites[l])
                    if (a.name[0] != '?') n += a.copies[p];
                for (const AlleleRow& a : sites[l])
                    if (a.name[0] != '?' && n > 0)
                        project(static_cast<int>(l), my_string(a.name))->pop_freq[p] =
                            a.copies[p] / n;
            }
        }
    }
    ~SfsFixture() { PopGenetics::globalAllelicDB.destroy(); }

    void run(int pop, int joint, int multi) {
        s.ComputePopSFS = pop;
        s.ComputeJointSFS = joint;
        s.ComputeMultiSFS = multi;
        set.computeAndOutputSFS(s);
        doc.flush();
    }
    std::string file(const std::string& name) const { return read_file(dir.file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }

    ScratchDir dir;
    test_support::OpenDocument doc{dir.file("proj.htm")};
    settings s;
    Samples set;
    TAlleleDB project;
};

// Two samples of 4 and 2 gene copies; "0" is the ancestral state.
//
//   site  alleles (copies in sample 0 | sample 1)   what it tests
//   0     0: 3|1   1: 1|1                            plain biallelic site
//   1     1: 2|2   0: 2|0                            minor "0" at position 2
//   2     0: 4|2                                     fixed ancestral
//   3     1: 4|2                                     fixed derived
//   4     0: 3|0   1: 1|2                            tie (3 of each): minor "0"
//   5     0: 2|2   1: 1|0   2: 1|0                   three alleles: discarded
//   6     0: 2|2   1: 2|0   ?: 0|0                   missing data: skipped
//
// Counts (d derived, c minor, c' its complement) per sample:
//   site 0: d 1|1  c 1|1      site 1: d 2|2  c 2|0     site 2: d 0|0  c 0|0
//   site 3: no d   c 0|0      site 4: d 1|2  c 3|0, c' 1|2 (half each)
const std::vector<SiteRows> kSites = {
    {{"0", {3, 1}}, {"1", {1, 1}}},
    {{"1", {2, 2}}, {"0", {2, 0}}},
    {{"0", {4, 2}}},
    {{"1", {4, 2}}},
    {{"0", {3, 0}}, {"1", {1, 2}}},
    {{"0", {2, 2}}, {"1", {1, 0}}, {"2", {1, 0}}},
    {{"0", {2, 2}}, {"1", {2, 0}}, {"?", {0, 0}}},
};
const std::vector<double> kSizes = {4, 2};
const std::string kNote = "\t(1 sites with multiple mutations were discarded)";

TEST(SfsSiteRules, RealAllelesAndAncestralState) {
    struct Case {
        std::vector<std::pair<const char*, double>> alleles;
        int real;
        bool noAncestral;
    };
    const Case cases[] = {
        {{{"0", 3}, {"1", 2}}, 2, false},
        {{{"1", 5}}, 1, true},                       // no "0" at all
        {{{"0", 0}, {"1", 5}}, 1, true},             // "0" present with count 0
        {{{"0", 0.7}, {"1", 5}}, 2, true},           // integer part of the count decides
        {{{"0", 2}, {"1", 1}, {"2", 1}}, 3, false},  // multi-allelic
        {{{"0", 2}, {"1", 1}, {"?", 4}}, 2, false},  // missing data are not real
        {{{"0", 2}, {"1", 1}, {"2", 0}}, 2, false},  // an allele of count 0 neither
        {{{"0", 2}, {"01", 0}}, 1, true},            // the last name beginning with 0 decides
        {{}, 0, true},
    };
    for (const Case& c : cases) {
        TLocus l;
        for (const auto& a : c.alleles) {
            TAllele* x = new TAllele(my_string(a.first));
            x->freq = a.second;
            l.alleles.Add(x);
        }
        EXPECT_EQ(numberOfRealAlleles(l, '?'), c.real) << c.alleles.size();
        EXPECT_EQ(fixedDerivedAllele(l, '?'), c.noAncestral) << c.alleles.size();
    }
}

TEST(SfsSiteRules, GroupPassNamesAndSpectrumSize) {
    EXPECT_EQ(pass_file_name("d.res/proj_DAFpop0.obs", false), "d.res/proj_DAFpop0.obs");
    EXPECT_EQ(pass_file_name("d.res/proj_DAFpop0.obs", true), "d.res/proj_DAFpop0_gr.obs");
    EXPECT_EQ(pass_file_name("d.res/PopNames.txt", true), "d.res/PopNames_gr.txt");
    // A full stop only in the folder is no extension.
    EXPECT_EQ(pass_file_name("d.res/name", true), "d.res/name_gr");

    const int two[] = {4, 2};
    EXPECT_EQ(multi_sfs_cells(two, 2), 5 * 3);
    EXPECT_EQ(multi_sfs_cells(nullptr, 0), 1);
    const int atLimit[] = {4095, 4095};  // 4096 * 4096 = 2^24
    EXPECT_EQ(multi_sfs_cells(atLimit, 2), kMaxMultiSFSCells);
    // 32-bit products would wrap here; the count saturates instead.
    const int huge[] = {65535, 65535, 65535, 2147483646};
    EXPECT_EQ(multi_sfs_cells(huge, 4), kMaxMultiSFSCells + 1);
    const int negative[] = {-5, 3};
    EXPECT_EQ(multi_sfs_cells(negative, 2), 4);

    EXPECT_EQ(sfs_sample_size(4.9), 4);
    EXPECT_EQ(sfs_sample_size(-3), 0);
    EXPECT_EQ(sfs_sample_size(std::nan("")), 0);
}

TEST(SfsCoordinates, StridesAndOffsetsOfBothOrders) {
    Samples set;
    for (double n : {4.0, 2.0, 1.0}) {
        PopGenetics* p = new PopGenetics();
        p->sampleSize = n;
        set.populations.Add(p);
    }
    TSFSCoord last, first;
    last.initDadiLike(&set);
    first.init(&set);
    // Last fastest: strides 3*2, 2, 1. First fastest: 1, 5, 5*3.
    EXPECT_EQ(last.strides[0], 6);
    EXPECT_EQ(last.strides[1], 2);
    EXPECT_EQ(last.strides[2], 1);
    EXPECT_EQ(first.strides[0], 1);
    EXPECT_EQ(first.strides[1], 5);
    EXPECT_EQ(first.strides[2], 15);
    for (int c : {3, 1, 1}) {
        last.coordinates.Add(c);
        first.coordinates.Add(c);
    }
    EXPECT_EQ(last.offset(), 3 * 6 + 1 * 2 + 1);
    EXPECT_EQ(first.offset(), 3 + 1 * 5 + 1 * 15);
    std::vector<double> sfs(30, 0.0);
    incMultiSFS(sfs.data(), last);
    incOneHalfMultiSFS(sfs.data(), last);
    EXPECT_EQ(sfs[21], 1.5);

    // A fractional size must not stretch a stride past the spectrum:
    // sizes 2.7 give 3 * 3 * 3 cells and strides 9, 3, 1.
    Samples odd;
    for (int i = 0; i < 3; ++i) {
        PopGenetics* p = new PopGenetics();
        p->sampleSize = 2.7;
        odd.populations.Add(p);
    }
    TSFSCoord c;
    c.initDadiLike(&odd);
    EXPECT_EQ(c.strides[0], 9);
    EXPECT_EQ(c.strides[1], 3);
}

TEST(SfsHandMade, OneSampleSpectra) {
    SfsFixture f(kSizes, kSites);
    f.run(1, 0, 0);
    // DAF of sample 0: sites 0..4 give d = 1, 2, 0, (none), 1.
    EXPECT_EQ(f.file("proj_DAFpop0.obs"),
              "1 observation\nd0_0\td0_1\td0_2\td0_3\td0_4" + kNote + "\n1\t2\t1\t0\t0\n");
    // Sample 1: d = 1, 2, 0, (none), 2.
    EXPECT_EQ(f.file("proj_DAFpop1.obs"),
              "1 observation\nd1_0\td1_1\td1_2" + kNote + "\n1\t1\t2\n");
    // MAF of sample 0: c = 1, 2, 0, 0 and the tie's halves at 3 and 1.
    EXPECT_EQ(f.file("proj_MAFpop0.obs"),
              "1 observation\nd0_0\td0_1\td0_2\td0_3\td0_4" + kNote + "\n2\t1.5\t1\t0.5\t0\n");
    // Sample 1: c = 1, 0, 0, 0 and the tie's halves at 0 and 2.
    EXPECT_EQ(f.file("proj_MAFpop1.obs"),
              "1 observation\nd1_0\td1_1\td1_2" + kNote + "\n3.5\t1\t0.5\n");
    EXPECT_FALSE(f.exists("proj_jointMAFpop1_0.obs"));
    EXPECT_FALSE(f.exists("proj_MSFS.obs"));

    EXPECT_EQ(f.s.MultiAllelicSiteCount, 1);
    const std::string doc = read_file(f.dir.file("proj.htm"));
    EXPECT_NE(
        doc.find(
            "Computing SFS over 7 sites\n\nNumber of sites with more than 2 alleles: 1(which will "
            "be discarded from the analyses)\nNumber of fixed derived sites: 1\n\n"),
        std::string::npos);
    EXPECT_NE(doc.find("      " + f.dir.file("proj_DAFpop1.obs") + "\t" +
                       f.dir.file("proj_MAFpop1.obs") + "\n"),
              std::string::npos);
    // The pooled list of site 1 is left sorted by name.
    EXPECT_STREQ(PopGenetics::globalAllelicDB.locus(1)->alleles.data[0]->name.str, "0");
}

TEST(SfsHandMade, JointSpectraOfThePair) {
    SfsFixture f(kSizes, kSites);
    f.run(0, 1, 0);
    // Rows: sample 1's count (0..2); columns: sample 0's (0..4).
    // D: site 2 at (0,0), site 0 at (1,1), site 4 at (2,1), site 1 at (2,2).
    EXPECT_EQ(f.file("proj_jointDAFpop1_0.obs"), "1 observation\n\td0_0\td0_1\td0_2\td0_3\td0_4" +
                                                     kNote +
                                                     "\n"
                                                     "d1_0\t1\t0\t0\t0\t0\n"
                                                     "d1_1\t0\t1\t0\t0\t0\n"
                                                     "d1_2\t0\t1\t1\t0\t0\n");
    // X: sites 2 and 3 at (0,0), site 1 at (0,2), site 0 at (1,1); the tie
    // gives half to (0,3) and half to its complement (2,1).
    EXPECT_EQ(f.file("proj_jointMAFpop1_0.obs"), "1 observation\n\td0_0\td0_1\td0_2\td0_3\td0_4" +
                                                     kNote +
                                                     "\n"
                                                     "d1_0\t2\t0\t1\t0.5\t0\n"
                                                     "d1_1\t0\t1\t0\t0\t0\n"
                                                     "d1_2\t0\t0.5\t0\t0\t0\n");
    // Polymorphic: sites 0, 1, 4, 5 and 6 (the missing allele set aside).
    EXPECT_EQ(
        f.file("proj_numPolymSites.obs"),
        " 1 observation  (tot num. simulated sites and num. polym. sites on next line)\n7\t5\n");
}

TEST(SfsHandMade, SpectrumOverAllSamples) {
    SfsFixture f(kSizes, kSites);
    f.run(0, 0, 1);
    // Cell of (x0, x1) = 3 x0 + x1. Derived: sites at (1,1)=4, (2,2)=8,
    // (0,0)=0, (1,2)=5. Minor: (0,0) twice, (1,1)=4, (2,0)=6, and the tie
    // half at (3,0)=9 and half at (1,2)=5.
    const std::string head =
        "1 observation. No. of demes and sample sizes are on next line" + kNote + "\n2\t4\t2\n";
    EXPECT_EQ(f.file("proj_DSFS.obs"), head + "1\t0\t0\t0\t1\t1\t0\t0\t1\t0\t0\t0\t0\t0\t0\n");
    EXPECT_EQ(f.file("proj_MSFS.obs"), head + "2\t0\t0\t0\t1\t0.5\t1\t0\t0\t0.5\t0\t0\t0\t0\t0\n");
}

TEST(SfsHandMade, WithoutAncestralStateOnlyMinorSpectra) {
    // Alleles A and T: no site can be polarised.
    SfsFixture f(kSizes, {{{"A", {3, 1}}, {"T", {1, 1}}}, {{"T", {4, 2}}}});
    test_support::LogCapture log;
    f.run(1, 1, 1);
    const std::string doc = read_file(f.dir.file("proj.htm"));
    EXPECT_NE(
        doc.find(
            "Impossible to compute derived SFS as ancestral allelic state (\"0\") not found in "
            "data.\nConsider recoding your data\n\n"),
        std::string::npos);
    EXPECT_NE(log.text().find("\tConsider recoding your data as 0, 1, 2, 3\n"), std::string::npos);
    for (const char* name : {"proj_DAFpop0.obs", "proj_jointDAFpop1_0.obs", "proj_DSFS.obs"})
        EXPECT_FALSE(f.exists(name)) << name;
    // Site 0: minor T (2 copies) at 1 and 1; site 1 (fixed): bin 0.
    EXPECT_EQ(f.file("proj_MAFpop0.obs"),
              "1 observation\nd0_0\td0_1\td0_2\td0_3\td0_4\n1\t1\t0\t0\t0\n");
    EXPECT_EQ(f.file("proj_MSFS.obs"),
              "1 observation. No. of demes and sample sizes are on next line\n2\t4\t2\n"
              "1\t0\t0\t0\t1\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n");
}

TEST(SfsHandMade, BootstrapReplicatesResampleTheSites) {
    SfsFixture f(kSizes, kSites);
    f.s.NumBootSFS = 2;
    int seed = -12345;
    ran3(&seed);
    f.run(1, 0, 0);
    EXPECT_TRUE(f.exists("proj_MAFpop0.obs"));
    // The same draws again: each replicate's spectrum is the sum of the
    // drawn sites' contributions from the table above.
    seed = -12345;
    ran3(&seed);
    // MAF contribution of each site to sample 0 (bins 0..4); sites 5 and 6 none.
    const double maf0[7][5] = {{0, 1, 0, 0, 0}, {0, 0, 1, 0, 0},     {1, 0, 0, 0, 0},
                               {1, 0, 0, 0, 0}, {0, 0.5, 0, 0.5, 0}, {0, 0, 0, 0, 0},
                               {0, 0, 0, 0, 0}};
    for (int r = 0; r < 2; ++r) {
        int idx[7];
        bootstrap_index(idx, 7);
        double expected[5] = {0, 0, 0, 0, 0};
        for (int s : idx)
            for (int b = 0; b < 5; ++b) expected[b] += maf0[s][b];
        const std::string sub = "bootSFS/proj_" + std::to_string(r) + "/";
        const std::vector<std::string> lines =
            test_support::split_lines(f.file(sub + "proj_MAFpop0.obs"));
        ASSERT_EQ(lines.size(), 3u) << sub;
        std::istringstream values(lines[2]);
        for (double e : expected) {
            double v = -1;
            values >> v;
            EXPECT_EQ(v, e) << sub;
        }
        EXPECT_TRUE(f.exists(sub + "proj_DAFpop1.obs"));
    }
    EXPECT_FALSE(f.exists("bootSFS/proj_2"));
}

TEST(SfsHandMade, GroupAndPopulationPassesKeepTheirOwnFiles) {
    SfsFixture f(kSizes, kSites);
    f.set.pooledGroups = true;
    f.run(1, 1, 1);
    f.set.pooledGroups = false;
    f.run(1, 1, 1);
    for (const char* stem :
         {"proj_DAFpop0", "proj_MAFpop1", "proj_jointDAFpop1_0", "proj_jointMAFpop1_0", "proj_DSFS",
          "proj_MSFS", "proj_numPolymSites"}) {
        EXPECT_TRUE(f.exists(std::string(stem) + "_gr.obs")) << stem;
        EXPECT_TRUE(f.exists(std::string(stem) + ".obs")) << stem;
    }
    EXPECT_EQ(f.file("proj_MAFpop1_gr.obs"), f.file("proj_MAFpop1.obs"));
}

TEST(SfsLimits, OversizedSpectrumOverAllSamplesIsRefused) {
    // 301^3 = 27270901 cells, above 2^24: refused, with an ERROR, and no
    // file; the spectra of the pairs (301^2 cells) are still made.
    SfsFixture f({300, 300, 300}, {{{"0", {150, 150, 150}}, {"1", {150, 150, 150}}}});
    test_support::LogCapture log;
    f.run(0, 1, 1);
    EXPECT_FALSE(f.exists("proj_DSFS.obs"));
    EXPECT_FALSE(f.exists("proj_MSFS.obs"));
    EXPECT_TRUE(f.exists("proj_jointMAFpop2_1.obs"));
    const std::string text = log.text();
    EXPECT_NE(text.find("too many alleles, or too large sample"), std::string::npos) << text;
    EXPECT_NE(text.find("more than 16777216 cells"), std::string::npos) << text;
}

TEST(SfsLimits, OversizedSampleSpectrumIsRefused) {
    // A size given in the project (frequency data) rather than counted.
    SfsFixture f({2e7, 2}, {});
    test_support::LogCapture log;
    f.run(1, 0, 0);
    EXPECT_FALSE(f.exists("proj_MAFpop0.obs"));
    EXPECT_EQ(f.file("proj_MAFpop1.obs"), "1 observation\nd1_0\td1_1\td1_2\n0\t0\t0\n");
    EXPECT_NE(log.text().find("too many alleles, or too large sample"), std::string::npos);
}

}  // namespace

namespace {

// Runs the program on a copy of an example with the spectra and the
// allele-frequency tables switched on; false when the run fails.
bool run_example(const ScratchDir& dir, const std::string& name, const std::string& project) {
    test_support::copy_example(name, dir.path());
    std::string keys = read_file(dir.file("vxl_run.vxs"));
    for (const char* key :
         {"ComputePopSFS=", "ComputeJointSFS=", "ComputeMultiSFS=", "ComputeAllAlleleFreqs="}) {
        const std::size_t at = keys.find(std::string("\n") + key + "0");
        if (at == std::string::npos) return false;
        keys[at + 1 + std::strlen(key)] = '1';
    }
    test_support::write_file(dir.file("vxl_run.vxs"), keys);
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " + project +
                            " out.txt 0 1 run_silent >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

TEST(SfsExamples, RflpRunWritesSpectraAndTables) {
    ScratchDir dir("sfs_rflp");
    ASSERT_TRUE(run_example(dir, "rflp", "rflp.vxp"));
    // Derived copies per site (1..8) in Island (7 copies) and Mainland (6):
    //   site 1: 1|0  3: 7|1  4: 0|2  6: 2|0  7: 0|5; sites 2, 5 and 8
    //   carry only "1" and have no ancestral state.
    EXPECT_EQ(
        read_file(dir.file("rflp.res/rflp_DAFpop0.obs")),
        "1 observation\nd0_0\td0_1\td0_2\td0_3\td0_4\td0_5\td0_6\td0_7\n2\t1\t1\t0\t0\t0\t0\t1\n");
    EXPECT_EQ(read_file(dir.file("rflp.res/rflp_DAFpop1.obs")),
              "1 observation\nd1_0\td1_1\td1_2\td1_3\td1_4\td1_5\td1_6\n2\t1\t1\t0\t0\t1\t0\n");
    // Cells 7 * 6 + 1 = 43: the one site with 7 and 1 derived copies.
    const std::vector<std::string> dsfs =
        test_support::split_lines(read_file(dir.file("rflp.res/rflp_DSFS.obs")));
    ASSERT_EQ(dsfs.size(), 3u);
    EXPECT_EQ(dsfs[1], "2\t7\t6");
    EXPECT_EQ(dsfs[2].substr(0, 2), "0\t");
    EXPECT_TRUE(std::filesystem::exists(dir.file("rflp.res/rflp_jointMAFpop1_0.obs")));
    EXPECT_EQ(read_file(dir.file("rflp.res/PopNames.txt")), "Pop_1\tIsland\nPop_2\tMainland\n");
    // Site 1: "0" in 6 of 7 Island copies and all 6 Mainland ones.
    EXPECT_EQ(read_file(dir.file("rflp.res/AllFreqLocus_1.txt")),
              "      Allele       Pop_1       Pop_2\n"
              "           0     0.85714     1.00000\n"
              "           1     0.14286     0.00000\n");
    EXPECT_NE(read_file(dir.file("rflp.res/AllAlleleFreqs.txt")).find("Locus_8\t1\t1\t1\t\n"),
              std::string::npos);
}

TEST(SfsExamples, GroupAndPopulationPassesOfAStructuredProject) {
    ScratchDir dir("sfs_groups");
    ASSERT_TRUE(run_example(dir, "dna_haplist", "dna_haplist.vxp"));
    const std::string res = "dna_haplist.res/";
    // Group pass: groups of 16 (Pop 1 and 2) and 8 (Pop 3) copies;
    // population pass: four samples of 8 copies.
    const std::vector<std::string> gr =
        test_support::split_lines(read_file(dir.file(res + "dna_haplist_MAFpop0_gr.obs")));
    ASSERT_EQ(gr.size(), 3u);
    EXPECT_EQ(gr[1].substr(gr[1].rfind('\t') + 1), "d0_16");
    EXPECT_FALSE(std::filesystem::exists(dir.file(res + "dna_haplist_MAFpop2_gr.obs")));
    const std::vector<std::string> pop =
        test_support::split_lines(read_file(dir.file(res + "dna_haplist_MAFpop3.obs")));
    ASSERT_EQ(pop.size(), 3u);
    EXPECT_EQ(pop[1].substr(pop[1].rfind('\t') + 1), "d3_8");
    EXPECT_EQ(read_file(dir.file(res + "dna_haplist_MSFS_gr.obs"))
                  .find("1 observation. No. of demes and sample "
                        "sizes are on next line\n2\t16\t8\n"),
              0u);
    EXPECT_EQ(test_support::split_lines(read_file(dir.file(res + "AllFreqLocus_1_gr.txt")))[0],
              "      Allele       Pop_1       Pop_2");
    EXPECT_EQ(test_support::split_lines(read_file(dir.file(res + "AllFreqLocus_1.txt")))[0],
              "      Allele       Pop_1       Pop_2       Pop_3       Pop_4");
}

}  // namespace
