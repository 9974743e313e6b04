// The structure analyses of microsatellite and standard data from allele
// counts against the same analyses from the distance matrix (the plain
// form): under one seed every document line, log line, null distribution,
// P value, sum of squares and fixation index is the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../support/project_reading.h"
#include "../support/result_document.h"
#include "../support/test_support.h"
#include "amova/amova_results.h"
#include "core/random.h"
#include "core/sumstat.h"
#include "project/project.h"

namespace {

// One row holds both the project to write and the settings to run it with. perPop counts
// individuals when genotypic, so 8 of them carry 16 gene copies, and haplotypes otherwise.
struct Case {
    const char* name;
    bool microsat;
    bool genotypic;  // unknown phase; haplotypes otherwise
    int method;      // DistanceMethodAMOVA: microsatellites 1 squared sizes
    int pops, groups, perPop;
    bool individuals, byLocus;
    int type;  // the design's record type
};

// Seeded data: population p draws from alleles shifted by p % 3. Locus 1 is
// missing in every fourth individual (or haplotype): 25 %, above the 5 %
// allowed, so it is left out; locus 2 lacks one gene copy, below it.
std::string project_text(const Case& c) {
    // The generator is built anew from a fixed seed on each call, so the two runs of one Case read
    // identical project text.
    test_support::SeededDraw draw{12345};
    const int loci = 5;
    auto allele = [&](int p, int l, int unit, int copy) -> std::string {
        // copy is not looked at, so an individual loses both alleles here. With 8 units the
        // missing ones are 3 and 7. Missing cells return before draw is called and use up no
        // random number.
        if (l == 0 && unit % 4 == 3) return "?";
        // A single cell in the whole project. The fewest gene copies in the design table are 3 x 8
        // = 24 haplotypes, where one missing copy is 1/24, about 4.2 %, still under the 5 %
        // allowed.
        if (l == 1 && p == 0 && unit == 0 && copy == (c.genotypic ? 1 : 0)) return "?";
        // A draw of 3 in the second population (p = 1) gives k = 4, written as size 108 or as
        // letter E. The shift makes neighbouring populations differ, while the fourth has the
        // first one's shift again.
        const int k = static_cast<int>(draw(5)) + p % 3;
        return c.microsat ? std::to_string(100 + 2 * k)
                          : std::string(1, static_cast<char>('A' + k));
    };
    std::string t = std::string("[Profile]\nTitle=\"t\"\nNbSamples=") + std::to_string(c.pops) +
                    "\nDataType=" + (c.microsat ? "MICROSAT" : "STANDARD") +
                    "\nLocusSeparator=WHITESPACE\nMissingData='?'\n" +
                    (c.genotypic ? "GenotypicData=1\nGameticPhase=0\n" : "GenotypicData=0\n") +
                    "[Data]\n[[Samples]]\n";
    for (int p = 0; p < c.pops; ++p) {
        t += "SampleName=\"P" + std::to_string(p + 1) +
             "\"\nSampleSize=" + std::to_string(c.perPop) + "\nSampleData={\n";
        for (int u = 0; u < c.perPop; ++u) {
            t += "p" + std::to_string(p) + "_" + std::to_string(u) + " 1";
            for (int l = 0; l < loci; ++l) t += " " + allele(p, l, u, 0);
            // Unknown phase puts the second gene copy on a line of its own, without name or count.
            if (c.genotypic) {
                t += "\n    ";
                for (int l = 0; l < loci; ++l) t += " " + allele(p, l, u, 1);
            }
            t += "\n";
        }
        t += "}\n";
    }
    t += "[[Structure]]\nStructureName=\"s\"\nNbGroups=" + std::to_string(c.groups) + "\n";
    for (int g = 0; g < c.groups; ++g) {
        t += "Group={";
        // Populations are dealt out in turn: with 4 populations and 2 groups, the first group gets
        // P1 and P3, the second P2 and P4.
        for (int p = g; p < c.pops; p += c.groups) t += " \"P" + std::to_string(p + 1) + "\"";
        t += " }\n";
    }
    return t;
}

// What one run leaves behind, with its folder, times, time stamps and the
// reporter's running message numbers blanked.
struct Outcome {
    // The results are kept as text, so a failed comparison shows what differs. fromTable and
    // fromMatrix record which form the distances really took, as equal results alone would not
    // prove that two forms were used.
    std::string document, log, nulls, numbers;
    bool fromTable = false, fromMatrix = false;
    int type = 0;
};

// The folder goes first, because the two runs work in folders of different names. It must not be
// empty: an empty string is found at any position and the loop would not end.
std::string normalised(std::string text, const std::string& folder) {
    static const std::regex times("[0-9]+ ms|File creation time[^\n]*|[0-9]+h [0-9]+m [0-9]+s");
    // The leading blanks are swallowed too, so the padding of a number leaves no trace: "  12
    // #[WARNING # 3]" becomes "N #[WARNING # N]".
    static const std::regex numbers(" *[0-9]+ #\\[([A-Z]+) # [0-9]+\\]");
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "DIR");
    return std::regex_replace(std::regex_replace(text, times, "T"), numbers, "N #[$1 # N]");
}

