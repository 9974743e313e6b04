// Molecular diversity of microsatellite and standard samples from the allele
// counts of each locus against the same analysis from the distance matrix
// (the plain form): every document line, log line, batch row and value of
// the within-sample pass is the same, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>

#include "../support/project_reading.h"
#include "../support/result_document.h"
#include "../support/test_support.h"
#include "core/glbobj.h"
#include "core/sumstat.h"
#include "datatypes/popmic.h"
#include "datatypes/popsta.h"
#include "project/project.h"
#include "samples/sample.h"

namespace {

struct Case {
    const char* name;
    bool microsat;
    bool genotypic;  // individuals of unknown phase; haplotypes otherwise
    int method;      // DistanceMethodAMOVA: microsatellites 1 squared sizes
    int pops, perPop;
};

// Seeded data over six loci. Per sample of 40 gene copies, locus 1 lacks
// 5 % of them (the allowed level: kept), locus 2 7.5 % (left out) and locus
// 4 one copy; locus 5 is monomorphic and a few units repeat.
std::string project_text(const Case& c) {
    test_support::SeededDraw draw{2024};
    const int loci = 6;
    // perPop individuals (or 2 perPop haplotypes): 40 gene copies when
    // perPop is 20; copy k of unit u is gene copy 2u + k.
    auto allele = [&](int p, int l, int u, int k) -> std::string {
        const int copy = 2 * u + k;
        if (l == 1 && copy < 2) return "?";
        if (l == 2 && copy < 3) return "?";
        if (l == 4 && copy == 5) return "?";
        if (l == 5) return c.microsat ? "130" : "M";  // monomorphic
        const int a = static_cast<int>(draw(6)) + p % 2;
        return c.microsat ? std::to_string(100 + 2 * a + (l == 3 ? 50 : 0))
                          : std::string(1, static_cast<char>('A' + a));
    };
    std::string t = std::string("[Profile]\nTitle=\"t\"\nNbSamples=") + std::to_string(c.pops) +
                    "\nDataType=" + (c.microsat ? "MICROSAT" : "STANDARD") +
                    "\nLocusSeparator=WHITESPACE\nMissingData='?'\n" +
                    (c.genotypic ? "GenotypicData=1\nGameticPhase=0\n" : "GenotypicData=0\n") +
                    "[Data]\n[[Samples]]\n";
    for (int p = 0; p < c.pops; ++p) {
        const int units = c.genotypic ? c.perPop : 2 * c.perPop;
        t += "SampleName=\"P" + std::to_string(p + 1) + "\"\nSampleSize=" + std::to_string(units) +
             "\nSampleData={\n";
        std::string last;
        for (int u = 0; u < units; ++u) {
            std::string line;
            const int copies = c.genotypic ? 2 : 1;
            for (int k = 0; k < copies; ++k) {
                if (k == 1) line += "\n    ";
                for (int l = 0; l < loci; ++l)
                    line += " " + allele(p, l, c.genotypic ? u : u / 2, c.genotypic ? k : u % 2);
            }
            // Every seventh unit repeats the one before.
            if (u % 7 == 6 && !last.empty()) line = last;
            last = line;
            t += "u" + std::to_string(p) + "_" + std::to_string(u) + " 1" + line + "\n";
        }
        t += "}\n";
    }
    t += "[[Structure]]\nStructureName=\"s\"\nNbGroups=1\nGroup={";
    for (int p = 0; p < c.pops; ++p) t += " \"P" + std::to_string(p + 1) + "\"";
    return t + " }\n";
}

std::string normalised(std::string text, const std::string& folder) {
    static const std::regex times("[0-9]+ ms");
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "DIR");
    return std::regex_replace(text, times, "T ms");
}

void add_numbers(std::string& out, std::initializer_list<double> values) {
    char buf[40];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%.17g ", v);
        out += buf;
    }
}

struct Outcome {
    std::string document, log, rows, numbers;
    int matrices = 0;  // samples left holding a distance matrix
};

