#include "core/recmat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <vector>

#include "../support/test_support.h"
#include "core/errors.h"
#include "core/random.h"

namespace {

// Fills a square matrix symmetrically from its strictly lower triangle,
// given row by row: (1,0), (2,0), (2,1), (3,0), ...
void fill_symmetric(RectMat& m, std::vector<double> const& lower) {
    std::size_t k = 0;
    for (int i = 0; i < m.nrows; ++i) {
        m(i, i) = 100.0;  // never part of any sum
        for (int j = 0; j < i; ++j) m(i, j) = m(j, i) = lower[k++];
    }
}

}  // namespace

TEST(RectMat, ConstructsZeroedAndReportsOutOfRangeWithoutDamage) {
    test_support::LogCapture log;
    RectMat m(2, 3);
    ASSERT_EQ(m.nrows, 2);
    ASSERT_EQ(m.ncols, 3);
    EXPECT_TRUE(m.file_name.is_null());
    EXPECT_EQ(m.perm_index, nullptr);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m(i, j), 0.0);
    m(1, 2) = 6.0;
    EXPECT_EQ(m.values[1][2], 6.0);

    struct Case {
        int i, j;
    } cases[] = {{2, 0}, {0, 3}, {-1, 1}, {1, -1}};
    for (auto const& c : cases) m(c.i, c.j) = 42.0;
    EXPECT_EQ(m.diag_value, 0.0);
    EXPECT_EQ(m.off_diag_value, 1.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m(i, j), i == 1 && j == 2 ? 6.0 : 0.0);
    EXPECT_EQ(log.count(" #[ERROR # "), 4);
    EXPECT_EQ(log.count("from function \"RectMat::operator()\" : array out of bounds"), 4);

    m.conventional = 1;
    EXPECT_EQ(m(5, 5), 0.0);
    EXPECT_EQ(m(0, 2), 1.0);
    EXPECT_EQ(log.count(" #[ERROR # "), 4);

    EXPECT_EQ(m.de_allocate_matrix(), 1);
    EXPECT_EQ(m.values, nullptr);
    EXPECT_EQ(m.nrows, 0);
    EXPECT_EQ(m.ncols, 0);
}

TEST(RectMat, DisplayMatrix) {
    RectMat m(2, 2);
    m(0, 0) = 1;
    m(0, 1) = 2.5;
    m(1, 0) = -3;
    m(1, 1) = 4;
    std::ostringstream os;
    EXPECT_EQ(m.display_matrix(os), 1);
    EXPECT_EQ(os.str(), "   1 2.5 \n   -3 4 \n");

    RectMat empty(0, 0);
    std::ostringstream none;
    EXPECT_EQ(empty.display_matrix(none), 1);
    EXPECT_EQ(none.str(), "Matrix contains no data\n");
}

// Mantel sums on a 3 x 3 pair, by hand: A's lower triangle is 1, 2, 3 and
// B's 4, 5, 6. mean(A) = 2, ss(A) = 1 + 0 + 1 = 2; mean(B) = 5, ss(B) = 2;
// Z = 1*4 + 2*5 + 3*6 = 32; the centred cross-product is
// (-1)(-1) + 0*0 + 1*1 = 2 = 32 - 3 * 2 * 5.
TEST(RectMat, MantelSumsOnAHandComputedPair) {
    RectMat a(3, 3), b(3, 3);
    fill_symmetric(a, {1, 2, 3});
    fill_symmetric(b, {4, 5, 6});
    EXPECT_DOUBLE_EQ(a.compute_SSX(), 2.0);
    EXPECT_DOUBLE_EQ(a.mean, 2.0);
    EXPECT_DOUBLE_EQ(a.ss, 2.0);
    EXPECT_DOUBLE_EQ(b.compute_SSX(), 2.0);
    EXPECT_DOUBLE_EQ(b.mean, 5.0);

    ASSERT_EQ(a.create_index(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.perm_index[i], i);
    EXPECT_DOUBLE_EQ(a.computeZ(b), 32.0);
    EXPECT_DOUBLE_EQ(a.z, 32.0);
    EXPECT_DOUBLE_EQ(a.sum_of_products(b), 2.0);

    // Permuted by (2, 0, 1): A(0,2) B(1,0) + A(1,2) B(2,0) + A(1,0) B(2,1)
    // = 2*4 + 3*5 + 1*6 = 29.
    a.perm_index[0] = 2;
    a.perm_index[1] = 0;
    a.perm_index[2] = 1;
    EXPECT_DOUBLE_EQ(a.computeZ(b), 29.0);

    // A Z of 0 is a value like any other: with B's lower triangle 3, 0, -1,
    // Z = 3 + 0 - 3 = 0, mean(B) = 2/3, and the centred cross-product is
    // (-1)(7/3) + 0 + (1)(-5/3) = -4 = 0 - 3 * 2 * 2/3.
    RectMat c(3, 3);
    fill_symmetric(c, {3, 0, -1});
    c.compute_SSX();
    a.create_index();
    EXPECT_DOUBLE_EQ(a.sum_of_products(c), -4.0);
    EXPECT_EQ(a.z, 0.0);
}

// The shuffled index is a permutation, and Z under it equals the plain sum
// of products with A's rows and columns actually moved.
TEST(RectMat, PermutedIndexMatchesExplicitlyPermutedMatrix) {
    const int n = 7;
    RectMat a(n, n), b(n, n);
    std::vector<double> la, lb;
    for (int k = 0; k < n * (n - 1) / 2; ++k) {
        la.push_back((k * 7 % 11) + 0.5);
        lb.push_back((k * 5 % 13) - 3.0);
    }
    fill_symmetric(a, la);
    fill_symmetric(b, lb);
    ASSERT_EQ(a.permute_index(), 0);  // no index yet: nothing shuffled

    int seed = -12345;
    ran3(&seed);
    ASSERT_EQ(a.create_index(), 1);
    bool moved = false;
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(a.permute_index(), 1);
        std::vector<int> idx(a.perm_index, a.perm_index + n);
        std::vector<int> sorted = idx;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);
        for (int i = 0; i < n; ++i) moved = moved || idx[i] != i;

        double expected = 0.0;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j) expected += a.values[idx[i]][idx[j]] * b.values[i][j];
        EXPECT_DOUBLE_EQ(a.computeZ(b), expected);
    }
    EXPECT_TRUE(moved);
}

