// The molecular-diversity block and the mean number of pairwise differences
// of the four sample classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/glbobj.h"
#include "core/profile.h"
#include "core/recmat.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "model/alldb.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"
#include "../support/driver_run.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

std::string f12(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%12.6f", v);
    return buf;
}

// Sample variance of the mean number of pairwise differences, and of the
// same per unit, as the block's formulas state them.
double var_pi(double n, double pi) {
    return (3 * n * (n + 1) * pi + 2 * (n * n + n + 3) * pi * pi) / (11 * n * n - 7 * n + 6);
}
double var_pi_l(double n, double pl, double L) {
    return (n + 1) * pl / (3 * (n - 1) * L) + 2 * (n * n + n + 3) * pl * pl / (9 * n * (n - 1));
}

// Runs the driver with only the molecular-diversity block on a sample whose
// result document is a scratch file.
struct BlockRun : test_support::DriverRun {
    BlockRun() : test_support::DriverRun("moldiv") {
        s.TaskNumber = 2;
        s.PrintResults = 1;
        s.GenotypicData = 0;
        s.DistanceMethod = 0;
        s.GammaAValue = 0;
        s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
        s.ComputeTheta = 0;
        s.PrintHaplDistMat = s.PrintMinSpannNetworkPop = 0;
        s.RecessiveAllelesEM = 0;
        s.InferHaplotypeDefinitionFromDistanceMatrix = 0;
        s.AllowedLevelOfMissingData = 0.05;
    }
};

// The batch streams of the block, attached to scratch files for one test.
struct BatchFiles {
    const ScratchDir& dir;
    explicit BatchFiles(const ScratchDir& d) : dir(d) {
        ofs_mol_div = new TBatchStream(dir.file("mol.txt").c_str(), false);
        ofs_nuc_comp = new TBatchStream(dir.file("nuc.txt").c_str(), false);
        ofs_theta = new TBatchStream(dir.file("theta.txt").c_str(), false);
        _MOLECULAR_DIVERSITY_ = _NUCLEOTIDE_COMPOSITION_ = _THETA_ = 1;
        settings::input_file = "in.arp";
    }
    ~BatchFiles() { close(); }
    void close() {
        for (TBatchStream** s : {&ofs_mol_div, &ofs_nuc_comp, &ofs_theta}) {
            delete *s;
            *s = nullptr;
        }
        _MOLECULAR_DIVERSITY_ = _NUCLEOTIDE_COMPOSITION_ = _THETA_ = 0;
    }
    std::string read(const char* name) const { return test_support::read_file(dir.file(name)); }
};

// A standard sample whose locus classification is fixed here: two usable,
// polymorphic loci.
struct TwoLocusStandard : PopulStandard {
    int evaluate_polymorphism(settings const& s) override {
        PopulStandard::evaluate_polymorphism(s);
        num_usable_loci = 2;
        num_poly_loci = 2;
        return 1;
    }
};

bool has(const std::string& doc, const std::string& text) {
    return doc.find(text) != std::string::npos;
}

}  // namespace

TEST(MolecularDiversity, DnaMeanPairwiseDifferences) {
    LogCapture log;
    BlockRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    // Two haplotypes four transversions apart, 3 and 2 copies: the three
    // times two pairs give 24 differences over 10 pairs of copies.
    r.add(d, "AAAA", 3);
    r.add(d, "CCCC", 2);
    const std::string doc = r.document(d, sampledriver::kDna);
    EXPECT_DOUBLE_EQ(d.mean_pairwise_diff, 2.4);
    EXPECT_NEAR(d.mean_pairwise_diff_sd, std::sqrt(596.16 / 246), 1e-12);
    EXPECT_DOUBLE_EQ(d.avg_gene_div, 0.6);
    EXPECT_NEAR(d.avg_gene_div_sd, std::sqrt(0.207), 1e-12);
    EXPECT_TRUE(has(doc, "\nMean number of pairwise differences          : " + f12(2.4) + " +/- " +
                             f12(std::sqrt(596.16 / 246)) + "\n"))
        << doc;
    EXPECT_TRUE(has(doc, "\nNucleotide diversity (average over loci)     : " + f12(0.6) + " +/- " +
                             f12(std::sqrt(0.207)) +
                             "\n\n(Standard deviations are for both the sampling and the "
                             "stochastic processes)\n"));
    EXPECT_TRUE(has(doc,
                    "Sample size                                  : 5\n"
                    "No. of haplotypes                            : 2\n"));
    EXPECT_TRUE(has(doc, "\nNumber of usable nucleotide sites            : 4\n"));
    EXPECT_TRUE(has(doc,
                    "\nNucleotide composition (Relative values)\n   C : 40.00%\n   T :  0.00%\n"
                    "   A : 60.00%\n   G :  0.00%\n   Total :100.00%\n"));
    EXPECT_TRUE(has(doc,
                    "\nDistance method                              : Pairwise difference "
                    "(no Gamma correction)\n"));
    EXPECT_TRUE(log.has("\tComputing molecular diversity indices ...\n"));
    EXPECT_TRUE(log.has("\tdone ! ("));
}

