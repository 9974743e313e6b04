#include "core/locus_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// One table in the making: keys row by row, -1 for a missing allele.
AlleleTable make(AlleleTable::Kind kind, int loci, const std::vector<std::int64_t>& keys) {
    std::vector<char> known;
    for (std::int64_t k : keys) known.push_back(k >= 0);
    return AlleleTable(kind, static_cast<int>(keys.size()) / loci, loci, keys, known);
}

// The plain form: the term of one locus for two keys (-1 missing).
std::int64_t term(AlleleTable::Kind kind, std::int64_t a, std::int64_t b) {
    if (a < 0 || b < 0) return 0;
    if (kind == AlleleTable::kDifferentAlleles) return a != b;
    return (a - b) * (a - b);
}

// The plain form over copies: every pair, locus by locus, from the keys.
double pair_sum(AlleleTable::Kind kind, int loci, const std::vector<std::int64_t>& keys,
                const std::vector<int>& x, const std::vector<int>& y, bool within) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = within ? i + 1 : 0; j < y.size(); ++j)
            for (int l = 0; l < loci; ++l)
                sum += term(kind, keys[static_cast<std::size_t>(x[i] * loci + l)],
                            keys[static_cast<std::size_t>(y[j] * loci + l)]);
    return static_cast<double>(sum);
}

}  // namespace

// One locus, copies 0..3 = A, A, B, missing (A = 10, B = 12 as sizes) and a
// copy 4 = 15. Different alleles within {0..3}: A-B twice = 2, also
// (m^2 - sum n^2) / 2 = (9 - 5) / 2. Squared sizes within {10, 12, 15}:
// 4 + 25 + 9 = 38 = 3 * 469 - 37^2; between {10, 12} and {15, ?}:
// 25 + 9 = 34.
TEST(AlleleTally, SumsOfAHandCountedLocus) {
    const std::vector<std::int64_t> keys = {10, 10, 12, -1, 15};
    const AlleleTable different = make(AlleleTable::kDifferentAlleles, 1, keys);
    AlleleTally t;
    t.reset(&different);
    for (int r : {0, 1, 2, 3}) t.add(r, 1);
    EXPECT_EQ(t.within(), 2.0);

    const AlleleTable sizes = make(AlleleTable::kSquaredSizes, 1, keys);
    AlleleTally a, b;
    a.reset(&sizes);
    a.add(0, 1);
    a.add(2, 1);
    a.add(4, 1);
    EXPECT_EQ(a.within(), 38.0);
    a.add(4, -1);
    b.reset(&sizes);
    b.add(4, 1);
    b.add(3, 1);
    EXPECT_EQ(a.between(b), 34.0);
    EXPECT_EQ(b.between(a), 34.0);
    EXPECT_EQ(sizes.distance(0, 4), 25.0);
    EXPECT_EQ(sizes.distance(3, 4), 0.0);  // missing adds nothing
    EXPECT_EQ(different.distance(1, 2), 1.0);
}

