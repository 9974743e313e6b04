// The linkage-disequilibrium block of the driver: what it adds to the result
// document, the run log, the batch files and the histogram file, and what an
// example project with several loci writes to its statistics line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "../support/result_document.h"
#include "../support/example_inputs.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/lineappend.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "datatypes/popsta.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', begin)) {
        out.push_back(line.substr(begin, tab - begin));
        begin = tab + 1;
    }
    out.push_back(line.substr(begin));
    return out;
}

// Haplotypes through the driver with bit 16 only, the three batch files of
// the block open and the histogram file in a scratch folder: standard data
// by default, DNA sequences (one locus per site) with LDRunOf<PopulDNA>.
template <class Pop>
struct LDRunOf {
    ScratchDir dir{"ldblock"};
    TAlleleDB db;
    Haplo_DB list;
    settings s;
    Pop pop;
    bool was_xml = xmlOutput;
    static constexpr bool kDna = std::is_same<Pop, PopulDNA>::value;

    LDRunOf() {
        xmlOutput = false;
        ProfileSettings::DataType = kDna ? DNA : STANDARD;
        ProfileSettings::LocusSeparator = kDna ? '\0' : ' ';
        s.TaskNumber = 16;
        s.PrintResults = 1;
        s.MakeExactTestLD = 1;
        s.MarkovChainStepsLD = 10000;
        s.MarkovChainDememorisationStepsLD = 500;
        s.PrecisionOnPValueLD = 0;
        s.SignificanceLevelLD = 0.05;
        s.PrintFlagHistogramLD = 0;
        s.ComputeDvalues = 1;
        s.LDFile = dir.file("ld_dis.xl").c_str();
        settings::input_file = "proj.arp";
        _LINKAGE_DISEQUILIBRIUM_ = 1;
        ofs_link_dis = new TBatchStream(dir.file("link_dis.sum").c_str(), false);
        ofs_link_dis_pro = new TBatchStream(dir.file("l_d_pro.sum").c_str(), false);
        ofs_distrib_LD = new TBatchStream(dir.file("l_d_val.sum").c_str(), false);
        pop.name = "pop";
        pop.alleleDB = &db;
        pop.profile.MissingData = '?';
        pop.profile.GenotypicData = 0;
    }
    ~LDRunOf() {
        delete ofs_link_dis;
        delete ofs_link_dis_pro;
        delete ofs_distrib_LD;
        ofs_link_dis = ofs_link_dis_pro = ofs_distrib_LD = nullptr;
        _LINKAGE_DISEQUILIBRIUM_ = 0;
        xmlOutput = was_xml;
    }
    void add(const char* def, int n) {
        test_support::add_entry(pop, list, def, n, &db, kDna ? '\0' : ' ');
        pop.sampleSize += n;
        pop.dataLineCount += 1;
        pop.entryCountBeforeMerge = pop.dataLineCount;
    }
    std::string document() {
        return test_support::written_document(s, dir.file("doc.txt"), [&] {
            initialize_ran3(-4321);
            sampledriver::run(pop, kDna ? sampledriver::kDna : sampledriver::kStandard, s);
        });
    }
    std::string file(const char* name) {
        for (TBatchStream* b : {ofs_link_dis, ofs_link_dis_pro, ofs_distrib_LD}) b->flush();
        return test_support::read_file(dir.file(name));
    }
};

using LDRun = LDRunOf<PopulStandard>;

}  // namespace

