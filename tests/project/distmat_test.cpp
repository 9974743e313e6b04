// Distance matrix between the project's haplotypes and its printout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "../support/result_document.h"
#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/profile.h"
#include "core/xml.h"
#include "project/project.h"
#include "samples/sample.h"

namespace {

using namespace test_support;

struct DnaProject {
    TDataType keptType = ProfileSettings::DataType;
    Project p;
    explicit DnaProject(const std::vector<std::string>& seqs) {
        ProfileSettings::DataType = DNA;
        p.profile.Title = "demo";
        for (std::size_t i = 0; i < seqs.size(); ++i) {
            HaploDef* h = new HaploDef();
            h->id = ("h" + std::to_string(i)).c_str();
            h->definition = seqs[i].c_str();
            h->count = static_cast<int>(i) + 1;
            p.haplotypeList.haplotypes.Add(h);
        }
        p.build_all_vectors(p.alleleDB);
    }
    ~DnaProject() { ProfileSettings::DataType = keptType; }
};

// h0 ACGT, h1 ACGA, h2 TCGA over four sites:
//   h1-h0 differ at site 4, h2-h0 at sites 1 and 4, h2-h1 at site 1.
TEST(ProjectDistMatrix, DnaDistancesBetweenHaplotypes) {
    const double jc25 = -0.75 * std::log(1 - 4.0 / 3 * 0.25);
    const double jc50 = -0.75 * std::log(1 - 4.0 / 3 * 0.50);
    struct Case {
        int method;
        double d10, d20, d21;
    } cases[] = {
        // The distance block turns per-site distances into differences per
        // sequence: methods other than 0 are scaled by the 4 usable sites.
        {0, 1, 2, 1},
        {3, 4 * 0.25, 4 * 0.5, 4 * 0.25},
        {1, 4 * jc25, 4 * jc50, 4 * jc25},
        {42, 1, 2, 1},  // an unknown code is pairwise difference
    };
    for (const Case& c : cases) {
        DnaProject d({"ACGT", "ACGA", "TCGA"});
        ASSERT_EQ(d.p.calc_dist_matrix(c.method, 0.0), 1) << c.method;
        EXPECT_EQ(d.p.distanceMatrix.dim, 3);
        EXPECT_EQ(d.p.distanceMatrixSize, 3);
        EXPECT_EQ(d.p.distanceMatrix.num_labels, 3);
        EXPECT_EQ(d.p.distMatComputed, 1);
        EXPECT_EQ(d.p.distancePopulation, nullptr);
        EXPECT_NEAR(d.p.distanceMatrix(1, 0), c.d10, 1e-9) << c.method;
        EXPECT_NEAR(d.p.distanceMatrix(2, 0), c.d20, 1e-9) << c.method;
        EXPECT_NEAR(d.p.distanceMatrix(2, 1), c.d21, 1e-9) << c.method;
        EXPECT_EQ(d.p.distanceMatrix(1, 1), 0.0);
    }
}

TEST(ProjectDistMatrix, FailureLeavesTheMatrixAsItWas) {
    LogCapture log;
    DnaProject d({});
    d.p.distanceMatrix.create(2);
    d.p.distanceMatrix(1, 0) = 7;
    EXPECT_EQ(d.p.calc_dist_matrix(0, 0.0), 0);
    EXPECT_EQ(d.p.distanceMatrix.dim, 2);
    EXPECT_EQ(d.p.distanceMatrix(1, 0), 7);
    EXPECT_EQ(d.p.distMatComputed, 0);
    EXPECT_NE(log.text().find("Project::calc_dist_matrix()"), std::string::npos);
}

// The missing-data report comes with the first form only, for an AMOVA of
// haplotypes or pairwise FST; twenty loci break the list after the fifteenth.
TEST(ProjectDistMatrix, MissingDataReportOnlyWithTheFirstForm) {
    ScratchDir dir("distmat");
    // Without a results file the missing-data list goes to the working directory.
    ASSERT_TRUE(dir.enter());
    const std::string doc = dir.file("r.htm");
    const std::string twenty(20, 'A');
    struct Case {
        bool firstForm;
        int task;
        bool report;
    } cases[] = {{true, 512, true}, {true, 1024, true}, {true, 1, false}, {false, 1024, false}};
    for (const Case& c : cases) {
        DnaProject d({twenty, std::string(19, 'A') + "C"});
        d.p.settings.TaskNumber = c.task;
        d.p.settings.HaplAMOVA = 1;
        int ok = 0;
        const std::string text = test_support::written_document(d.p.settings, doc, [&] {
            ok = c.firstForm ? d.p.calc_dist_matrix(0, 0.0)
                             : d.p.calc_dist_matrix(d.p.haplotypeList, 0, 0.0);
        });
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(d.p.distanceMatrix(1, 0), 1.0);
        EXPECT_EQ(
            text.find("Number of usable loci for distance computation : 20") != std::string::npos,
            c.report)
            << c.task;
        if (!c.report) continue;
        std::string firstLine, secondLine;
        for (int l = 1; l <= 15; ++l)
            firstLine += (l < 10 ? "   " : "  ") + std::to_string(l) + "  ";
        for (int l = 16; l <= 20; ++l) secondLine += "  " + std::to_string(l) + "  ";
        EXPECT_NE(
            text.find("-\n" + firstLine + "\n" + secondLine + "\n\nList of loci with too much"),
            std::string::npos);
        EXPECT_NE(text.find("-----------------------------------------\n\nNONE\n"),
                  std::string::npos);
    }
}

// Prim from h0 over the matrix above: h0-h1 (1), then h1-h2 (1); the link
// h0-h2 (2) is longer than the path's longest link, so no alternative.
TEST(ProjectDistMatrix, PrintoutHoldsMatrixListAndTree) {
    ScratchDir dir("distmat");
    const std::string doc = dir.file("r.htm");
    DnaProject d({"ACGT", "ACGA", "TCGA"});
    ASSERT_EQ(d.p.calc_dist_matrix(0, 0.0), 1);
    d.p.settings.PrintDistanceMatrix = 1;
    d.p.settings.PrintMinSpannNetworkGlob = 1;
    d.p.settings.DistanceMethodAMOVA = 0;
    std::strcpy(DistanceNames[0], "Pairwise difference");
    const std::string text =
        test_support::written_document(d.p.settings, doc, [&] { d.p.print_distance_matrix(); });
    EXPECT_NE(text.find("Distance method: Pairwise difference\n"), std::string::npos);
    EXPECT_NE(text.find("Ext_Id  \tFreq.\nh0\t1\tACGT\nh1\t2\tACGA\nh2\t3\tTCGA\n"),
              std::string::npos);
    EXPECT_NE(text.find("MINIMUM SPANNING TREE between        3 OTUs"), std::string::npos);
    EXPECT_NE(
        text.find(
            "      h0        h1             1.00000\n      h1        h2             1.00000\n"),
        std::string::npos);
    const std::size_t alt =
        text.find("=========================\n", text.find("List of alternative links"));
    ASSERT_NE(alt, std::string::npos);
    EXPECT_EQ(text.substr(alt + 26, 2), "\n\n");
}

// Every distance method of the list is cited by its work: the seven lines
// between the heading and the matrix title carry a citation each.
TEST(ProjectDistMatrix, PrintoutCitesEveryDistanceMethod) {
    xmlOutput = false;
    ScratchDir dir("distmat");
    const std::string doc = dir.file("r.htm");
    DnaProject d({"ACGT", "ACGA"});
    ASSERT_EQ(d.p.calc_dist_matrix(0, 0.0), 1);
    d.p.settings.PrintDistanceMatrix = 1;
    const std::string text =
        test_support::written_document(d.p.settings, doc, [&] { d.p.print_distance_matrix(); });
    const std::string head = "in the genetic structure section:\n" + std::string(75, '-') + "\n\n";
    const std::size_t from = text.find(head);
    const std::size_t to = text.find("\nEuclidean square distance matrix used");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string indent(11, ' ');
    EXPECT_EQ(text.substr(from + head.size(), to - from - head.size()),
              indent + "<i>Jukes, T.H. and Cantor, C.R. 1969</i>\n" +  // Jukes-Cantor
                  "Reference: <i>Kimura, M. 1980</i>\n" +              // Kimura 2P
                  "Reference: <i>Tajima, F. and Nei, M. 1984</i>\n" +  // Tajima-Nei
                  "Reference: <i>Tamura, K. 1992</i>\n" +              // Tamura
                  "Reference: <i>Tamura, K. and Nei, M. 1993</i>\n" +  // Tamura-Nei
                  "Reference: <i>Slatkin, M. 1995</i>\n" +             // RST
                  indent + "<i>Goldstein, D.B., Ruiz Linares, A., Cavalli-Sforza, L.L. " +
                  "and Feldman, M.W. 1995</i>\n");  // (delta mu)^2
}

// True when every element opened in the text is closed in order and no
// closing tag comes without its opening one.
bool tags_balanced(const std::string& text) {
    std::vector<std::string> open;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) return false;
        if (text[at + 1] == '?' || text[at + 1] == '!') continue;
        const bool closing = text[at + 1] == '/';
        const std::size_t from = at + (closing ? 2 : 1);
        const std::size_t stop = text.find_first_of(" \t\n/>", from);
        const std::string name = text.substr(from, stop - from);
        if (closing) {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        } else if (text[end - 1] != '/') {
            open.push_back(name);
        }
    }
    return open.empty();
}