TEST(MolecularDiversity, PerSiteDistancesAreScaledToDifferences) {
    // Ten sites, one transition: Kimura 2P distance -ln(1 - 2 * 0.1) / 2 per
    // site; one copy each, so pi is that times the 10 sites, and the
    // diversity per site the distance itself. A code outside 0..6 is the
    // number of differences and must not be scaled.
    const double k2p = -0.5 * std::log(0.8);
    struct Case {
        int method;
        double pi;
        const char* name;
    } cases[] = {{2, 10 * k2p, "Kimura 2P"}, {3, 1, "Proportion of difference"}, {9, 1, "DIFF"}};
    for (const Case& c : cases) {
        LogCapture log;
        BlockRun r;
        PopulDNA d;
        d.name = "pop";
        d.profile.MissingData = '?';
        r.add(d, "AAAAAAAAAA", 1);
        r.add(d, "GAAAAAAAAA", 1);
        r.s.DistanceMethod = c.method;
        const std::string doc = r.document(d, sampledriver::kDna);
        EXPECT_NEAR(d.mean_pairwise_diff, c.pi, 1e-12) << c.method;
        EXPECT_NEAR(d.avg_gene_div, c.pi / 10, 1e-12) << c.method;
        EXPECT_TRUE(has(doc, std::string(": ") + c.name + " (no Gamma")) << c.method;
    }
}

TEST(MolecularDiversity, RflpDeletionWeightIsCutToAWholeNumber) {
    // Site 3 holds '-' against '0': a difference only while indels count.
    struct Case {
        double weight;
        double pi;
    } cases[] = {{0.5, 0}, {1, 1}, {2.7, 1}, {-3, 0}};
    for (const Case& c : cases) {
        LogCapture log;
        BlockRun r;
        PopulRFLP p;
        p.name = "pop";
        p.profile.MissingData = '?';
        r.add(p, "0101", 1);
        r.add(p, "01-1", 1);
        r.s.DeletionWeight = c.weight;
        const std::string doc = r.document(p, sampledriver::kRflp);
        EXPECT_EQ(p.mean_pairwise_diff, c.pi) << c.weight;
        EXPECT_TRUE(has(doc, "\nDistance method : Pairwise difference\n")) << doc;
        EXPECT_TRUE(has(doc, "\nAverage gene diversity over loci              : ")) << doc;
    }
}

TEST(MolecularDiversity, AllDifferentCopiesNotices) {
    LogCapture log;
    {
        BlockRun r;
        PopulDNA d;
        d.name = "pop";
        d.profile.MissingData = '?';
        r.add(d, "AAAA", 1);
        r.add(d, "CAAA", 1);
        r.add(d, "CCAA", 1);
        r.s.ComputeTheta = 15;
        const std::string doc = r.document(d, sampledriver::kDna);
        EXPECT_TRUE(has(doc,
                        "\nUnable to compute Theta(Hom) when all gene copies are different\n"
                        "\nUnable to compute Theta(k) when all gene copies are different\n"))
            << doc;
        // theta(S) and theta(Pi) still come: n = 3, S = 2, a1 = 3/2;
        // pi = (1 + 2 + 1) / 3.
        EXPECT_NEAR(d.theta_S, 2 / 1.5, 1e-12);
        EXPECT_NEAR(d.theta_pi, 4.0 / 3, 1e-12);
        EXPECT_TRUE(has(doc, "\n         Theta(S) : " + f12(2 / 1.5) + "\n"));
        EXPECT_TRUE(has(doc, "\n        Theta(Pi) : " + f12(4.0 / 3) + "\n"));
        EXPECT_EQ(d.theta_H, -1);
        EXPECT_EQ(d.theta_k, -1);
    }
    {
        BlockRun r;
        PopulRFLP p;
        p.name = "pop";
        p.profile.MissingData = '?';
        r.add(p, "0101", 1);
        r.add(p, "0111", 1);
        r.s.ComputeTheta = 2;
        const std::string doc = r.document(p, sampledriver::kRflp);
        EXPECT_TRUE(has(doc,
                        "\nUnable to compute theta(Hom) and theta(k) when all gene copies "
                        "are different\n"));
        EXPECT_NEAR(p.theta_S, 1, 1e-12);  // n = 2, S = 1, a1 = 1
    }
}

