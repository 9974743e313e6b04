#include "phase/gp_gibbs.h"
#include "phase/phase_estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/profile.h"
#include "core/public.h"
#include "core/random.h"
#include "core/references.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "population/popgen.h"
#include "project/project.h"
#include "samples/sample.h"

namespace {

using test_support::read_file;
using test_support::split_lines;

// A project read and prepared for a run, with its first sample.
class GibbsRun : public ::testing::Test {
protected:
    PopGenetics* open(const std::string& text) {
        const std::string file = scratch.file("p.vxp");
        test_support::write_file(file, text);
        p.reset(new Project);
        test_support::ready_to_read(*p, file);
        if (p->newOpen() != 1) return nullptr;
        p->settings.TaskNumber = 8;
        if (p->make_run_possible() != 1) return nullptr;
        xmlOutput = false;
        ::settings& s = p->settings;
        s.GibbsBurnIn = 200;
        s.GibbsSamplingInterval = 20;
        s.GibbsNumSamples = 20;
        s.GibbsAlphaInitValue = 0.001;
        s.GibbsEpsilonValue = 0;
        s.GibbsGamma = 0;
        s.GibbsHetSiteInfluenceZone = 5;
        s.GibbsPercentageOfRecSteps = 0;
        s.GibbsOutputGamPhase = 0;
        return dynamic_cast<PopGenetics*>(p->samples->populations[0]);
    }

    // The sampler on the sample with the seed; the report it wrote.
    std::string run(PopGenetics* pop, int seed, int expected = 1) {
        const std::string doc = scratch.file("report_" + std::to_string(++runs) + ".htm");
        return test_support::written_document(p->settings, doc, [&] {
            initialize_ran3(seed);
            EXPECT_EQ(comp_gam_phase_Gibbs(*pop, p->settings), expected);
        });
    }

    // Phase files as the sample set makes them, for `pop` alone.
    void make_phase_files(PopGenetics* pop) {
        ::settings& s = p->settings;
        const int files = s.GibbsNumSamples + 1;
        delete[] s.GibbsPhaseStreams;
        delete[] s.GibbsPhaseFileNames;
        s.GibbsPhaseStreams = new std::ofstream[files];
        s.GibbsPhaseFileNames = new my_string[files];
        for (int k = 0; k < files; ++k) {
            const std::string name = k == 0
                                         ? "KWB_Best_Phases.vxp"
                                         : "KWB_EstimatedPhase#" + std::to_string(k - 1) + ".vxp";
            s.GibbsPhaseFileNames[k] = scratch.file(name).c_str();
            std::ofstream f(s.GibbsPhaseFileNames[k].str);
            write_Morvelon_header_gibbs(my_string("phases"), 1, ProfileSettings::DataType, f);
            write_Morvelon_sample_header_gibbs(pop->name, pop->dataLineCount, f);
        }
        s.GibbsOutputGamPhase = 1;
    }
    void close_phase_files() {
        ::settings& s = p->settings;
        for (int k = 0; k <= s.GibbsNumSamples; ++k) {
            std::ofstream f(s.GibbsPhaseFileNames[k].str, std::ios::app);
            write_Morvelon_sample_footer_gibbs(f);
        }
    }

