// Distance matrices of microsatellite and standard samples.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "datatypes/popmic.h"
#include "datatypes/popsta.h"
#include "model/alldb.h"
#include "../support/test_support.h"

namespace {

// Haplotypes of blank-separated alleles linked to one allele database.
template <class Pop>
struct AllelicSample {
    TAlleleDB db;
    std::vector<std::unique_ptr<HaploDef>> defs;
    Pop pop;
    AllelicSample(TDataType type, const std::vector<std::string>& texts) {
        saved_type = ProfileSettings::DataType;
        saved_sep = ProfileSettings::LocusSeparator;
        ProfileSettings::DataType = type;
        ProfileSettings::LocusSeparator = ' ';
        pop.profile.MissingData = '?';
        for (const std::string& t : texts) {
            defs.emplace_back(new HaploDef());
            defs.back()->definition = t.c_str();
            defs.back()->build_haplovect(&db, ' ', 0, 1);
            pop.haplotypeEntries.Add(new PHaploDef(defs.back().get(), 1));
        }
    }
    ~AllelicSample() {
        ProfileSettings::DataType = saved_type;
        ProfileSettings::LocusSeparator = saved_sep;
    }
    TDataType saved_type;
    char saved_sep;
};

TEST(StandardDistances, LociWithDifferentAlleles) {
    // h0 a b c d
    // h1 x y z ?   3 loci differ, the fourth is missing
    // h2 a b c     a shorter haplotype: its fourth locus counts as missing
    AllelicSample<PopulStandard> s(STANDARD, {"a b c d", "x y z ?", "a b c"});
    ASSERT_EQ(s.defs[0]->num_loci(), 4);
    settings set;
    ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 1), 1);
    const RectMat& d = *s.pop.dist_mat;
    EXPECT_EQ(d(1, 0), 3);
    EXPECT_EQ(d(2, 0), 0);
    EXPECT_EQ(d(2, 1), 3);
    EXPECT_EQ(d(0, 1), 0);  // nothing above the diagonal
    EXPECT_EQ(s.pop.max_pairwise_diff, 3);
    // The second locus unusable.
    s.pop.usable_locus = new int[4]{1, 0, 1, 1};
    ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 1);
    EXPECT_EQ((*s.pop.dist_mat)(1, 0), 2);
}

TEST(MicrosatDistances, SizesAndLoci) {
    // h0 12 20
    // h1 15 ?    locus 1: (15 - 12)^2 = 9; locus 2 missing
    // h2 12 23   against h0: 9 at locus 2; against h1: 9 at locus 1
    // h3 18 20   against h0: 36; against h1: 9; against h2: 36 + 9
    struct Case {
        int flag;
        double d10, d20, d21, d30, d31, d32;
    } cases[] = {
        {1, 9, 9, 9, 36, 9, 45},
        {0, 1, 1, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        AllelicSample<PopulMicrosat> s(MICROSAT, {"12 20", "15 ?", "12 23", "18 20"});
        s.pop.size_dist_flag = c.flag;
        settings set;
        ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 1), 1);
        const RectMat& d = *s.pop.dist_mat;
        EXPECT_EQ(d(1, 0), c.d10) << c.flag;
        EXPECT_EQ(d(2, 0), c.d20) << c.flag;
        EXPECT_EQ(d(2, 1), c.d21) << c.flag;
        EXPECT_EQ(d(3, 0), c.d30) << c.flag;
        EXPECT_EQ(d(3, 1), c.d31) << c.flag;
        EXPECT_EQ(d(3, 2), c.d32) << c.flag;
        EXPECT_EQ(d(0, 3), 0) << c.flag;
        EXPECT_EQ(s.pop.max_pairwise_diff, static_cast<int>(c.d32)) << c.flag;
    }
}

TEST(MicrosatDistances, SizeThatIsNotAFiniteNumber) {
    for (const char* bad : {"1e999", "inf", "nan"}) {
        test_support::LogCapture log;
        AllelicSample<PopulMicrosat> s(MICROSAT, {"12 20", std::string("15 ") + bad});
        s.pop.size_dist_flag = 1;
        settings set;
        EXPECT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 0) << bad;
        EXPECT_TRUE(log.reported("ERROR", 121)) << bad;
    }
    test_support::LogCapture log;
    AllelicSample<PopulMicrosat> none(MICROSAT, {});
    settings set;
    EXPECT_EQ(none.pop.compute_distance_matrix(nullptr, &set, 0), 0);
    EXPECT_TRUE(log.reported("ERROR", 108));
}