// Seventeen significant digits identify a double exactly, so equal text means equal values, with
// no tolerance. The longest such number takes 24 characters, which leaves room in buf for the
// blank and the terminator.
void add_numbers(std::string& out, std::initializer_list<double> values) {
    char buf[40];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%.17g ", v);
        out += buf;
    }
}

// One run in a folder of its own, so that both runs name the same files.
Outcome run(const Case& c, bool byLocus) {
    test_support::ScratchDir dir(byLocus ? "by_locus_counts" : "by_locus_matrix");
    const std::string tag = "p";
    const std::string file = dir.file(tag + ".vxp");
    test_support::write_file(file, project_text(c));
    test_support::LogCapture log(dir.file(tag + "_log.txt"));
    Project p;
    test_support::ready_to_read(p, file);
    EXPECT_EQ(p.newOpen(), 1) << log.text();
    ::settings& s = p.settings;
    s.TaskNumber = 512 | 1024;
    s.HaplAMOVA = 1;
    s.LocByLocAMOVA = c.byLocus ? 1 : 0;
    s.ComputeDistanceMatrixAMOVA = 1;
    s.DistanceMethodAMOVA = c.method;
    s.IncludeIndividualLevel = c.individuals ? 1 : 0;
    s.NumPermutationsAMOVA = 100;
    s.PopSpecificFIS = s.PopSpecificFST = 1;
    s.KeepNullDistrib = 1;
    s.ComputePairwiseFST = s.PrintFstVals = s.PrintMissIntermatchs = 1;
    s.NumPermutationsFST = 30;
    s.AllowedLevelOfMissingData = 0.05;
    EXPECT_EQ(p.make_run_possible(), 1) << log.text();
    // Apart from the folder's name, this is the one thing that differs between the two runs. It is
    // set before the analyses start.
    p.distancesByLocus = byLocus;
    s.ResultsFile = dir.file(tag + ".htm").c_str();
    test_support::OpenDocument doc(dir.file(tag + "_doc.txt"));
    s.ResultsStream = &doc;
    SumStat.GLOBAL_FSTAT = SumStat.PAIRWISE_FST = SumStat.PAIRWISE_PI = true;
    // Seeded right before the analyses, so nothing done while reading the project can shift the
    // random stream. For the permutation results to agree, both forms must also use the draws in
    // the same way.
    initialize_ran3(-4321);
    p.GenStructCalculations(&doc);

    Outcome o;
    o.document = normalised(doc.text(), dir.path());
    o.log = normalised(log.text(), dir.path());
    // The extension is written before each file's text, so a distribution that landed in the wrong
    // file would show up as a difference.
    for (const char* ext : {".va", ".vb", ".vc", ".vd"})
        o.nulls += ext + normalised(test_support::read_file(dir.file(tag + ext)), dir.path());
    const amova_results& r = p.amovaResults;
    o.type = r.type;
    add_numbers(o.numbers, {r.SSD1, r.SSD2,  r.SSD3,  r.SSD4,  r.SSDT,  r.vc1,  r.vc2,
                            r.vc3,  r.vc4,   r.vcT,   r.FST,   r.FSC,   r.FCT,  r.FIT,
                            r.FIS,  r.P_FST, r.P_FSC, r.P_FCT, r.P_FIT, r.P_FIS});
    // SumStat is shared by successive runs, so its values are copied out here, before the next run
    // can replace them.
    add_numbers(o.numbers, {SumStat.FIS, SumStat.FST, SumStat.FCT, SumStat.FSC, SumStat.FIT});
    for (int i = 0; i < SumStat.pairFST.count; ++i) add_numbers(o.numbers, {SumStat.pairFST[i]});
    for (int i = 0; i < SumStat.pairPi.count; ++i) add_numbers(o.numbers, {SumStat.pairPi[i]});
    for (int l = 0; l < p.alleleDB.num_loci(); ++l)
        for (int k = 2; k < 12; ++k) add_numbers(o.numbers, {p.alleleDB.locus(l)->stats[k]});
    // A table leaves the matrix without dimension. Both conditions are asked for in each flag, so
    // a state with both forms, or with neither, sets neither flag.
    o.fromTable = p.distanceMatrix.allele_table != nullptr && p.distanceMatrix.dim == 0;
    o.fromMatrix = !p.distanceMatrix.allele_table && p.distanceMatrix.dim > 0;
    // doc is declared after p and so destroyed before it; clearing the pointer keeps the project
    // from holding a dead stream in the meantime.
    s.ResultsStream = nullptr;
    return o;
}