    test_support::ScratchDir scratch{"gibbs"};
    test_support::LogCapture log;
    std::unique_ptr<Project> p;
    int runs = 0;
};

std::string project(const char* type, const std::string& data, int lines) {
    return std::string("[Profile]\nTitle=\"g\"\nNbSamples=1\nDataType=") + type +
           "\nGenotypicData=1\nGameticPhase=0\nLocusSeparator=WHITESPACE\nMissingData='?'\n"
           "[Data]\n[[Samples]]\nSampleName=\"s\"\nSampleSize=" +
           std::to_string(lines / 2) + "\nSampleData={\n" + data + "}\n";
}

// Two polymorphic loci and a monomorphic third. Homozygotes carry A-T (h*)
// and G-C (l*); m1 lacks the second locus; x1 is heterozygous at both loci,
// given in the unlikely phase A-C / G-T. The homozygotes leave x1 no doubt:
// with epsilon 0 and alpha 0.001 keeping A-T / G-C weighs
// (6.5 + 0.001) (4 + 0.001) against 0.001^2 for the exchange.
const char* const kClearPhase =
    "h1 1 A T M\n   A T M\n"
    "h2 1 A T M\n   A T M\n"
    "h3 1 A T M\n   A T M\n"
    "l1 1 G C M\n   G C M\n"
    "l2 1 G C M\n   G C M\n"
    "m1 1 A ? M\n   A ? M\n"
    "x1 1 A C M\n   G T M\n";

TEST_F(GibbsRun, ReportOfAClearPhase) {
    PopGenetics* pop = open(project("STANDARD", kClearPhase, 14));
    ASSERT_NE(pop, nullptr) << log.text();
    const std::string text = run(pop, -7);
    const std::string cite = References::get_reference(my_string("Excoffier_Laval_Balding")).str;
    const std::string head =
        "\n=======================================================\n"
        "Estimation of gametic phase from multi-locus diploid data\n"
        "based on a Gibbs sampling strategy\n"
        "=======================================================\n\n"
        "Reference: <i>" +
        cite +
        "</i>\n"
        "\nEstimation parameters :\n=======================\n"
        "\n\tBurnin                   : 200"
        "\n\tSampling interval        : 20"
        "\n\tNum. samples             : 20"
        "\n\tAve. prior alpha         : 0.0010"
        "\n\tAve. post alpha          : 0.0000"
        "\n\tEpsilon value            : 0.0000"
        "\n\tHet. site influence zone : 5"
        "\n\tWindow size              : 0"
        "\n\tGamma parameter          : 0.0000\n"
        "\nSample properties :\n===================\n"
        "\nNum. individuals           : 7"
        "\nNum. ambiguous individuals : 1"
        "\nNum. loci                  : 3"
        "\nNum. polymorphic loci      : 2\n"
        "\nList of estimated haplotype frequencies\n---------------------------------------\n\n"
        "   [ Hapl. ID]\t Hapl. freq.\tHaplotype definition\n"
        "   ===========\t===========\t====================\n"
        // A-T: 3 x 2 + 1 from x1; G-C: 2 x 2 + 1; m1's two gametes.
        "   [     1]\t           7\tA T M \n"
        "   [     2]\t           5\tG C M \n"
        "   [     3]\t           2\tA ? M \n"
        "\nEstimated gametic phase of all individuals\n"
        "------------------------------------------\n"
        "Indiv. name\tPhase freq.\t[ Hapl. ID]\tConstituant haplotypes\n"
        "===========\t===========\t==========\t======================\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    auto pair = [](const std::string& name, const char* freq, int h1, const char* t1, int h2,
                   const char* t2) {
        const std::string pad(11 - name.size(), ' ');
        return pad + name + "\t" + freq + "\t[     " + std::to_string(h1) + "]\t" + t1 + "\n" +
               std::string(11, ' ') + "\t" + std::string(11, ' ') + "\t[     " +
               std::to_string(h2) + "]\t" + t2 + "\n";
    };
    const char* one = "      1.000";
    std::string rows;
    for (const char* n : {"h1", "h2", "h3"}) rows += pair(n, one, 1, "A T M ", 1, "A T M ");
    for (const char* n : {"l1", "l2"}) rows += pair(n, one, 2, "G C M ", 2, "G C M ");
    rows += pair("m1", one, 3, "A ? M ", 3, "A ? M ");
    const std::string tail = text.substr(head.size());
    ASSERT_EQ(tail.substr(0, rows.size()), rows);
    // Which gamete of x1 comes first depends on its random start.
    const std::string x1 = tail.substr(rows.size());
    EXPECT_TRUE(x1 == pair("x1", one, 1, "A T M ", 2, "G C M ") + "\n\n" ||
                x1 == pair("x1", one, 2, "G C M ", 1, "A T M ") + "\n\n")
        << x1;
}