// The within-sample pass of one run in a folder of its own.
Outcome run(const Case& c, bool counts) {
    test_support::ScratchDir dir(counts ? "moldiv_counts" : "moldiv_matrix");
    const std::string file = dir.file("p.vxp");
    test_support::write_file(file, project_text(c));
    test_support::LogCapture log(dir.file("p_log.txt"));
    Project p;
    test_support::ready_to_read(p, file);
    EXPECT_EQ(p.newOpen(), 1) << log.text();
    ::settings& s = p.settings;
    s.TaskNumber = 1 | 2 | 512 | 1024;
    s.ComputeTheta = 15;
    s.DistanceMethodAMOVA = c.method;
    s.AllowedLevelOfMissingData = 0.05;
    s.PrintResults = 1;
    EXPECT_EQ(p.make_run_possible(), 1) << log.text();
    Samples& set = *p.samples;
    for (int i = 0; i < set.populations.count; ++i) {
        if (auto* m = dynamic_cast<PopulMicrosat*>(set.populations.data[i]))
            m->counts_wanted = counts;
        if (auto* st = dynamic_cast<PopulStandard*>(set.populations.data[i]))
            st->counts_wanted = counts;
    }
    test_support::OpenDocument doc(dir.file("p_doc.txt"));
    s.ResultsStream = &doc;
    ofs_mol_div = new TBatchStream(dir.file("mol.txt").c_str(), false);
    ofs_theta = new TBatchStream(dir.file("theta.txt").c_str(), false);
    _MOLECULAR_DIVERSITY_ = _THETA_ = 1;
    SumStat.ALL_PI = true;
    // As the pass starts: pooled counts of an earlier run do not add up.
    PopGenetics::globalSubstPolymSites.count = 0;
    PopGenetics::globalAllelicDB.destroy();
    EXPECT_EQ(set.compute_stuff(p.haplotypeList.num_haplotypes(), s), 1);
    for (TBatchStream** b : {&ofs_mol_div, &ofs_theta}) {
        delete *b;
        *b = nullptr;
    }
    _MOLECULAR_DIVERSITY_ = _THETA_ = 0;

    Outcome o;
    o.document = normalised(doc.text(), dir.path());
    o.log = normalised(log.text(), dir.path());
    o.rows = normalised(test_support::read_file(dir.file("mol.txt")) +
                            test_support::read_file(dir.file("theta.txt")),
                        dir.path());
    for (int i = 0; i < set.populations.count; ++i) {
        const auto* g = dynamic_cast<const PopGenetics*>(set.populations.data[i]);
        if (!g) continue;
        if (g->dist_mat) ++o.matrices;
        add_numbers(o.numbers, {g->mean_pairwise_diff, g->mean_pairwise_diff_sd, g->theta_H,
                                g->theta_H_sd, g->theta_k, double(g->num_usable_loci)});
        if (const auto* m = dynamic_cast<const PopulMicrosat*>(g))
            add_numbers(o.numbers, {m->avg_gene_div, m->avg_gene_div_sd});
        if (const auto* st = dynamic_cast<const PopulStandard*>(g))
            add_numbers(o.numbers, {st->std_mean_pairwise_diff, st->std_mean_pairwise_diff_sd,
                                    st->avg_gene_div, st->avg_gene_div_sd});
    }
    for (int i = 0; i < SumStat.Pi.count; ++i) add_numbers(o.numbers, {SumStat.Pi[i]});
    s.ResultsStream = nullptr;
    return o;
}

}  // namespace

TEST(MolecularDiversityByLocus, EverySampleGivesWhatTheMatrixGives) {
    const Case cases[] = {
        {"microsatellite individuals", true, true, 0, 3, 20},
        {"microsatellite individuals, squared sizes in the AMOVA", true, true, 1, 2, 20},
        {"microsatellite haplotypes", true, false, 0, 2, 20},
        {"standard individuals", false, true, 0, 3, 20},
        {"standard haplotypes", false, false, 0, 2, 20},
    };
    for (const Case& c : cases) {
        const Outcome plain = run(c, false);
        const Outcome counts = run(c, true);
        EXPECT_GT(plain.matrices, 0) << c.name;
        EXPECT_EQ(counts.matrices, 0) << c.name;
        // Locus 2 left out, locus 1 kept, the means not zero.
        EXPECT_NE(plain.document.find("Number of usable loci"), std::string::npos) << c.name;
        EXPECT_NE(plain.numbers.find(" 5 "), std::string::npos) << c.name << plain.numbers;
        EXPECT_EQ(plain.rows.find("\t0.000000"), std::string::npos) << c.name << plain.rows;
        EXPECT_EQ(counts.numbers, plain.numbers) << c.name;
        EXPECT_EQ(counts.document, plain.document) << c.name;
        EXPECT_EQ(counts.log, plain.log) << c.name;
        EXPECT_EQ(counts.rows, plain.rows) << c.name;
    }
}