TEST(LDBlock, HaplotypicSampleGetsTestTablesHistogramAndBatchRows) {
    LogCapture log;
    LDRun r;
    // Loci 0 and 1 in full association over 8 gametes, 7 + 1:
    //   A x    7      the tables with these margins are [[7,0],[0,1]]
    //   B y    1      (probability 1/8) and [[6,1],[1,0]] (7/8): exact P = 1/8.
    r.add("A x", 7);
    r.add("B y", 1);
    const std::string doc = r.document();

    const std::size_t banner = doc.find("== Pairwise linkage disequilibrium : (pop)\n");
    const std::size_t cite = doc.find(
        "           <i>Slatkin, M. and Excoffier, L. 1996</i>\n"
        "           <i>Lewontin, R.C. 1964</i>\n"
        "           <i>Hill, W.G. and Robertson, A. 1968</i>\n"
        "Loci are numbered from 0 in the linkage tables (as in ld_dis.xl), from 1 in the tables "
        "of diversity indices\n\n"
        "Test of linkage disequilibrium for all pairs of loci:\n");
    ASSERT_NE(banner, std::string::npos) << doc;
    ASSERT_NE(cite, std::string::npos) << doc;
    EXPECT_LT(banner, cite);
    EXPECT_NE(doc.find("Exact test using a Markov chain :\nChain length     :10000\n"
                       "Dememorization   :500\n"
                       "Note: The test is only performed for polymorphic pairs of loci\n\n"
                       "Pair (0, 1) Exact P="),
              std::string::npos);

    // The chain within its standard error of 1/8: 100 classes of 101 steps.
    const std::string pair =
        test_support::split_lines(doc.substr(doc.find("Pair (0, 1) Exact P=")))[0];
    double p = -1, sd = -1;
    long steps = -1;
    ASSERT_EQ(std::sscanf(pair.c_str(), "Pair (0, 1) Exact P=%lf  +-  %lf (%ld Steps done)", &p,
                          &sd, &steps),
              3)
        << pair;
    EXPECT_EQ(steps, 100 * 101);
    EXPECT_NEAR(p, 1.0 / 8, 4 * sd + 2e-3);

    for (const char* text : {"Table of significant linkage disequilibrium (significance level=0.05",
                             "Number of linked loci per polymorphic locus (significance level=",
                             "Percentage of linked loci per locus (significance level=",
                             "  1: Observed contingency table\n",
                             " 4: Table of standardized disequilibrium values (D'=D/Dmax)\n",
                             " 6: Table of Chi-square P values (1 d.f.)\n"})
        EXPECT_NE(doc.find(text), std::string::npos) << text;
    EXPECT_NE(
        doc.find("Remark: All these results can be found in the file: " + r.dir.file("ld_dis.xl")),
        std::string::npos);
    // r2 = (7/8 - 49/64)^2 / (7/64)^2 = 1 in every cell: chi2 = 8.
    EXPECT_NE(doc.find("  Locus0\\Locus1|   x|   y|\n"
                       "              A|   7|   0|   7\n"
                       "              B|   0|   1|   1\n"
                       "               |   7|   1|\n"
                       "  Total number of gametes : 8\n"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.find("              A|  8.0000|  8.0000|\n"), std::string::npos);
    EXPECT_TRUE(log.has("\tTesting linkage disequilibrium (haplotypic data)...\n"));
    EXPECT_FALSE(log.has_report());

    // Complete batch rows: probabilities (7 fields), values (10 fields).
    const auto pro = test_support::split_lines(r.file("l_d_pro.sum"));
    ASSERT_EQ(pro.size(), 1u);
    const auto pf = fields(pro[0]);
    ASSERT_EQ(pf.size(), 7u);
    EXPECT_EQ(pf[0] + pf[1] + pf[2] + pf[3] + pf[4], "\"proj.arp\"\"pop\"0110100");
    const auto val = test_support::split_lines(r.file("l_d_val.sum"));
    ASSERT_EQ(val.size(), 1u);
    EXPECT_EQ(fields(val[0]).size(), 11u);  // the row ends with a tab
    EXPECT_EQ(r.file("l_d_val.sum").back(), '\n');
    EXPECT_EQ(r.file("link_dis.sum").back(), '\n');
    EXPECT_NE(r.file("ld_dis.xl").find("y\\Locus: \t0\t1\t   No. of Loci\n"), std::string::npos);
}

// Genotypes of unknown phase wait for the EM-based test: only the
// citations, and the sample's values are "not computed".
TEST(LDBlock, UnknownPhaseLeavesValuesNotComputed) {
    LDRun r;
    SumStat.MEAN_ALL_R2 = true;
    SumStat.beginPass();
    r.pop.profile.GenotypicData = 1;
    r.pop.profile.GameticPhase = 0;
    r.add("A x", 3);
    r.add("B y", 3);
    const std::string doc = r.document();
    EXPECT_NE(doc.find("<i>Hill, W.G. and Robertson, A. 1968</i>"), std::string::npos);
    EXPECT_EQ(doc.find("Test of linkage disequilibrium"), std::string::npos);
    ASSERT_EQ(SumStat.meanAllR2.count, 1);
    EXPECT_TRUE(std::isnan(SumStat.meanAllR2[0]));
    SumStat.MEAN_ALL_R2 = false;
    SumStat.beginPass();
}

// Only sites the sample can use are tested. 24 copies, three sites
// polymorphic among complete copies:
//   ACG x10
//   GTA x8     site 2 is missing in 3 of 24 copies (1/8, above the 5 %
//   GT? x3     limit): it is left out, so the only pair is (0, 1), and the
//   ACA x3     adjacent pairs are those of the same data without site 2.
TEST(LDBlock, DnaSitesAboveTheMissingLimitAreNotTested) {
    std::vector<double> adjacent[2];
    for (int cut : {0, 1}) {
        LDRunOf<PopulDNA> r;
        SumStat.ALL_ADJ_DPRIME = true;
        SumStat.beginPass();
        r.s.AllowedLevelOfMissingData = 0.05;
        r.s.TransitionWeight = r.s.TranversionWeight = r.s.DeletionWeight = 1;
        for (const auto& row : {std::make_pair("ACG", 10), std::make_pair("GTA", 8),
                                std::make_pair("GT?", 3), std::make_pair("ACA", 3)})
            r.add(std::string(row.first, cut ? 2 : 3).c_str(), row.second);
        const std::string doc = r.document();
        EXPECT_NE(doc.find("Pair (0, 1) Exact P="), std::string::npos) << doc;
        EXPECT_EQ(doc.find("Pair (0, 2)"), std::string::npos) << doc;
        EXPECT_EQ(doc.find("Pair (1, 2)"), std::string::npos) << doc;
        for (int i = 0; i < SumStat.allAdjDPrime.count; ++i)
            adjacent[cut].push_back(SumStat.allAdjDPrime[i]);
        SumStat.ALL_ADJ_DPRIME = false;
        SumStat.beginPass();
    }
    EXPECT_EQ(adjacent[0].size(), 1u);
    EXPECT_EQ(adjacent[0], adjacent[1]);
}

// The example of phased genotypes at four loci, as a pipeline runs it: the
// tables of both samples and their values on the line, the same on a
// second run.
TEST(LDBlock, ExampleProjectFillsTheLinkageColumns) {
    ScratchDir dir("ldexample");
    test_support::copy_example("standard_genotypic", dir.path());
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' standard_genotypic.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string doc =
        test_support::read_file(dir.file("standard_genotypic.res/standard_genotypic.htm"));
    EXPECT_EQ(LogCapture::count_in(doc, "Test of linkage disequilibrium for all pairs of loci:"),
              2);
    EXPECT_EQ(LogCapture::count_in(doc, "Table of significant linkage disequilibrium"), 2);
    EXPECT_EQ(LogCapture::count_in(doc, "\nLoci 2 and 3\n"), 2);

    const std::string out = test_support::read_file(dir.file("out.txt"));
    const auto lines = test_support::split_lines(out);
    ASSERT_EQ(lines.size(), 2u);
    const auto names = fields(lines[0]), values = fields(lines[1]);
    ASSERT_EQ(names.size(), values.size());
    auto value_of = [&](const std::string& name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return values[i];
        return std::string("missing");
    };
    // Farm 1, 8 gametes: every locus carries a single copy of its second
    // allele, on distinct gametes except loci 1 and 2 (same gamete). So
    // five pairs are [[6,1],[1,0]]: |D'| = 1, r2 = (1/64)^2 / (7/64)^2 =
    // 1/49; pair (1,2) is [[7,0],[0,1]]: r2 = 1. Mean r2 = (5/49 + 1) / 6.
    EXPECT_EQ(value_of("mean_D'_1"), "1");
    EXPECT_EQ(value_of("mean_R2_1"), "0.183673");
    EXPECT_NE(value_of("mean_R2_2"), "NA");
    EXPECT_NE(value_of("mean_D'_2"), "missing");

    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test_support::read_file(dir.file("out.txt")), out);
}