// Phase files: the modal phases and one drawn phase per individual in each
// sampled file, as sample data that read back with known phase.
TEST_F(GibbsRun, PhaseFilesReadBackWithKnownPhase) {
    PopGenetics* pop = open(project("STANDARD", kClearPhase, 14));
    ASSERT_NE(pop, nullptr) << log.text();
    p->settings.GibbsNumSamples = 4;
    make_phase_files(pop);
    run(pop, -11);
    close_phase_files();
    const std::string best = read_file(p->settings.GibbsPhaseFileNames[0].str);
    EXPECT_NE(best.find("         h1\t          1\tA T M \n           \t           \tA T M \n"),
              std::string::npos)
        << best;
    for (int k = 1; k <= 4; ++k) {
        const std::string f = read_file(p->settings.GibbsPhaseFileNames[k].str);
        EXPECT_NE(f.find("\t\t\tm1\t1 \tA ? M \n\t\t\t\t           \tA ? M \n"), std::string::npos)
            << f;
        EXPECT_TRUE(
            f.find("\t\t\tx1\t1 \tA T M \n\t\t\t\t           \tG C M \n") != std::string::npos ||
            f.find("\t\t\tx1\t1 \tG C M \n\t\t\t\t           \tA T M \n") != std::string::npos)
            << f;
    }

    for (int k : {0, 3}) {
        Project back;
        test_support::ready_to_read(back, p->settings.GibbsPhaseFileNames[k].str);
        ASSERT_EQ(back.newOpen(), 1) << log.text();
        EXPECT_EQ(back.profile.GenotypicData, 1);
        EXPECT_EQ(back.profile.GameticPhase, 1);
        ASSERT_EQ(back.samples->populations.count, 1);
        const TPhenDB& ind = back.samples->populations[0]->individuals;
        ASSERT_EQ(ind.num_phenotypes(), 7);
        const TPhenotype* x1 = ind.at(6);
        EXPECT_STREQ(x1->name.str, "x1");
        auto letters = [](const char* t) {
            std::string out;
            for (; *t; ++t)
                if (*t != ' ' && *t != '\t') out += *t;
            return out;
        };
        const std::string g1 = letters(x1->text1.str), g2 = letters(x1->text2.str);
        EXPECT_TRUE((g1 == "ATM" && g2 == "GCM") || (g1 == "GCM" && g2 == "ATM"))
            << g1 << " / " << g2;
        EXPECT_EQ(letters(ind.at(5)->text1.str), "A?M");
    }
}

// Without an ambiguous individual nothing is sampled: the report stops after
// the sample's properties and every phase file says so.
TEST_F(GibbsRun, NoAmbiguousIndividual) {
    PopGenetics* pop = open(project("STANDARD",
                                    "a 1 A T\n  A C\n"
                                    "b 1 G T\n  G T\n",
                                    4));
    ASSERT_NE(pop, nullptr) << log.text();
    p->settings.GibbsNumSamples = 2;
    make_phase_files(pop);
    initialize_ran3(-3);
    const std::string text = run(pop, -3);
    const std::string end =
        "\nNum. individuals           : 2"
        "\nNum. ambiguous individuals : 0"
        "\nNum. loci                  : 2"
        "\nNum. polymorphic loci      : 2\n"
        "\n NO AMBIGUOUS INDIVIDUALS IN THIS SAMPLE, PHASE ESTIMATION SKIPPED\n\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    for (int k = 0; k <= 2; ++k) {
        const std::string f = read_file(p->settings.GibbsPhaseFileNames[k].str);
        EXPECT_NE(f.find("SampleData= {\n#No ambiguous individuals"), std::string::npos) << f;
    }
}

// A missing microsatellite allele is missing, not an allele of size 0:
// with it, individual a would have two heterozygous loci.
TEST_F(GibbsRun, MissingMicrosatelliteAlleleIsNotSizeZero) {
    PopGenetics* pop = open(project("MICROSAT",
                                    "a 1 120 ? \n  122 130\n"
                                    "b 1 120 132\n  120 130\n",
                                    4));
    ASSERT_NE(pop, nullptr) << log.text();
    const std::string text = run(pop, -5);
    EXPECT_NE(text.find("Num. ambiguous individuals : 0"), std::string::npos) << text;
    EXPECT_NE(text.find("PHASE ESTIMATION SKIPPED"), std::string::npos);
}

// Settings that would divide by zero or loop on nothing are refused before
// the sampler runs: an ERROR, no report, the driver goes on.
TEST_F(GibbsRun, RefusedSettings) {
    struct Case {
        const char* what;
        int burnIn, interval, samples;
        double alpha;
        int message;
    };
    const Case cases[] = {
        {"no samples", 10, 5, 0, 0.01, 55},
        {"negative samples", 10, 5, -3, 0.01, 55},
        {"no thinning", 10, 0, 5, 0.01, 55},
        {"negative thinning", 10, -1, 5, 0.01, 55},
        {"negative burn-in", -1, 5, 5, 0.01, 55},
        {"alpha 0", 10, 5, 5, 0.0, 55},
        {"beyond memory", 10, 5, 2000000000, 0.01, 0},
    };
    PopGenetics* pop = open(project("STANDARD", kClearPhase, 14));
    ASSERT_NE(pop, nullptr) << log.text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::settings& s = p->settings;
        s.GibbsBurnIn = c.burnIn;
        s.GibbsSamplingInterval = c.interval;
        s.GibbsNumSamples = c.samples;
        s.GibbsAlphaInitValue = c.alpha;
        log.clear();
        EXPECT_EQ(run(pop, -1), "");
        EXPECT_TRUE(log.reported("ERROR", c.message)) << log.text();
    }
    // A burn-in of 0 only turns the burn-in off.
    p->settings.GibbsBurnIn = 0;
    p->settings.GibbsSamplingInterval = 5;
    p->settings.GibbsNumSamples = 5;
    p->settings.GibbsAlphaInitValue = 0.001;
    log.clear();
    EXPECT_NE(run(pop, -1).find("Estimated gametic phase of all individuals"), std::string::npos);
    EXPECT_FALSE(log.has("ERROR")) << log.text();
}