TEST(ProjectDistMatrix, TagBalanceCheckRejectsStrayTags) {
    EXPECT_TRUE(tags_balanced("<a><data>x</data>\n<b k=\"v\">y</b><c/></a>"));
    EXPECT_FALSE(tags_balanced("<a></data><data></a>"));
    EXPECT_FALSE(tags_balanced("<a><data></a>"));
    EXPECT_FALSE(tags_balanced("<a></a></data>"));
}

// In XML the printout sits inside an open "data" element; the citation list
// closes it once, lists its seven elements and reopens it once, so the
// document around the printout stays well formed.
TEST(ProjectDistMatrix, XmlPrintoutKeepsTheDocumentWellFormed) {
    ScratchDir dir("distmat");
    DnaProject d({"ACGT", "ACGA", "TCGA"});
    ASSERT_EQ(d.p.calc_dist_matrix(0, 0.0), 1);
    const bool keptXml = xmlOutput;
    xmlOutput = true;
    {
        std::fstream out(dir.file("r.xml"), std::ios::out | std::ios::trunc);
        d.p.settings.ResultsStream = &out;
        d.p.settings.PrintDistanceMatrix = d.p.settings.PrintMinSpannNetworkGlob = 1;
        d.p.print_distance_matrix();
        d.p.settings.ResultsStream = nullptr;
    }
    xmlOutput = keptXml;
    const std::string text = read_file(dir.file("r.xml"));
    EXPECT_TRUE(tags_balanced("<Morvelon>\n<data>\n" + text + "</data>\n</Morvelon>\n")) << text;
    const std::string head = "in the genetic structure section:\n" + std::string(75, '-') + "\n\n";
    const std::size_t from = text.find(head);
    const std::size_t to = text.find("\nEuclidean square distance matrix used");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(text.substr(from + head.size(), to - from - head.size()),
              std::string("</data>\n") +
                  "<Reference>Jukes, T.H. and Cantor, C.R. 1969</Reference>\n" +
                  "<Reference>Kimura, M. 1980</Reference>\n" +
                  "<Reference>Tajima, F. and Nei, M. 1984</Reference>\n" +
                  "<Reference>Tamura, K. 1992</Reference>\n" +
                  "<Reference>Tamura, K. and Nei, M. 1993</Reference>\n" +
                  "<Reference>Slatkin, M. 1995</Reference>\n" +
                  "<Reference>Goldstein, D.B., Ruiz Linares, A., Cavalli-Sforza, L.L. " +
                  "and Feldman, M.W. 1995</Reference>\n<data>\n");
}