TEST(MolecularDiversity, ThetaSectionOfAPolymorphicSample) {
    LogCapture log;
    BlockRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    r.add(d, "AAAA", 3);
    r.add(d, "CCCC", 2);
    r.s.ComputeTheta = 5;
    const std::string doc = r.document(d, sampledriver::kDna);
    // Hom = .4 (see the diversity tests): theta(Hom) solves F = 1.5.
    EXPECT_GT(d.theta_H, 0);
    EXPECT_TRUE(has(doc, "\n       Theta(Hom) : " + f12(d.theta_H) + "\n  S.D. Theta(Hom) : "));
    // Two alleles in five copies: E[k] = sum theta / (theta + i) = 2.
    double e = 0;
    for (int i = 0; i < 5; ++i) e += d.theta_k / (d.theta_k + i);
    EXPECT_NEAR(e, 2, 1e-6);
    EXPECT_TRUE(has(doc, "\n95 % confidence interval limits for theta(k) : [ " +
                             f12(d.theta_k_low) + ", " + f12(d.theta_k_high) + " ]\n"));
    EXPECT_TRUE(log.has("\t\tComputing BMat ...\n"));

    // Genotypic data of unknown phase: no theta(k) and no mean line.
    BlockRun g;
    PopulDNA u;
    u.name = "pop";
    u.profile.MissingData = '?';
    g.add(u, "AAAA", 3);
    g.add(u, "CCCC", 2);
    g.s.ComputeTheta = 4;
    g.s.GenotypicData = 1;
    g.s.GameticPhase = 0;
    const std::string doc2 = g.document(u, sampledriver::kDna);
    EXPECT_FALSE(has(doc2, "Theta(k)"));
    EXPECT_FALSE(has(doc2, "Mean number of pairwise differences"));
    EXPECT_TRUE(has(doc2, "Nucleotide diversity (average over loci)"));
}

TEST(MolecularDiversity, BatchRowsAreCompleteLines) {
    LogCapture log;
    {
        BlockRun r;
        BatchFiles files(r.dir);
        PopulDNA d;
        d.name = "pop";
        d.profile.MissingData = '?';
        r.add(d, "AAAA", 3);
        r.add(d, "CCCC", 2);
        r.s.ComputeTheta = 10;
        r.document(d, sampledriver::kDna);
        files.close();
        EXPECT_EQ(files.read("mol.txt"),
                  "\"in.arp\"\t\"pop\"\t1\t1\t1\t0.05\t0\t4\t4\t0\t4\t4\t4\t#Diff\t "
                  "inf\t2.400000\t0.600000\n");
        EXPECT_EQ(files.read("nuc.txt"), "\"in.arp\"\t\"pop\"\t40.00\t0.00\t60.00\t0.00\t100.00\n");
        // theta(S) = 4 / (1 + 1/2 + 1/3 + 1/4) = 1.92, theta(Pi) = 2.4.
        EXPECT_EQ(files.read("theta.txt"), "\"in.arp\"\t\"pop\"\t1.92\t(S)\t2.4\t(Pi)\t\n");
    }
    {
        // Jukes-Cantor beyond saturation: the matrix fails, the row is
        // still closed.
        BlockRun r;
        BatchFiles files(r.dir);
        PopulDNA d;
        d.name = "pop";
        d.profile.MissingData = '?';
        r.add(d, "ACGT", 1);
        r.add(d, "CATT", 1);
        r.s.DistanceMethod = 1;
        const std::string doc = r.document(d, sampledriver::kDna);
        files.close();
        const std::string mol = files.read("mol.txt");
        // Three transversion sites of four.
        EXPECT_EQ(mol,
                  "\"in.arp\"\t\"pop\"\t1\t1\t1\t0.05\t0\t3\t3\t0\t3\t4\t4\tJC\t inf\tNA\tNA\n");
        EXPECT_FALSE(has(doc, "Nucleotide diversity")) << doc;
        EXPECT_TRUE(log.reported("ERROR", 136));
    }
}