// Same seed, same phases and report; and a cancelled run leaves no report.
TEST_F(GibbsRun, SeedDecidesAndCancelStops) {
    std::string data;
    const char* hap[] = {"A T G", "G C A", "A C A"};
    const int pairs[][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 0}, {1, 1}, {0, 1}, {2, 2}, {0, 1}};
    for (int i = 0; i < 8; ++i)
        data +=
            "i" + std::to_string(i) + " 1 " + hap[pairs[i][0]] + "\n   " + hap[pairs[i][1]] + "\n";
    PopGenetics* pop = open(project("STANDARD", data, 16));
    ASSERT_NE(pop, nullptr) << log.text();
    p->settings.GibbsAlphaInitValue = 0.5;
    p->settings.GibbsEpsilonValue = 0.5;
    p->settings.GibbsPercentageOfRecSteps = 0.3;
    const std::string a = run(pop, -21);
    const std::string b = run(pop, -21);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("Estimated gametic phase"), std::string::npos);
    p->settings.CancelRun = 1;
    EXPECT_EQ(run(pop, -21, 0), "");
    p->settings.CancelRun = 0;
}

// Window lists of one individual for each influence zone. Loci 0..6:
//   gamete 1:  0 1 0 ? 1 0 0
//   gamete 2:  0 0 0 ? 0 0 1      heterozygous at 1, 4, 6; 3 unknown
TEST(GibbsWindows, InfluenceZones) {
    struct Case {
        int zone;
        std::vector<int> loci;  // windowLoci over windowLength
        std::vector<int> het;   // hetPositions
    };
    const Case cases[] = {
        {-1, {0, 1, 2, -1, 4, 5, 6}, {1, 4, 6}},
        {0, {1, 4, 6}, {0, 1, 2}},
        // zone 1 marks the heterozygous loci alone
        {1, {1, 4, 6}, {0, 1, 2}},
        // zone 2: 1 with 0 and 2; 4 with 2 (3 unknown, skipped) and 5; 6 with 5
        {2, {0, 1, 2, 4, 5, 6}, {1, 3, 5}},
    };
    const int g1[] = {0, 1, 0, -1, 1, 0, 0};
    const int g2[] = {0, 0, 0, -1, 0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        TGenotIndividual::compareSizes = false;
        TGenotIndividual::winAroundHetSites = c.zone;
        TGenotIndividual ind;
        ind.allocateLoci(7);
        for (int j = 0; j < 7; ++j) {
            ind.gamete1.alleles[j] = g1[j];
            ind.gamete2.alleles[j] = g2[j];
        }
        EXPECT_TRUE(ind.checkIfAmbiguousAndFillArrays());
        EXPECT_EQ(ind.numHet, 3);
        EXPECT_EQ(ind.hasMissing, 1);
        ASSERT_EQ(ind.windowLength, static_cast<int>(c.loci.size()));
        EXPECT_EQ(
            std::vector<int>(ind.windowLoci.begin(), ind.windowLoci.begin() + ind.windowLength),
            c.loci);
        EXPECT_EQ(std::vector<int>(ind.hetPositions.begin(), ind.hetPositions.begin() + 3), c.het);
        for (int h : c.het) EXPECT_EQ(ind.hetInWindow[h], 1);
    }
    TGenotIndividual::winAroundHetSites = 5;
}