// One haplotype: the tree table has its header only.
TEST(ProjectDistMatrix, SingleHaplotypeTreeHasNoLinks) {
    ScratchDir dir("distmat");
    const std::string doc = dir.file("r.htm");
    DnaProject d({"ACGT"});
    ASSERT_EQ(d.p.calc_dist_matrix(0, 0.0), 1);
    std::fstream out(doc, std::ios::out | std::ios::trunc);
    d.p.settings.ResultsStream = &out;
    d.p.settings.PrintMinSpannNetworkGlob = 1;
    d.p.print_distance_matrix();
    out.close();
    const std::string text = read_file(doc);
    EXPECT_NE(text.find("    =================\n\n---"), std::string::npos);
}

// Class labels over hand-drawn lower triangles (rows 1.., columns 0..row-1).
//   chain:  0 --0-- 1 --0-- 2, d(0,2) = 1: the first sweep joins all three
//           to class 0, the second sends 0 and 2 back to their own
//           indices, 1 keeps class 0.
TEST(ProjectDistMatrix, HaplotypeClassesAtZeroDistance) {
    struct Case {
        const char* name;
        int n;
        std::vector<double> lower;  // (1,0), (2,0), (2,1), (3,0), ...
        std::vector<int> expected;
    } cases[] = {
        {"chain", 3, {0, 1, 0}, {0, 0, 2}},
        {"triangle of zeros", 3, {0, 0, 0}, {0, 0, 0}},
        {"all distinct", 3, {1, 2, 3}, {0, 1, 2}},
        {"two pairs", 4, {1, 0, 2, 2, 0, 1}, {0, 1, 0, 1}},
        {"one", 1, {}, {0}},
    };
    for (const Case& c : cases) {
        DistMat m;
        ASSERT_EQ(m.initializeMatrixAndArrays(c.n), 1);
        std::size_t k = 0;
        for (int i = 1; i < c.n; ++i)
            for (int j = 0; j < i; ++j) m(i, j) = c.lower[k++];
        EXPECT_EQ(Project::haplotype_classes(m, c.n), c.expected) << c.name;
    }
    DistMat conv;
    conv.create(2);
    conv.conventional = 1;
    conv.diag_value = 0;
    conv.off_diag_value = 1;
    EXPECT_EQ(Project::haplotype_classes(conv, 3), (std::vector<int>{0, 1, 2}));
    conv.off_diag_value = 0;
    EXPECT_EQ(Project::haplotype_classes(conv, 3), (std::vector<int>{0, 0, 0}));
}

