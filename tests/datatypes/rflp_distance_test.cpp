// Distances between RFLP haplotypes and their matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "datatypes/poprflp.h"
#include "../support/test_support.h"

namespace {

struct RflpSample {
    std::vector<std::unique_ptr<HaploDef>> defs;
    PopulRFLP pop;
    explicit RflpSample(const std::vector<std::string>& seqs) {
        pop.profile.MissingData = '?';
        for (const std::string& s : seqs) {
            defs.emplace_back(new HaploDef());
            defs.back()->definition = s.c_str();
            pop.haplotypeEntries.Add(new PHaploDef(defs.back().get(), 1));
        }
        pop.num_usable_loci = 6;
    }
};

//        site 1 2 3 4 5 6
// h0          0 1 0 1 - ?
// h1          1 1 0 1 ? 0   h1/h0: site 1 only ('?' never differs)
// h2          0 1 0 0 - 1   h2/h0: site 4; h2/h1: sites 1, 4, 6
// h3          0 1 0 1 1 ?   h3/h0: site 5, '1' against '-', only with indels weighted
// h4          0 1            a short text: sites 3 to 6 missing, no difference with h0
const std::vector<std::string> kHaplotypes = {"0101-?", "1101?0", "0100-1", "01011?", "01"};

TEST(RflpDistances, MatrixOfDifferences) {
    struct Case {
        int method;
        double indel_weight;
        int scale;
        int i, j;
        double dist, sd;
    } cases[] = {
        // 6 sites each: number d, s.d. sqrt(6 (d/6)(1 - d/6))
        {0, 1, 0, 1, 0, 1, std::sqrt(6 * (1 / 6.0) * (5 / 6.0))},
        {0, 1, 0, 2, 0, 1, std::sqrt(6 * (1 / 6.0) * (5 / 6.0))},
        {0, 1, 0, 2, 1, 3, std::sqrt(6 * 0.5 * 0.5)},
        {0, 1, 0, 3, 0, 1, std::sqrt(6 * (1 / 6.0) * (5 / 6.0))},
        {0, 0, 0, 3, 0, 0, 0},
        {0, -1, 0, 3, 0, 0, 0},
        {0, 1, 0, 4, 0, 0, 0},
        // codes other than 1 count differing sites: never scaled
        {0, 1, 1, 2, 1, 3, std::sqrt(6 * 0.5 * 0.5)},
        {2, 1, 1, 2, 1, 3, std::sqrt(6 * 0.5 * 0.5)},
        {-1, 1, 1, 2, 1, 3, std::sqrt(6 * 0.5 * 0.5)},
        // proportion p = d/6, s.d. sqrt(p(1 - p)/6); scaled by the 6 usable sites
        {1, 1, 0, 2, 1, 0.5, std::sqrt(0.25 / 6)},
        {1, 1, 1, 2, 1, 3, std::sqrt(0.25 / 6) * 6},
    };
    settings set;
    for (const Case& c : cases) {
        RflpSample s(kHaplotypes);
        s.pop.dist_method = c.method;
        s.pop.indel_weight = c.indel_weight;
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, c.scale), 1);
        const RectMat& d = *s.pop.dist_mat;
        EXPECT_NEAR(d(c.i, c.j), c.dist, 1e-12) << c.method << " " << c.i << "," << c.j;
        EXPECT_NEAR(d(c.j, c.i), c.sd, 1e-12) << c.method << " " << c.i << "," << c.j;
        EXPECT_EQ(d(c.i, c.i), 0);
    }
}

TEST(RflpDistances, Failures) {
    settings set;
    {  // no usable site: the first pair fails
        test_support::LogCapture log;
        RflpSample s(kHaplotypes);
        s.pop.num_usable_loci = 0;
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
        EXPECT_TRUE(log.reported("ERROR", 136));
    }
    {  // a weight that is not a number is refused
        test_support::LogCapture log;
        RflpSample s(kHaplotypes);
        s.pop.indel_weight = NAN;
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
        EXPECT_TRUE(log.reported("ERROR", 136));
        EXPECT_EQ(s.pop.dist_mat, nullptr);
    }
    {
        test_support::LogCapture log;
        RflpSample s({});
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0);
        EXPECT_TRUE(log.reported("ERROR", 108));
    }
}

TEST(RflpDistances, Printout) {
    RflpSample s({"0101", "1101", "0100"});
    s.pop.num_usable_loci = 4;
    s.pop.dist_method = 1;
    test_support::ScratchDir dir("rflp");
    const std::string path = dir.file("m.txt");
    {
        std::fstream out(path, std::ios::out);
        settings set;
        ASSERT_EQ(s.pop.compute_distance_matrix(&out, &set, 0), 1);
    }
    // p = 1/4 for (1,0) and (2,0), 2/4 for (2,1); s.d. sqrt(p(1-p)/4):
    // sqrt(3/64) = 0.2165, sqrt(1/16) = 0.25.
    EXPECT_EQ(test_support::read_file(path),
              "\nInter-haplotypic distance matrix:\n\n"
              "          0.2165  0.2165\n"
              "  0.2500          0.2500\n"
              "  0.2500  0.5000        \n");
}

}  // namespace