// The eight counters of a window, counted by hand. The focal individual
// (0) is 0-0-0 / 1-1-1 over three loci, window all three, focal locus 0.
// The others' gametes, with the side their focal allele picks and their
// mismatches l (to gamete 1) and k (to gamete 2) at loci 1 and 2:
//   0-0-0  side 1, l 0, k 2      0-1-1  side 1, l 2, k 0
//   1-1-0  side 2, l 1, k 1      1-0-0  side 2, l 0, k 2
//   0-0-1  side 1, l 1, k 1      2-1-1  neither focal allele: skipped
TEST(GibbsCounts, SubHaplotypeCounters) {
    ::settings s;
    TPhenDB none;
    TGenotSample gs(none, nullptr, s, '?');
    TGenotIndividual::compareSizes = false;
    const int data[][3] = {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 1, 1},
                           {1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {2, 1, 1}};
    gs.numIndividuals = 4;
    gs.numPolyLoci = 3;
    gs.individuals.resize(4);
    for (int i = 0; i < 4; ++i) {
        gs.individuals[i].allocateLoci(3);
        for (int j = 0; j < 3; ++j) {
            gs.individuals[i].gamete1.alleles[j] = data[2 * i][j];
            gs.individuals[i].gamete2.alleles[j] = data[2 * i + 1][j];
        }
    }
    int loci[] = {0, 1, 2};
    gs.computeSubHaplFreqsHetAndHom(0, loci, 0, 3, 0);
    // Side 1: l counts into exact1/near1, k into exact2Switched/near2Switched;
    // side 2: l into exact1Switched/near1Switched, k into exact2/near2.
    EXPECT_EQ(gs.exact1, 1);          // 0-0-0
    EXPECT_EQ(gs.near1, 1);           // 0-0-1
    EXPECT_EQ(gs.exact2Switched, 1);  // 0-1-1
    EXPECT_EQ(gs.near2Switched, 1);   // 0-0-1
    EXPECT_EQ(gs.exact1Switched, 1);  // 1-0-0
    EXPECT_EQ(gs.near1Switched, 1);   // 1-1-0
    EXPECT_EQ(gs.exact2, 0);
    EXPECT_EQ(gs.near2, 1);  // 1-1-0

    // The packed count gives the same hand-counted values.
    ASSERT_TRUE(gs.buildPacked());
    gs.computeSubHaplFreqsPacked(0, loci, 0, 3, 0);
    const double packed[] = {gs.exact1,        gs.near1,          gs.exact2Switched,
                             gs.near2Switched, gs.exact1Switched, gs.near1Switched,
                             gs.exact2,        gs.near2};
    const double byHand[] = {1, 1, 1, 1, 1, 1, 0, 1};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(packed[c], byHand[c]) << "counter " << c;
    gs.releasePacked();

    // The same sample through the counting with missing data (no value is
    // missing): every count is weighted by v/n = w/n = 3/3.
    std::vector<double> ones(3, 1.0);
    TGenotIndividual::createAndFillSiteWeight(ones.data(), 3);
    gs.computeSubHaplFreqsNoHetMissData(0, loci, 0, 3, 0);
    EXPECT_DOUBLE_EQ(gs.exact1, 1);
    EXPECT_DOUBLE_EQ(gs.near1, 1);
    EXPECT_DOUBLE_EQ(gs.exact2Switched, 1);
    EXPECT_DOUBLE_EQ(gs.near2Switched, 1);
    EXPECT_DOUBLE_EQ(gs.exact1Switched, 1);
    EXPECT_DOUBLE_EQ(gs.near1Switched, 1);
    EXPECT_DOUBLE_EQ(gs.exact2, 0);
    EXPECT_DOUBLE_EQ(gs.near2, 1);

    // 0-0-0 becomes 0-?-0: the missing value lowers v and w to 2, and with
    // known focal values v' = w' = 2/3; it stays exact to gamete 1 (l 0) and
    // one off gamete 2 at locus 2 (k 1), next to 0-0-1's near count of 1.
    gs.individuals[1].gamete1.alleles[1] = -1;
    gs.computeSubHaplFreqsNoHetMissData(0, loci, 0, 3, 0);
    EXPECT_DOUBLE_EQ(gs.exact1, 2.0 / 3);
    EXPECT_DOUBLE_EQ(gs.near2Switched, 1 + 2.0 / 3);
    EXPECT_DOUBLE_EQ(gs.near1, 1);
    delete TGenotIndividual::siteWeight;
    TGenotIndividual::siteWeight = nullptr;
}

namespace {

// An individual with the given gametes' allele indices.
TGenotIndividual phased(const std::vector<int>& g1, const std::vector<int>& g2) {
    TGenotIndividual ind;
    ind.gamete1.alleles = g1;
    ind.gamete2.alleles = g2;
    return ind;
}

}  // namespace