// The table that stands for the matrix gives every distance of the matrix
// (the plain form), with missing alleles, a shorter haplotype, an unusable
// locus, both microsatellite distances and standard data; it writes the
// matrix's two log lines and leaves no matrix.
template <class Pop>
void expect_table_gives_the_matrix(AllelicSample<Pop>& s, const char* what) {
    settings set;
    ASSERT_EQ(s.pop.compute_distance_matrix(nullptr, &set, 0), 1) << what;
    const RectMat& d = *s.pop.dist_mat;
    const int n = s.pop.haplotypeEntries.count;
    std::vector<double> plain;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) plain.push_back(d(i, j));
    test_support::LogCapture log;
    const std::shared_ptr<const AlleleTable> table = s.pop.allele_table(&set);
    ASSERT_TRUE(table) << what;
    EXPECT_EQ(s.pop.dist_mat, nullptr) << what;
    EXPECT_EQ(log.count("\t\tBeginning distance computations ...\n"), 1) << what;
    EXPECT_EQ(log.count("\t\tdone ! ("), 1) << what;
    ASSERT_EQ(table->rows(), n) << what;
    std::size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) EXPECT_EQ(table->distance(i, j), plain[k++]) << what;
}

TEST(AlleleTables, GiveTheDistancesOfTheMatrix) {
    const std::vector<std::string> sizes = {"12 20 7", "15 ? 7", "12 23 9", "18 20", "-3 20 7"};
    for (int flag : {1, 0}) {
        AllelicSample<PopulMicrosat> s(MICROSAT, sizes);
        s.pop.size_dist_flag = flag;
        expect_table_gives_the_matrix(s, flag ? "squared sizes" : "different sizes");
        s.pop.usable_locus = new int[3]{1, 0, 1};
        expect_table_gives_the_matrix(s, flag ? "squared, locus 2 unusable" : "locus 2 unusable");
        const auto table = s.pop.allele_table(nullptr);
        EXPECT_EQ(table->loci(), 2);
        EXPECT_EQ(table->kind(),
                  flag ? AlleleTable::kSquaredSizes : AlleleTable::kDifferentAlleles);
    }
    AllelicSample<PopulStandard> st(STANDARD, {"a b c d", "x y z ?", "a b c", "x b ? d"});
    expect_table_gives_the_matrix(st, "standard");
    st.pop.usable_locus = new int[4]{1, 0, 1, 1};
    expect_table_gives_the_matrix(st, "standard, locus 2 unusable");
}

// Sizes the table cannot hold exactly keep the matrix, which reports those
// that are no finite number; so does an empty list (the matrix reports it)
// and sums that could pass 2^53: one locus of sizes 0 and 2^24 allows
// c^2 / 2 * 2^48 < 2^53, fewer than 8 copies.
TEST(AlleleTables, SizesTheTableCannotHoldKeepTheMatrix) {
    settings set;
    for (const char* bad : {"12.5", "1e999", "nan", "16777217"}) {
        AllelicSample<PopulMicrosat> s(MICROSAT, {"12 20", std::string("15 ") + bad});
        test_support::LogCapture log;
        EXPECT_FALSE(s.pop.allele_table(&set)) << bad;
        EXPECT_EQ(log.text(), "") << bad;  // nothing done: the matrix does it all
    }
    AllelicSample<PopulMicrosat> large(MICROSAT, {"0", "16777216"});
    EXPECT_TRUE(large.pop.allele_table(&set));
    large.pop.haplotypeEntries.data[1]->count = 7;  // 8 copies
    EXPECT_FALSE(large.pop.allele_table(&set));
    AllelicSample<PopulMicrosat> none(MICROSAT, {});
    EXPECT_FALSE(none.pop.allele_table(&set));
    AllelicSample<PopulStandard> empty(STANDARD, {});
    EXPECT_FALSE(empty.pop.allele_table(&set));
    AllelicSample<PopulMicrosat> cancelled(MICROSAT, {"12", "14"});
    set.CancelRun = 1;
    EXPECT_FALSE(cancelled.pop.allele_table(&set));
}

}  // namespace