// Jukes-Cantor has no value at p >= 3/4: the mean, the diversity and
// theta(Pi) are not computed, whatever an earlier sample left, and the
// document and the console say which distances failed.
TEST(MolecularDiversity, FailedDistancesLeaveNoValues) {
    LogCapture log;
    SumStat.take_na_notices();
    BlockRun r;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    // Three transversions in four sites: p = 3/4.
    r.add(d, "ACGT", 1);
    r.add(d, "CATT", 1);
    r.s.DistanceMethod = 1;
    r.s.ComputeTheta = 8;
    d.mean_pairwise_diff = d.avg_gene_div = 5;  // an earlier sample's
    const std::string doc = r.document(d, sampledriver::kDna);
    EXPECT_TRUE(std::isnan(d.mean_pairwise_diff));
    EXPECT_TRUE(std::isnan(d.mean_pairwise_diff_sd));
    EXPECT_TRUE(std::isnan(d.avg_gene_div));
    EXPECT_EQ(d.theta_pi, -1);
    EXPECT_TRUE(has(doc,
                    "\nThe Jukes and Cantor distances (DistanceMethod=1) could not be computed "
                    "(see the log): the values computed from them are not available.\n"))
        << doc;
    EXPECT_TRUE(has(doc, "\n        Theta(Pi) : not computed (no distances)\n")) << doc;
    EXPECT_FALSE(has(doc, "Mean number of pairwise differences"));
    EXPECT_TRUE(log.reported("ERROR", 136));
    EXPECT_EQ(SumStat.take_na_notices(),
              std::vector<std::string>{"the Jukes and Cantor distances of sample \"pop\" could "
                                       "not be computed: the values computed from them are NA"});
}

TEST(MolecularDiversity, FromAnExistingMatrix) {
    // Counts 3 and 2 at distance 4 in a matrix given by hand, per class.
    LogCapture log;
    HaploDef h0;
    HaploDef h1;
    h0.definition = "a";
    h1.definition = "b";
    auto prepare = [&](PopGenetics& p) {
        p.haplotypeEntries.Add(new PHaploDef(&h0, 3));
        p.haplotypeEntries.Add(new PHaploDef(&h1, 2));
        p.sampleSize = 5;
        p.num_usable_loci = 4;
        p.dist_mat = new RectMat(2, 2);
        (*p.dist_mat)(1, 0) = 4;
        (*p.dist_mat)(0, 1) = 99;  // a standard deviation: never summed
    };
    settings s;
    PopulStandard st;
    prepare(st);
    EXPECT_EQ(st.compute_molecular_diversity(s), 1);
    EXPECT_DOUBLE_EQ(st.std_mean_pairwise_diff, 2.4);
    EXPECT_EQ(st.mean_pairwise_diff, 0);
    EXPECT_DOUBLE_EQ(st.avg_gene_div, 0.6);
    EXPECT_NEAR(st.avg_gene_div_sd, std::sqrt(var_pi_l(5, 0.6, 4)), 1e-12);

    PopulMicrosat m;
    prepare(m);
    m.size_dist_flag = 0;
    EXPECT_EQ(m.compute_molecular_diversity(s), 1);
    EXPECT_DOUBLE_EQ(m.mean_pairwise_diff, 2.4);
    EXPECT_NEAR(m.mean_pairwise_diff_sd, std::sqrt(var_pi(5, 2.4)), 1e-12);
    m.size_dist_flag = 1;  // squared sizes are no count of differences
    m.compute_molecular_diversity(s);
    EXPECT_EQ(m.mean_pairwise_diff, 0);

    PopulRFLP p;
    prepare(p);
    p.dist_method = 1;  // proportions: times the 4 usable sites
    (*p.dist_mat)(1, 0) = 1;
    EXPECT_EQ(p.compute_molecular_diversity(s), 1);
    EXPECT_DOUBLE_EQ(p.mean_pairwise_diff, 2.4);

    // A single copy or no usable site: all zero.
    PopulStandard one;
    prepare(one);
    one.num_usable_loci = 0;
    one.compute_molecular_diversity(s);
    EXPECT_EQ(one.std_mean_pairwise_diff, 0);
    EXPECT_EQ(one.avg_gene_div_sd, 0);

    // No haplotypes: error 108 and 0.
    PopulStandard empty;
    EXPECT_EQ(empty.compute_molecular_diversity(s), 0);
    EXPECT_TRUE(log.reported("ERROR", 108));
}