TEST(DistancesByLocus, EveryDesignGivesWhatTheMatrixGives) {
    const Case cases[] = {
        {"microsatellite populations with individuals", true, true, 0, 4, 1, 8, true, false,
         AMOVA_1G_P_I},
        {"groups with individuals, squared sizes", true, true, 1, 4, 2, 8, true, false,
         AMOVA_G_P_I},
        {"populations without individuals, squared sizes", true, true, 1, 3, 1, 8, false, false,
         AMOVA_1G_P_IH},
        {"groups without individuals", true, true, 0, 4, 2, 8, false, false, AMOVA_G_P_IH},
        {"one population of individuals, squared sizes", true, true, 1, 1, 1, 24, true, false,
         AMOVA_1G_1P_I},
        {"standard haplotypes in populations", false, false, 0, 3, 1, 8, false, false,
         AMOVA_1G_P_H},
        {"standard haplotypes in groups", false, false, 0, 4, 2, 8, false, false, AMOVA_G_P_H},
        {"standard individuals in groups", false, true, 0, 4, 2, 8, true, false, AMOVA_G_P_I},
        {"locus by locus, squared sizes", true, true, 1, 3, 1, 8, true, true, AMOVA_1G_P_I},
        {"locus by locus in groups", true, true, 0, 4, 2, 8, false, true, AMOVA_G_P_IH},
    };
    for (const Case& c : cases) {
        const Outcome plain = run(c, false);
        const Outcome counts = run(c, true);
        // Without these two checks, a switch that had no effect would compare one form with itself
        // and pass.
        EXPECT_TRUE(plain.fromMatrix) << c.name;
        EXPECT_TRUE(counts.fromTable) << c.name;
        EXPECT_EQ(plain.type, c.type) << c.name;
        // Locus 1 left out, locus 2 kept.
        EXPECT_NE(plain.document.find("List of usable loci :\n" + std::string(21, '-') +
                                      "\n   2     3     4     5  \n"),
                  std::string::npos)
            << c.name << "\n"
            << plain.document;
        // Guards against two empty texts counting as equal; the comparison of nulls below carries
        // this over to the other run.
        EXPECT_NE(plain.nulls.find("Results : Va"), std::string::npos) << c.name;
        EXPECT_EQ(counts.numbers, plain.numbers) << c.name;
        EXPECT_EQ(counts.document, plain.document) << c.name;
        EXPECT_EQ(counts.nulls, plain.nulls) << c.name;
        EXPECT_EQ(counts.log, plain.log) << c.name;
    }
}