// Phase equality and phase distance, worked by hand. Both look at the loci
// where the first individual has both alleles: equal when the same two
// alleles stand there in the same gamete order everywhere or exchanged
// everywhere; the distance is minus the number of loci whose pairs differ,
// or else the orientation switches between consecutive heterozygous loci.
TEST(GibbsPhases, EqualityAndDistance) {
    struct Case {
        const char* what;
        std::vector<int> a1, a2, b1, b2;
        bool equal;
        int distance;
    };
    const Case cases[] = {
        {"same order", {0, 1, 0}, {1, 0, 1}, {0, 1, 0}, {1, 0, 1}, true, 0},
        // orientation taken at the first heterozygous locus: no switch
        {"exchanged", {0, 1, 0}, {1, 0, 1}, {1, 0, 1}, {0, 1, 0}, true, 0},
        // loci same, exchanged, same: two switches
        {"one locus switched", {0, 1, 0}, {1, 0, 1}, {0, 0, 0}, {1, 1, 1}, false, 2},
        // loci 0 and 2 both exchanged; locus 1 skipped, its pair unchecked
        {"own missing locus ignored", {0, -1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}, true, 0},
        // heterozygous loci 0, 2, 3, 4 are same, exchanged, same, same (locus
        // 1 homozygous): two switches, though one locus alone is exchanged
        {"two switches",
         {0, 0, 1, 0, 1},
         {1, 0, 0, 1, 0},
         {0, 0, 0, 0, 1},
         {1, 0, 1, 1, 0},
         false,
         2},
        // locus 1: {1,1} against {1,0}; locus 2 skipped (own allele
        // missing); locus 3: {2,0} against {0,0}
        {"two loci differ", {0, 1, 0, 2}, {1, 1, -1, 0}, {1, 1, 1, 0}, {0, 0, 1, 0}, false, -2},
        // the other's missing allele is a difference
        {"other missing", {0, 1}, {1, 0}, {0, -1}, {1, 0}, false, -1},
        {"homozygous everywhere", {0, 1}, {0, 1}, {0, 1}, {0, 1}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(phased(c.a1, c.a2) == phased(c.b1, c.b2), c.equal);
        EXPECT_EQ(phased(c.a1, c.a2) - phased(c.b1, c.b2), c.distance);
    }
}

// An assigned sampler owns its copy: with the source destroyed it writes the
// same report, holds the same haplotype list and counts on its own packed
// gametes what the source counted.
TEST_F(GibbsRun, AssignedSamplerOutlivesItsSource) {
    PopGenetics* pop = open(project("STANDARD", kClearPhase, 14));
    ASSERT_NE(pop, nullptr) << log.text();
    run(pop, -7);
    TGenotSample* src = pop->gibbs_sample;
    ASSERT_NE(src, nullptr);
    ASSERT_TRUE(src->sampled);
    const auto report = [&](TGenotSample& g) {
        return test_support::written_document(p->settings, scratch.file("copy.htm"),
                                              [&] { g.writeResults(p->settings.ResultsStream); });
    };
    const std::string want = report(*src);
    ASSERT_GT(src->haplotypes.count, 0);
    std::vector<std::vector<int>> haplotypes;
    for (int i = 0; i < src->haplotypes.count; ++i)
        haplotypes.push_back(src->haplotypes.data[i].alleles);
    // Counts on the packed gametes for x1 (individual 6), focal at its
    // first heterozygous locus.
    ASSERT_TRUE(src->buildPacked());
    TGenotIndividual& x1 = src->individuals[6];
    std::vector<int> loci(x1.windowLoci.begin(), x1.windowLoci.end());
    const int length = x1.windowLength, focal = x1.hetPositions[0];
    src->computeSubHaplFreqsPacked(0, loci.data(), 6, length, focal);
    const std::vector<double> counts = {
        src->exact1, src->exact1Switched, src->exact2Switched, src->exact2,
        src->near1,  src->near1Switched,  src->near2Switched,  src->near2};

    TPhenDB none;
    ::settings other;
    TGenotSample copy(none, nullptr, other, '#');
    copy = *src;
    pop->gibbs_sample_free(pop->gibbs_sample);
    pop->gibbs_sample = nullptr;

    ASSERT_EQ(copy.haplotypes.count, static_cast<int>(haplotypes.size()));
    for (int i = 0; i < copy.haplotypes.count; ++i)
        EXPECT_EQ(copy.haplotypes.data[i].alleles, haplotypes[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(copy.packedReady());
    copy.computeSubHaplFreqsPacked(0, loci.data(), 6, length, focal);
    EXPECT_EQ(
        (std::vector<double>{copy.exact1, copy.exact1Switched, copy.exact2Switched, copy.exact2,
                             copy.near1, copy.near1Switched, copy.near2Switched, copy.near2}),
        counts);
    EXPECT_EQ(copy.missingChar, '?');
    EXPECT_EQ(report(copy), want);
    EXPECT_NE(want.find("Num. ambiguous individuals : 1"), std::string::npos) << want;
}

// Genotypes made by pairing haplotypes drawn from known frequencies, no
// recombination: most individuals get their true phase, and the estimated
// haplotype frequencies follow the copies drawn and stay within the
// sampling error of the frequencies they were drawn from.
TEST_F(GibbsRun, RecoversHaplotypesOfPairedGenotypes) {
    const char* hap[] = {"A A A A A A A A", "B B B B A A A A", "A A B B B B A A", "B A B A B A B A",
                         "A B A B B B B B"};
    const double freq[] = {0.35, 0.25, 0.2, 0.12, 0.08};
    const int n = 100;
    std::mt19937 gen(20240513);
    std::discrete_distribution<int> pick(std::begin(freq), std::end(freq));
    std::string data;
    std::vector<std::pair<int, int>> truth;
    for (int i = 0; i < n; ++i) {
        const int a = pick(gen), b = pick(gen);
        truth.emplace_back(a, b);
        data += "i" + std::to_string(i) + " 1 " + hap[a] + "\n   " + hap[b] + "\n";
    }
    PopGenetics* pop = open(project("STANDARD", data, 2 * n));
    ASSERT_NE(pop, nullptr) << log.text();
    p->settings.GibbsBurnIn = 20000;
    p->settings.GibbsSamplingInterval = 100;
    p->settings.GibbsNumSamples = 100;
    p->settings.GibbsAlphaInitValue = 0.01;
    p->settings.GibbsEpsilonValue = 0.01;
    const std::string text = run(pop, -12345);
    const TGenotSample* gs = pop->gibbs_sample;
    ASSERT_NE(gs, nullptr) << log.text();
    ASSERT_EQ(static_cast<int>(gs->modalPhases.size()), n);

    auto tokens = [&](const TGamete& g) {
        std::ostringstream os;
        gs->writeTokens(os, g);
        std::string t = os.str();
        return t.substr(0, t.size() - 1);
    };
    int right = 0;
    std::vector<int> counts(5, 0);
    for (int i = 0; i < n; ++i) {
        const std::string g1 = tokens(gs->modalPhases[i].gamete1);
        const std::string g2 = tokens(gs->modalPhases[i].gamete2);
        const std::string t1 = hap[truth[i].first], t2 = hap[truth[i].second];
        if ((g1 == t1 && g2 == t2) || (g1 == t2 && g2 == t1)) ++right;
        for (int h = 0; h < 5; ++h) counts[h] += (g1 == hap[h]) + (g2 == hap[h]);
    }
    EXPECT_GE(right, 90) << text;
    std::vector<int> drawn(5, 0);
    for (const auto& t : truth) ++drawn[t.first], ++drawn[t.second];
    for (int h = 0; h < 5; ++h) {
        SCOPED_TRACE(hap[h]);
        // Against the copies drawn: a wrong phase moves at most two of them.
        EXPECT_LE(std::abs(counts[h] - drawn[h]), 2 * (n - right));
        // Against the frequencies drawn from: the sampling error of 2n
        // copies, four standard errors wide.
        const double se = std::sqrt(freq[h] * (1 - freq[h]) / (2.0 * n));
        EXPECT_NEAR(counts[h] / (2.0 * n), freq[h], 4 * se);
    }
}

}  // namespace

namespace {

struct Counts {
    double v[8];
    bool operator==(const Counts& o) const {
        for (int c = 0; c < 8; ++c)
            if (v[c] != o.v[c]) return false;
        return true;
    }
};

Counts counts_of(const TGenotSample& gs) {
    return {{gs.exact1, gs.near1, gs.exact2Switched, gs.near2Switched, gs.exact1Switched,
             gs.near1Switched, gs.exact2, gs.near2}};
}

}  // namespace

// The packed count against the gamete-by-gamete one on random samples and
// windows: 1 to 6 alleles per locus (allele indices, or sizes of
// microsatellites), 70 individuals so that the gametes fill three words,
// window lists with absent positions, and exchanges of values made after
// the copy was built.
TEST(GibbsCounts, PackedCountsEqualPlainCounts) {
    std::mt19937 rng(20261214);
    for (const bool sizes : {false, true}) {
        SCOPED_TRACE(sizes ? "sizes" : "allele indices");
        ::settings s;
        TPhenDB none;
        TGenotSample gs(none, nullptr, s, '?');
        TGenotIndividual::compareSizes = sizes;
        const int n = 70, L = 14;
        gs.numIndividuals = n;
        gs.numPolyLoci = L;
        gs.individuals.resize(n);
        std::vector<int> alleles(L);
        for (int j = 0; j < L; ++j) alleles[j] = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) {
            TGenotIndividual& ind = gs.individuals[i];
            ind.allocateLoci(L);
            for (int j = 0; j < L; ++j)
                for (TGamete* g : {&ind.gamete1, &ind.gamete2}) {
                    const int a = static_cast<int>(rng() % alleles[j]);
                    g->alleles[j] = a;
                    if (sizes) g->sizes[j] = 100 + 2 * a;
                }
        }
        ASSERT_TRUE(gs.buildPacked());
        int compared = 0;
        for (int round = 0; round < 400; ++round) {
            // A window list: distinct loci in random order, some absent.
            std::vector<int> list(L);
            for (int j = 0; j < L; ++j) list[j] = j;
            std::shuffle(list.begin(), list.end(), rng);
            for (int& x : list)
                if (rng() % 8 == 0) x = -1;
            const int start = static_cast<int>(rng() % L);
            const int length = 1 + static_cast<int>(rng() % (L - start));
            const int focal = start + static_cast<int>(rng() % length);
            if (list[focal] < 0) list[focal] = static_cast<int>(rng() % L);
            // A locus may now appear twice; both counts must still agree.
            const int who = static_cast<int>(rng() % n);
            gs.computeSubHaplFreqsHetAndHom(start, list.data(), who, length, focal);
            const Counts plain = counts_of(gs);
            gs.computeSubHaplFreqsPacked(start, list.data(), who, length, focal);
            EXPECT_TRUE(counts_of(gs) == plain) << "round " << round;
            double seen = 0;
            for (double c : plain.v) seen += c;
            if (seen > 0) ++compared;
            // Exchanges as a run makes them.
            for (int k = 0; k < 3; ++k) {
                const int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % L);
                gs.individuals[i].swapAt(j);
                gs.packedSwap(i, j);
            }
        }
        // Most windows counted something: the comparison was not of zeros.
        EXPECT_GT(compared, 300);
        gs.releasePacked();
        EXPECT_FALSE(gs.packedReady());
    }
    TGenotIndividual::compareSizes = false;
}