// The search for identical definitions against the plain way: the whole
// standard distance matrix, every pair at distance exactly 0. Random lists
// drawn from a few sequences, with copies, missing data, gaps, ambiguity
// codes and a site with too much missing data (no longer a locus: two
// complete sequences differing only there are identical).
TEST(ProjectDistMatrix, ZeroDistanceSearchEqualsTheWholeMatrix) {
    LogCapture log;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto draw = [&state](std::uint64_t n) {  // xorshift64*, 0 .. n - 1
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<int>((state * 2685821657736338717ULL >> 33) % n);
    };
    const char kAlphabet[] = "ACGT-R?";
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const int H = trial < 2 ? trial + 1 : 2 + draw(40);
        const int L = 1 + draw(12);
        std::vector<std::string> bases(static_cast<std::size_t>(1 + draw(4)));
        for (std::string& b : bases)
            for (int k = 0; k < L; ++k) b += "ACGT"[draw(4)];
        std::vector<std::string> seqs;
        for (int i = 0; i < H; ++i) {
            std::string q = bases[static_cast<std::size_t>(draw(bases.size()))];
            if (draw(3) == 0) q[static_cast<std::size_t>(draw(L))] = kAlphabet[draw(7)];
            // Site 0 is missing in about a third of the copies.
            if (trial % 2 == 0 && draw(3) == 0) q[0] = '?';
            seqs.push_back(q);
        }
        DnaProject d(seqs);
        for (int i = 0; i < H; ++i) d.p.haplotypeList.haplotypes[i]->count = 1 + draw(3);
        d.p.distancesByLocus = false;  // every distance stored, as the reference
        ScratchDir dir("zerodist");
        d.p.settings.AllowedLevelOfMissingData = trial % 3 == 0 ? 0.5 : 0.05;
        d.p.settings.TaskNumber = 1024;  // asks for the missing-data report
        d.p.settings.ResultsFile = dir.file("r.htm").c_str();
        auto reported = [&](auto&& run) {
            std::fstream out(dir.file("r.htm"), std::ios::out | std::ios::trunc);
            d.p.settings.ResultsStream = &out;
            run();
            out.close();
            d.p.settings.ResultsStream = nullptr;
            return read_file(dir.file("r.htm")) + read_file(dir.file("MissDataPerLocus.txt"));
        };

        ProfileSettings::DataType = STANDARD;
        const std::string plainReport =
            reported([&] { ASSERT_EQ(d.p.calc_dist_matrix(0, 0.0), 1); });
        std::unique_ptr<ZeroDistance> zero;
        d.p.distMatComputed = 0;
        const std::string report = reported([&] { zero = d.p.zero_distance_search(); });
        ProfileSettings::DataType = DNA;
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(report, plainReport);
        EXPECT_EQ(d.p.distanceMatrixSize, H);
        EXPECT_EQ(d.p.distMatComputed, 1);
        const DistMat& plain = d.p.distanceMatrix;
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < H; ++j)
                EXPECT_EQ((*zero)(i, j), plain(i, j) == 0) << seqs[i] << " " << seqs[j];
        EXPECT_EQ(Project::haplotype_classes(*zero, H), Project::haplotype_classes(plain, H));
    }
    EXPECT_FALSE(log.has_report()) << log.text();
}