// Only a computed distance that no output reads as a matrix becomes a
// table: a printed matrix or spanning network, conventional F-statistics,
// DNA data and a project told so keep the matrix. The table gives the
// matrix's distances between the haplotypes of the project's list.
TEST(DistancesByLocus, WhatReadsTheMatrixKeepsIt) {
    // set is a plain function pointer, so the lambdas in the rows cannot capture anything; table
    // is the form expected after the change.
    struct Row {
        const char* name;
        bool dna;
        void (*set)(Project&);
        bool table;
    };
    const Row rows[] = {
        {"microsatellites", false, [](Project&) {}, true},
        {"printed matrix", false, [](Project& p) { p.settings.PrintDistanceMatrix = 1; }, false},
        {"spanning network", false, [](Project& p) { p.settings.PrintMinSpannNetworkGlob = 1; },
         false},
        {"conventional F-statistics", false,
         [](Project& p) { p.settings.ComputeConventionalFST = 1; }, false},
        {"told to keep the matrix", false, [](Project& p) { p.distancesByLocus = false; }, false},
        {"DNA", true, [](Project&) {}, false},
    };
    // Two populations of six haplotypes, twelve in all. The last three values are not read by
    // project_text.
    const Case c = {"", true, false, 1, 2, 1, 6, false, false, 0};
    const std::string dna =
        "[Profile]\nTitle=\"t\"\nNbSamples=1\nDataType=DNA\nLocusSeparator=NONE\n"
        "MissingData='?'\nGenotypicData=0\n[Data]\n[[Samples]]\nSampleName=\"A\"\n"
        "SampleSize=3\nSampleData={\nh1 1 ACGT\nh2 1 ACGA\nh3 1 TCGA\n}\n";
    test_support::ScratchDir dir("keeps_matrix");
    test_support::LogCapture log;
    std::map<std::string, std::vector<double>> distances;
    for (const Row& r : rows) {
        const std::string file = dir.file("p.vxp");
        test_support::write_file(file, r.dna ? dna : project_text(c));
        Project p;
        test_support::ready_to_read(p, file);
        ASSERT_EQ(p.newOpen(), 1) << r.name << log.text();
        ASSERT_EQ(p.make_run_possible(), 1) << r.name << log.text();
        // The change comes after make_run_possible, so what it affects here is the choice made
        // inside calc_dist_matrix.
        r.set(p);
        ASSERT_EQ(p.calc_dist_matrix(p.settings.ComputeConventionalFST ? 0 : 1, 0.0), 1) << r.name;
        const DistMat& m = p.distanceMatrix;
        EXPECT_EQ(m.allele_table != nullptr, r.table) << r.name;
        EXPECT_EQ(m.dim == 0, r.table) << r.name;
        // Pairs below the diagonal, H(H-1)/2 of them, in the same order for each form, so the
        // lists can be compared entry by entry. label_distance is asked in both forms, also where
        // dim is 0.
        const int H = p.haplotypeList.num_haplotypes();
        for (int i = 0; i < H; ++i)
            for (int j = 0; j < i; ++j) distances[r.name].push_back(m.label_distance(i, j));
    }
    // The same project, from the table and from the matrix: 12 haplotypes.
    EXPECT_EQ(distances["microsatellites"].size(), 12u * 11 / 2);
    // The keys must match the row names exactly, since operator[] makes an empty list for an
    // unknown name. The size check above, 66 pairs, rules out comparing two empty lists.
    EXPECT_EQ(distances["microsatellites"], distances["told to keep the matrix"]);
}

}  // namespace