TEST(MolecularDiversity, MicrosatThetaNoticeAndRecessiveData) {
    LogCapture log;
    BlockRun r;
    PopulMicrosat m;
    m.name = "pop";
    m.profile.MissingData = '?';
    r.s.ComputeTheta = 8;
    const std::string doc = r.document(m, sampledriver::kMicrosat);
    EXPECT_TRUE(has(doc, "\nUnable to compute some theta values for microsatellite data type\n"));
    EXPECT_FALSE(has(doc, "Theta(Hom)"));

    r.s.RecessiveAllelesEM = 1;
    PopulDNA d;
    d.name = "pop";
    const std::string rec = r.document(d, sampledriver::kDna);
    EXPECT_TRUE(
        has(rec, "Molecular diversity indices cannot be computed \nfor recessive data\n\n"));
    EXPECT_FALSE(has(rec, "== Molecular diversity indices"));
}

TEST(MolecularDiversity, StandardSampleAndFrequencyData) {
    LogCapture log;
    const TDataType saved_type = ProfileSettings::DataType;
    const char saved_sep = ProfileSettings::LocusSeparator;
    ProfileSettings::LocusSeparator = ' ';
    for (TDataType type : {STANDARD, FREQUENCY}) {
        ProfileSettings::DataType = type;
        BlockRun r;
        BatchFiles files(r.dir);
        TAlleleDB db;
        TwoLocusStandard p;
        p.name = "pop";
        p.profile.MissingData = '?';
        p.alleleDB = &db;
        // Two loci, both differing between 3 copies of one haplotype and 2
        // of the other: 3 * 2 * 2 = 12 differences over 10 pairs.
        r.add(p, "a b", 3);
        r.add(p, "x y", 2);
        for (int i = 0; i < p.haplotypeEntries.count; ++i)
            p.haplotypeEntries.data[i]->hapl->build_haplovect(&db, ' ', 0, 1);
        r.s.ComputeTheta = 10;
        const std::string doc = r.document(p, sampledriver::kStandard);
        files.close();
        const std::string head =
            "\"in.arp\"\t\"pop\"\tnone\tnone\tnone\t0."
            "05\tnone\tnone\tnone\tnone\t2\tnone\t2\tnone\tnone\t";
        EXPECT_TRUE(has(doc,
                        "\nNumber of polymorphic loci                   : 2\n"
                        "Number of usable loci                        : 2\n"))
            << doc;
        EXPECT_TRUE(has(doc,
                        "\nUnable to compute theta(S) for standard data type \n"
                        "\nUnable to compute theta(Pi) for standard data type \n"));
        if (type == STANDARD) {
            EXPECT_DOUBLE_EQ(p.std_mean_pairwise_diff, 1.2);
            EXPECT_DOUBLE_EQ(p.avg_gene_div, 0.6);
            EXPECT_EQ(p.mean_pairwise_diff, 0);
            EXPECT_TRUE(has(doc, "\nMean number of pairwise differences           : " + f12(1.2)));
            EXPECT_EQ(files.read("mol.txt"), head + "1.200000\t0.600000\n");
        } else {
            EXPECT_FALSE(has(doc, "Mean number of pairwise differences"));
            EXPECT_FALSE(has(doc, "Average gene diversity"));
            EXPECT_EQ(files.read("mol.txt"), head + "none\tnone\n");
        }
    }
    ProfileSettings::DataType = saved_type;
    ProfileSettings::LocusSeparator = saved_sep;
}