// Part of the relation: A = B and B = C through missing data, A and C
// apart; the classes keep A and C apart. An empty list is refused as the
// matrix is.
TEST(ProjectDistMatrix, ZeroDistanceSearchThroughMissingData) {
    LogCapture log;
    {
        DnaProject d({"ACGT", "AC?T", "ACTT", "ACGT"});
        d.p.settings.AllowedLevelOfMissingData = 0.5;  // site 3 stays a locus
        d.p.settings.TaskNumber = 0;                   // no missing-data report
        ProfileSettings::DataType = STANDARD;
        const std::unique_ptr<ZeroDistance> zero = d.p.zero_distance_search();
        ProfileSettings::DataType = DNA;
        ASSERT_NE(zero, nullptr);
        EXPECT_TRUE((*zero)(0, 1));
        EXPECT_TRUE((*zero)(1, 2));
        EXPECT_FALSE((*zero)(0, 2));
        EXPECT_TRUE((*zero)(0, 3));
        // Sweep 1 joins 1 to 0, 2 to 1 and 3 to 0; sweep 2 finds 2 apart
        // from 0 and sends both back.
        EXPECT_EQ(Project::haplotype_classes(*zero, 4), (std::vector<int>{0, 0, 2, 0}));
        EXPECT_FALSE(log.has_report());
    }
    DnaProject empty({});
    ProfileSettings::DataType = STANDARD;
    EXPECT_EQ(empty.p.zero_distance_search(), nullptr);
    ProfileSettings::DataType = DNA;
    EXPECT_TRUE(log.reported("ERROR", 108));
    EXPECT_TRUE(log.reported("ERROR", 136));
}

