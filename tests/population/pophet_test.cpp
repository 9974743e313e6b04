// Observed and expected heterozygosity of a sample's individuals.
#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <string>

#include "../support/sample_entries.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "population/popbase.h"

namespace {

struct Individuals {
    TAlleleDB db;
    Population p;
    explicit Individuals(char sep) : sep_(sep) {
        ProfileSettings::DataType = sep ? STANDARD : DNA;
        ProfileSettings::LocusSeparator = sep;
        p.alleleDB = &db;
        p.profile.MissingData = '?';
    }
    void add(double count, const char* g1, const char* g2) {
        test_support::add_individual(p, count, g1, g2);
    }
    void build() { ASSERT_EQ(p.build_allele_vectors(sep_), 1); }

private:
    char sep_;
};

}  // namespace

TEST(Heterozygosity, OneLocus) {
    Individuals f(' ');
    // locus 1: 12 copies of a and 8 of b in ten individuals, four of them
    // heterozygous; count 2.7 stands for 2 individuals. The last one is
    // missing in one gamete there and left out.
    f.add(4, "a x", "a x");
    f.add(4, "a x", "b x");
    f.add(2.7, "b x", "b y");
    f.add(3, "? x", "b x");
    f.build();
    double obs = -1, exp = -1;
    int typed = -1;
    f.p.compute_locus_heterozygosity(0, obs, exp, typed);
    EXPECT_EQ(typed, 10);
    EXPECT_DOUBLE_EQ(obs, 0.4);
    EXPECT_DOUBLE_EQ(exp, 20.0 / 19 * 0.48);
    // locus 2: x 8 + 8 + 2 + 6 = 24 copies and y 2, in 13 individuals, 2 of
    // them heterozygous.
    f.p.compute_locus_heterozygosity(1, obs, exp, typed);
    EXPECT_EQ(typed, 13);
    EXPECT_DOUBLE_EQ(obs, 2.0 / 13);
    EXPECT_DOUBLE_EQ(exp, 26.0 / 25 * (1 - (24.0 * 24 + 2 * 2) / (26.0 * 26)));

    Individuals none(' ');
    none.p.compute_locus_heterozygosity(0, obs, exp, typed);
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(obs, 0);
    EXPECT_EQ(exp, 0);
}

TEST(Heterozygosity, WholeGametesIntoTheResultDocument) {
    test_support::ScratchDir dir("het");
    struct Case {
        const char* what;
        bool empty;
        std::string want;
    };
    // Gametes AC AC (x2), AC GC, GT GT: 1 heterozygote, 3 homozygotes; gamete
    // tallies 5, 1, 2 of 2n = 8: He = 8 (1 - 30/64) / 7 = 34/56.
    const Case cases[] = {
        {"three kinds", false,
         "No. of Heterozygotes     : 1\nNo. of Homozygotes       : 3\n"
         "Obs.Heter.               : 0.2500\nExp.Heter.               : 0.6071\n\n"},
        {"no individual", true,
         "No. of Heterozygotes     : 0\nNo. of Homozygotes       : 0\n"
         "Obs.Heter.               : 0.0000\nExp.Heter.               : 0.0000\n\n"},
    };
    for (const Case& c : cases) {
        Individuals f('\0');
        if (!c.empty) {
            f.add(2, "AC", "AC");
            f.add(1, "AC", "GC");
            f.add(1, "GT", "GT");
            f.build();
        }
        const std::string path = dir.file("doc.txt");
        std::fstream out(path, std::ios::out | std::ios::trunc);
        out << std::fixed << std::setprecision(4);  // the stream's format is used
        settings s;
        s.ResultsStream = &out;
        f.p.compute_phenotype_heterozygosity(s, f.p.individuals);
        out.close();
        EXPECT_EQ(test_support::read_file(path), c.want) << c.what;
    }
}