// One line per gene copy: a sample whose copies repeat a few sequences (with
// missing data and gaps) gives the same document, log and values whether
// its distance matrix keeps one row per copy or one per distinct sequence,
// for every distance method: diversity, mismatch distribution, haplotype
// classes of the neutrality tests, the printed matrix and spanning tree.
TEST(MolecularDiversity, SharedRowsGiveTheValuesOfOneRowPerCopy) {
    //   five sequences of 40 sites drawn from one ancestor, then 18 copies
    //   drawn among them, each its own line of count 1
    std::mt19937 rng(11);
    std::string ancestor;
    for (int i = 0; i < 40; ++i) ancestor += "ACGT"[rng() % 4];
    std::vector<std::string> distinct;
    for (int h = 0; h < 5; ++h) {
        std::string x = ancestor;
        for (int k = 0; k < 4; ++k) x[rng() % 40] = "ACGT?-"[rng() % 6];
        distinct.push_back(x);
    }
    std::vector<std::string> copies;
    for (int k = 0; k < 18; ++k) copies.push_back(distinct[rng() % distinct.size()]);
    auto without_times = [](const std::string& t) {
        return test_support::without_numbers(t, " ms");
    };
    int shared = 0;
    for (int method = 0; method <= 6; ++method)
        for (double gamma : {0.0, 0.5}) {
            std::string doc[2], logged[2];
            std::vector<double> values[2];
            for (int v = 0; v < 2; ++v) {
                LogCapture log;
                BlockRun r;
                r.s.TaskNumber = 2 | 4 | 128;
                r.s.DistanceMethod = r.s.MismatchDistanceMethod = method;
                r.s.GammaAValue = r.s.MismatchGammaAValue = gamma;
                r.s.MismatchDemogExp = r.s.MismatchSpatialExp = 0;
                r.s.PrintHaplDistMat = r.s.PrintMinSpannNetworkPop = 1;
                PopulDNA d;
                d.name = "pop";
                d.profile.MissingData = '?';
                d.distinct_rows_wanted = v == 1;
                for (const std::string& c : copies) r.add(d, c.c_str(), 1);
                doc[v] = without_times(r.document(d, sampledriver::kDna));
                logged[v] = without_times(log.text());
                values[v] = {d.mean_pairwise_diff,       d.mean_pairwise_diff_sd, d.avg_gene_div,
                             d.avg_gene_div_sd,          d.mm_obs_mean,           d.mm_obs_var,
                             double(d.max_pairwise_diff)};
                if (v == 1 && !d.dist_rows.empty()) ++shared;
            }
            const std::string what = std::to_string(method) + " " + std::to_string(gamma);
            EXPECT_EQ(doc[1], doc[0]) << what;
            EXPECT_EQ(logged[1], logged[0]) << what;
            EXPECT_EQ(values[1], values[0]) << what;
            EXPECT_NE(doc[0].find("Inter-haplotypic distance matrix"), std::string::npos) << what;
        }
    EXPECT_GT(shared, 0);
}