// Definitions h0 = h1 = ACGT and h2 = ACGA; one sample holds h0 2, h1 3,
// h2 1. With merging asked, h1 folds into h0; the supplied (empty) matrix
// and the data type come back afterwards.
TEST(ProjectDistMatrix, EliminateRedundantDefinitions) {
    ScratchDir dir("distmat");
    const std::string doc = dir.file("r.htm");
    DnaProject d({"ACGT", "ACGT", "ACGA"});
    Population* pop = new Population();
    pop->name = "pop1";
    pop->sampleSize = 6;
    for (int i = 0; i < 3; ++i)
        pop->haplotypeEntries.Add(new PHaploDef(d.p.haplotypeList.haplotypes[i], 2 + i));
    d.p.samples->populations.Add(pop);
    d.p.settings.EliminateRedondHaplodefs = 1;
    d.p.settings.InferHaplotypeDefinitionFromDistanceMatrix = 1;
    d.p.settings.ComputeDistanceMatrixAMOVA = 0;
    d.p.settings.ComputeConventionalFST = 1;
    std::fstream out(doc, std::ios::out | std::ios::trunc);
    d.p.settings.ResultsStream = &out;
    EXPECT_EQ(d.p.eliminate_redond_haplodef(), 1);
    out.close();
    EXPECT_EQ(ProfileSettings::DataType, DNA);
    EXPECT_EQ(d.p.settings.ComputeConventionalFST, 1);
    EXPECT_EQ(d.p.distanceMatrix.dim, 0);
    ASSERT_EQ(pop->haplotypeEntries.count, 2);
    EXPECT_EQ(pop->haplotypeEntries.data[0]->count, 5);
    EXPECT_EQ(pop->haplotypeEntries.data[1]->count, 4);
    EXPECT_EQ(d.p.samples->numHaplClasses, 2);
    const std::string text = read_file(doc);
    EXPECT_NE(text.find("== Checking for haplotypes shared among populations:"), std::string::npos);
    EXPECT_NE(text.find("== Population : pop1\n"), std::string::npos);
}

// Through the run preparation: sample A holds a1 (ACGT, 2) and a2 (ACGT,
// 1), two ids of one sequence; they merge into a1 with 3 copies, and the
// matrix that the AMOVA will compute anew is dropped.
TEST(ProjectDistMatrix, RunPreparationMergesIdenticalDefinitions) {
    ScratchDir scratch("distmat_run");
    LogCapture log;
    const TDataType keptType = ProfileSettings::DataType;
    const std::string file = scratch.file("p.vxp");
    write_file(file,
               "[Profile]\nTitle=\"t\"\nNbSamples=1\nDataType=DNA\nGenotypicData=0\n"
               "LocusSeparator=NONE\nMissingData='?'\n[Data]\n[[Samples]]\nSampleName=\"A\"\n"
               "SampleSize=4\nSampleData={\na1 2 ACGT\na2 1 ACGT\na3 1 ACGA\n}\n");
    Project p;
    test_support::ready_to_read(p, file);
    ASSERT_EQ(p.newOpen(), 1) << log.text();
    p.settings.EliminateRedondHaplodefs = 1;
    p.settings.InferHaplotypeDefinitionFromDistanceMatrix = 1;
    p.settings.ComputeDistanceMatrixAMOVA = 1;
    ASSERT_EQ(p.make_run_possible(), 1) << log.text();
    const Population& a = *p.samples->populations[0];
    ASSERT_EQ(a.haplotypeEntries.count, 2);
    EXPECT_STREQ(a.haplotypeEntries.data[0]->hapl->id.str, "a1");
    EXPECT_EQ(a.haplotypeEntries.data[0]->count, 3);
    EXPECT_EQ(a.haplotypeEntries.data[1]->count, 1);
    EXPECT_EQ(p.distanceMatrix.num_labels, 0);
    EXPECT_EQ(ProfileSettings::DataType, DNA);
    ProfileSettings::DataType = keptType;
}

}  // namespace