TEST(RectMat, ShapeChecksWriteTheirMessageAndReturnZero) {
    test_support::LogCapture log;
    RectMat wide(2, 3);
    wide.mean = 7.0;
    wide.ss = 8.0;
    EXPECT_EQ(wide.compute_SSX(), 0.0);
    EXPECT_EQ(wide.mean, 7.0);
    EXPECT_EQ(wide.ss, 8.0);
    EXPECT_EQ(log.count("RectMat::compute_SSX() : unable to proceed on non-square matrix\n"), 1);

    RectMat a(4, 4), b(5, 5);
    a.z = 3.0;
    EXPECT_EQ(a.computeZ(b), 0.0);
    EXPECT_EQ(log.count("RectMat::Z(const RectMat& M) : index matrix not available, Z value cannot "
                        "be computed\n"),
              1);
    EXPECT_EQ(wide.computeZ(b), 0.0);
    EXPECT_EQ(log.count("RectMat::Z(const RectMat& M) : unable to proceed on non-square matrix\n"),
              1);
    a.create_index();
    EXPECT_EQ(a.sum_of_products(b), 0.0);
    EXPECT_EQ(log.count("RectMat::sum_of_products(const RectMat& M) : unable to compute "
                        "correlation between matrices of different size\n"),
              1);
    EXPECT_EQ(wide.sum_of_products(b), 0.0);
    EXPECT_EQ(log.count("RectMat::sum_of_products(const RectMat& M) : unable to proceed on "
                        "non-square matrix\n"),
              1);
    EXPECT_EQ(a.z, 3.0);
    EXPECT_EQ(log.count(" #["), 0);  // none of these goes through the reporter

    // Z against a smaller matrix would read outside it: refused and reported.
    RectMat small(2, 2);
    EXPECT_EQ(a.computeZ(small), 0.0);
    EXPECT_EQ(a.z, 3.0);
    EXPECT_EQ(
        log.count("\"RectMat::computeZ()\" : attempt to operate on two matrices of different size"),
        1);
    RectMat narrow(4, 2);  // as many rows, too few columns
    EXPECT_EQ(a.sum_of_products(narrow), 0.0);
    EXPECT_EQ(
        log.count("\"RectMat::computeZ()\" : attempt to operate on two matrices of different size"),
        2);

    // No index: the centred sum is not built on the stale Z.
    RectMat c(4, 4), d(4, 4);
    c.z = 50.0;
    EXPECT_EQ(c.sum_of_products(d), 0.0);
    EXPECT_EQ(log.count("index matrix not available"), 2);

    // Fewer than two rows: no pairs to average, no division by zero.
    RectMat one(1, 1);
    EXPECT_EQ(one.compute_SSX(), 0.0);
    EXPECT_EQ(one.mean, 0.0);
}

TEST(RectMat, RefusesASizeThatCannotFit) {
    int was_open = E.logOpen;
    E.logOpen = 0;
    {
        RectMat quiet(INT_MAX, INT_MAX);
        EXPECT_EQ(quiet.values, nullptr);
        EXPECT_EQ(quiet.nrows, 0);
        EXPECT_EQ(quiet.ncols, 0);
    }
    E.logOpen = was_open;
    test_support::LogCapture log;
    EXPECT_THROW({ RectMat m(INT_MAX, INT_MAX); }, ExceptionType);
    EXPECT_EQ(log.count(" #[MEMORY # "), 1);
    EXPECT_EQ(log.count("\"RectMat::allocate_matrix()\" : not enough memory"), 1);

    RectMat negative(-2, 3);
    EXPECT_EQ(negative.nrows, 0);
    EXPECT_EQ(negative.values, nullptr);
}