// Whole runs with the packed and the gamete-by-gamete counts give the same
// report and phase files byte for byte: multi-allelic standard data with
// and without missing alleles, and microsatellites, each with crossing-over
// steps and near matches, over several seeds.
TEST_F(GibbsRun, PackedCountsGiveTheSameRun) {
    struct Case {
        const char* type;
        int missingEvery;  // 0: no missing allele
    };
    const Case cases[] = {{"STANDARD", 0}, {"STANDARD", 23}, {"MICROSAT", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " missing " + std::to_string(c.missingEvery));
        std::mt19937 rng(7);
        const bool micro = std::string(c.type) == "MICROSAT";
        const int loci = 9, haps = 6, individuals = 40;
        std::vector<std::vector<std::string>> pool(haps, std::vector<std::string>(loci));
        for (auto& h : pool)
            for (int j = 0; j < loci; ++j) {
                const int a = static_cast<int>(rng() % (j % 3 == 0 ? 2 : 4));
                h[j] = micro ? std::to_string(120 + 2 * a) : std::string(1, "ACGT"[a]);
            }
        std::string data;
        int cell = 0;
        for (int i = 0; i < individuals; ++i) {
            data += "i" + std::to_string(i) + " 1";
            for (int g = 0; g < 2; ++g) {
                const auto& h = pool[rng() % haps];
                data += g == 0 ? " " : "\n   ";
                for (int j = 0; j < loci; ++j) {
                    const bool gone = c.missingEvery && ++cell % c.missingEvery == 0;
                    data += (gone ? std::string("?") : h[j]) + " ";
                }
            }
            data += "\n";
        }
        PopGenetics* pop = open(project(c.type, data, 2 * individuals));
        ASSERT_NE(pop, nullptr) << log.text();
        p->settings.GibbsNumSamples = 6;
        p->settings.GibbsSamplingInterval = 15;
        p->settings.GibbsAlphaInitValue = 0.2;
        p->settings.GibbsEpsilonValue = 0.3;
        p->settings.GibbsPercentageOfRecSteps = 0.25;
        p->settings.GibbsHetSiteInfluenceZone = 2;
        for (int seed : {-3, -77, -1234}) {
            std::string text[2], files[2];
            for (int packed = 0; packed < 2; ++packed) {
                TGenotSample::packedCounts = packed != 0;
                make_phase_files(pop);
                text[packed] = run(pop, seed);
                close_phase_files();
                for (int k = 0; k <= p->settings.GibbsNumSamples; ++k)
                    files[packed] += read_file(p->settings.GibbsPhaseFileNames[k].str);
            }
            TGenotSample::packedCounts = true;
            EXPECT_NE(text[1].find("Estimated gametic phase"), std::string::npos) << text[1];
            EXPECT_EQ(text[0], text[1]) << "seed " << seed;
            EXPECT_EQ(files[0], files[1]) << "seed " << seed;
        }
    }
}