// Microsatellite and standard samples take the mean from the allele counts
// of each locus and keep no matrix; a missing allele is no difference and
// no distance is rescaled. Copies (as microsatellite sizes):
//   A 100 102  x2
//   B 100 ?    x1
//   C 104 106  x1
// Locus 2 lacks 1 copy of 4 (25 %). Allowed 25 %: both loci count, pairs
// A-C 2 x 2 differences, B-C 1 (locus 2 missing), A-B none: pi = 5 / 6.
// Allowed 20 %: locus 1 alone, A-C 2 x 1, B-C 1: pi = 3 / 6.
TEST(MolecularDiversity, AllelicMeanFromCountsWithMissingData) {
    LogCapture log;
    const char* const sizes[] = {"100 102", "100 ?", "104 106"};
    const char* const names[] = {"a b", "a ?", "c d"};
    const int counts[] = {2, 1, 1};
    struct Case {
        double allowed, pi;
        int loci;
    } cases[] = {{0.25, 5.0 / 6, 2}, {0.2, 0.5, 1}};
    const TDataType saved_type = ProfileSettings::DataType;
    const char saved_sep = ProfileSettings::LocusSeparator;
    ProfileSettings::LocusSeparator = ' ';
    for (const Case& c : cases)
        for (bool microsat : {true, false})
            for (bool printed : {false, true}) {
                ProfileSettings::DataType = microsat ? MICROSAT : STANDARD;
                BlockRun r;
                r.s.AllowedLevelOfMissingData = c.allowed;
                r.s.PrintHaplDistMat = printed ? 1 : 0;
                TAlleleDB db;
                PopulMicrosat m;
                PopulStandard st;
                PopGenetics& p = microsat ? static_cast<PopGenetics&>(m) : st;
                p.name = "pop";
                p.profile.MissingData = '?';
                p.alleleDB = &db;
                for (int i = 0; i < 3; ++i)
                    test_support::add_entry(p, r.list, microsat ? sizes[i] : names[i], counts[i],
                                            &db);
                const std::string doc =
                    r.document(p, microsat ? sampledriver::kMicrosat : sampledriver::kStandard);
                const std::string what = std::to_string(c.allowed) + (microsat ? " msat" : " std") +
                                         (printed ? " printed" : "");
                const double mean = microsat ? m.mean_pairwise_diff : st.std_mean_pairwise_diff;
                const double avg = microsat ? m.avg_gene_div : st.avg_gene_div;
                EXPECT_EQ(p.num_usable_loci, c.loci) << what;
                EXPECT_DOUBLE_EQ(mean, c.pi) << what;
                EXPECT_DOUBLE_EQ(avg, c.pi / c.loci) << what;
                EXPECT_TRUE(has(doc, "Mean number of pairwise differences")) << what;
                EXPECT_TRUE(has(doc, f12(c.pi) + " +/- " + f12(std::sqrt(var_pi(4, c.pi)))))
                    << what << doc;
                EXPECT_TRUE(log.has("\t\tBeginning distance computations ...\n")) << what;
                // Only a printout makes a matrix (the standard block makes
                // its own after the mean).
                EXPECT_EQ(p.dist_mat != nullptr, printed) << what;
                EXPECT_EQ(has(doc, "Inter-haplotypic distance matrix"), printed) << what;
                log.clear();
            }
    ProfileSettings::DataType = saved_type;
    ProfileSettings::LocusSeparator = saved_sep;
}

// Where no table of alleles can stand for the matrix (sizes that are not
// whole numbers), or the squared sizes are asked, the matrix's answer.
TEST(MolecularDiversity, AllelicMeanWhereCountsCannotServe) {
    LogCapture log;
    const TDataType saved_type = ProfileSettings::DataType;
    const char saved_sep = ProfileSettings::LocusSeparator;
    ProfileSettings::DataType = MICROSAT;
    ProfileSettings::LocusSeparator = ' ';
    {
        // 12.5 and 12.7 differ, 12.5 twice does not: pairs 2 x 1 of 3.
        BlockRun r;
        TAlleleDB db;
        PopulMicrosat m;
        m.name = "pop";
        m.profile.MissingData = '?';
        m.alleleDB = &db;
        test_support::add_entry(m, r.list, "12.5 20", 2, &db);
        test_support::add_entry(m, r.list, "12.7 20", 1, &db);
        r.document(m, sampledriver::kMicrosat);
        EXPECT_DOUBLE_EQ(m.mean_pairwise_diff, 2.0 / 3);
        EXPECT_NE(m.dist_mat, nullptr);
    }
    {
        // Squared sizes are no count of differences: 0 either way.
        settings s;
        TAlleleDB db;
        Haplo_DB list;
        PopulMicrosat m;
        m.profile.MissingData = '?';
        test_support::add_entry(m, list, "12 20", 2, &db);
        test_support::add_entry(m, list, "14 20", 1, &db);
        m.sampleSize = 3;
        m.num_usable_loci = 2;
        m.size_dist_flag = 1;
        m.mean_pairwise_diff = m.avg_gene_div = 7;
        EXPECT_EQ(m.compute_molecular_diversity_by_locus(s), 1);
        EXPECT_EQ(m.mean_pairwise_diff, 0);
        EXPECT_EQ(m.avg_gene_div, 0);
        EXPECT_EQ(m.dist_mat, nullptr);
    }
    ProfileSettings::DataType = saved_type;
    ProfileSettings::LocusSeparator = saved_sep;
}