// Random tables with missing alleles, copies weighted, against every pair
// of copies summed locus by locus; counts taken away again give the sums of
// what is left.
TEST(AlleleTally, EqualsTheSumOverPairsOfCopies) {
    std::mt19937 rng(7);
    for (AlleleTable::Kind kind : {AlleleTable::kDifferentAlleles, AlleleTable::kSquaredSizes}) {
        for (int round = 0; round < 20; ++round) {
            const int rows = 1 + static_cast<int>(rng() % 12),
                      loci = 1 + static_cast<int>(rng() % 4);
            std::vector<std::int64_t> keys;
            for (int i = 0; i < rows * loci; ++i)
                keys.push_back(rng() % 5 == 0 ? -1 : 100 + 2 * static_cast<int>(rng() % 6));
            const AlleleTable table = make(kind, loci, keys);
            ASSERT_EQ(table.rows(), rows);
            // Copies of two sets, as rows, and the same as weights per row.
            std::vector<int> x, y;
            AlleleTally tx, ty;
            tx.reset(&table);
            ty.reset(&table);
            for (int r = 0; r < rows; ++r) {
                const int nx = static_cast<int>(rng() % 4), ny = static_cast<int>(rng() % 3);
                x.insert(x.end(), nx, r);
                y.insert(y.end(), ny, r);
                tx.add(r, nx);
                ty.add(r, ny);
            }
            EXPECT_EQ(tx.within(), pair_sum(kind, loci, keys, x, x, true)) << round;
            EXPECT_EQ(tx.between(ty), pair_sum(kind, loci, keys, x, y, false)) << round;
            // The copies of the first row leave the first set.
            const int gone = static_cast<int>(std::count(x.begin(), x.end(), 0));
            tx.add(0, -gone);
            x.erase(std::remove(x.begin(), x.end(), 0), x.end());
            EXPECT_EQ(tx.within(), pair_sum(kind, loci, keys, x, x, true)) << round;
            EXPECT_EQ(ty.between(tx), pair_sum(kind, loci, keys, y, x, false)) << round;
            for (int a = 0; a < rows; ++a)
                for (int b = 0; b < rows; ++b)
                    EXPECT_EQ(table.distance(a, b), pair_sum(kind, loci, keys, {a}, {b}, false));
        }
    }
}

// Sums are taken modulo 2^64 on the way: 2^20 copies of size 2^15 and one
// of size 0 give 2^20 * (2^15)^2 = 2^50 within, although
// m * sum x^2 = (2^20 + 1) * 2^50 passes 2^64.
TEST(AlleleTally, LargeTermsCancelExactly) {
    const AlleleTable table = make(AlleleTable::kSquaredSizes, 1, {0, 32768});
    AlleleTally t;
    t.reset(&table);
    t.add(0, 1);
    t.add(1, std::int64_t(1) << 20);
    EXPECT_EQ(t.within(), 1125899906842624.0);  // 2^50
}

TEST(AlleleTally, DegenerateSetsSumToZero) {
    const AlleleTable table = make(AlleleTable::kSquaredSizes, 2, {1, -1, 5, -1});
    AlleleTally empty, one, missing;
    empty.reset(&table);
    one.reset(&table);
    one.add(0, 1);
    EXPECT_EQ(empty.within(), 0.0);
    EXPECT_EQ(one.within(), 0.0);
    EXPECT_EQ(one.between(empty), 0.0);
    // The second locus is missing everywhere: only 4^2 from the first.
    missing.reset(&table);
    missing.add(1, 1);
    EXPECT_EQ(one.between(missing), 16.0);
    const AlleleTable none = make(AlleleTable::kDifferentAlleles, 1, {});
    EXPECT_EQ(none.rows(), 0);
    AlleleTally detached;
    EXPECT_EQ(detached.within(), 0.0);
    // Over no table a copy counts nothing (and reads no table).
    detached.reset(nullptr);
    detached.add(0, 3);
    EXPECT_EQ(detached.within(), 0.0);
    EXPECT_EQ(detached.between(detached), 0.0);
}

// One locus of sizes 0 and 2^20: a pair adds at most 2^40, so c copies stay
// below 2^53 while c^2 / 2 * 2^40 < 2^53, that is c < 128.
TEST(AlleleTable, ExactWhileTheLargestSumStaysBelow2To53) {
    const AlleleTable table = make(AlleleTable::kSquaredSizes, 1, {0, 1048576});
    EXPECT_TRUE(table.exact_up_to(127));
    EXPECT_FALSE(table.exact_up_to(128));
    // Different alleles: one per pair and locus; 2 loci, c^2 < 2^53 exactly
    // at c = 2^26.5, so 94906265 copies pass and 94906266 do not.
    const AlleleTable two = make(AlleleTable::kDifferentAlleles, 2, {1, 1, 2, 2});
    EXPECT_TRUE(two.exact_up_to(94906265));
    EXPECT_FALSE(two.exact_up_to(94906266));
}
