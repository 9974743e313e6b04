#include "core/trimat.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "../support/test_support.h"
#include "core/errors.h"

TEST(TriMat, StoresOneElementPerSymmetricPair) {
    TriMat m(3);
    ASSERT_EQ(m.dim, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_EQ(m.rows[i][j], 0.0);
    m(2, 0) = 5.0;
    m(0, 1) = 7.0;  // written through the upper triangle
    EXPECT_EQ(m(0, 2), 5.0);
    EXPECT_EQ(m.rows[2][0], 5.0);
    EXPECT_EQ(m.rows[1][0], 7.0);
    EXPECT_EQ(m(1, 0), 7.0);

    m.initialize();
    EXPECT_EQ(m(2, 0), 0.0);
    EXPECT_EQ(m(0, 1), 0.0);
}

TEST(TriMat, ConventionalFormIgnoresStorageAndBounds) {
    test_support::LogCapture log;
    TriMat m(2);
    m(1, 0) = 9.0;
    m.conventional = 1;
    struct Case {
        int i, j;
        double expected;
    } cases[] = {{0, 0, 0.0}, {1, 1, 0.0}, {1, 0, 1.0}, {0, 1, 1.0}, {7, 7, 0.0}, {-3, 5, 1.0}};
    for (auto const& c : cases) EXPECT_EQ(m(c.i, c.j), c.expected) << c.i << "," << c.j;
    EXPECT_EQ(log.count("array out of bounds"), 0);

    m.diag_value = 2.5;
    m.off_diag_value = -1.0;
    EXPECT_EQ(m(4, 4), 2.5);
    EXPECT_EQ(m(4, 3), -1.0);
}

// An out-of-range access is a logged warning; whatever is written through
// the answer must not reach the diagonal value or a stored element.
TEST(TriMat, OutOfRangeAccessWarnsAndCorruptsNothing) {
    test_support::LogCapture log;
    TriMat m(3);
    m.diag_value = 0.25;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) m(i, j) = 10 * i + j;

    struct Case {
        int i, j;
    } cases[] = {{3, 0}, {0, 3}, {-1, 0}, {0, -1}, {3, 3}, {INT_MAX, 1}};
    for (auto const& c : cases) {
        EXPECT_EQ(m(c.i, c.j), 0.25) << c.i << "," << c.j;  // reads see diag_value
        m(c.i, c.j) = 99.0;
    }
    EXPECT_EQ(m.diag_value, 0.25);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_EQ(m(i, j), 10 * i + j);

    int reports = 2 * static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    EXPECT_EQ(log.count(" #[WARNING # "), reports);
    EXPECT_EQ(log.count("from function \"TriMat::operator()\" : array out of bounds\n"), reports);

    TriMat empty(0);
    EXPECT_EQ(empty.rows, nullptr);
    empty(0, 0) = 3.0;
    EXPECT_EQ(empty.diag_value, 0.0);
    EXPECT_EQ(log.count("array out of bounds"), reports + 1);
}

TEST(TriMat, PrintDataWritesFixedColumnsWithoutFinalNewline) {
    TriMat m(2);
    m(0, 0) = 1.0;
    m(1, 0) = 2.0;
    m(1, 1) = 3.0;
    m.conventional = 1;  // the stored triangle is printed all the same
    std::ostringstream os;
    m.print_data(os);
    EXPECT_EQ(os.str(), "   1.00000\n   2.00000   3.00000");
    os.str("");
    os << 0.5;  // the format stays set on the stream
    EXPECT_EQ(os.str(), "0.50000");

    std::ostringstream none;
    TriMat empty(0);
    empty.print_data(none);
    EXPECT_EQ(none.str(), "");
}

TEST(TriMat, CreateAndDestroyKeepTheConventionalValues) {
    TriMat m(2);
    m(1, 0) = 4.0;
    m.diag_value = 3.0;
    m.off_diag_value = 8.0;
    m.conventional = 1;
    m.destroy();
    EXPECT_EQ(m.dim, 0);
    EXPECT_EQ(m.rows, nullptr);
    EXPECT_EQ(m.diag_value, 3.0);
    EXPECT_EQ(m.off_diag_value, 8.0);
    EXPECT_EQ(m.conventional, 1);

    m.create(4);
    m.conventional = 0;
    ASSERT_EQ(m.dim, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_EQ(m(i, j), 0.0);
    m(3, 2) = 1.5;
    m.create(m.dim);  // its own dimension, by reference
    EXPECT_EQ(m.dim, 4);
    EXPECT_EQ(m(3, 2), 0.0);

    m.dim = 2;  // allocate_matrix frees what is held before sizing anew
    m.allocate_matrix();
    EXPECT_EQ(m.dim, 2);
    EXPECT_EQ(m(1, 1), 0.0);

    TriMat negative(-4);
    EXPECT_EQ(negative.dim, 0);
    EXPECT_EQ(negative.rows, nullptr);
}

// Two matrices trade their storage and form: a filled one and a
// conventional empty one.
TEST(TriMat, SwapTradesStorageAndForm) {
    TriMat filled(2), form(0);
    filled(1, 0) = 6.0;
    double** const storage = filled.rows;
    form.conventional = 1;
    form.diag_value = 2.0;
    form.off_diag_value = 0.5;

    filled.swap(form);
    EXPECT_EQ(filled.dim, 0);
    EXPECT_EQ(filled.rows, nullptr);
    EXPECT_EQ(filled.conventional, 1);
    EXPECT_EQ(filled(0, 1), 0.5);
    EXPECT_EQ(form.dim, 2);
    EXPECT_EQ(form.rows, storage);  // no element copied
    EXPECT_EQ(form.conventional, 0);
    EXPECT_EQ(form(0, 1), 6.0);
    EXPECT_EQ(form.off_diag_value, 1.0);  // the default of a new matrix
}

// A dimension whose triangle cannot be addressed is refused before any
// allocation, with the MEMORY report (which raises while a log is open).
TEST(TriMat, RefusesADimensionThatCannotFit) {
    int was_open = E.logOpen;
    E.logOpen = 0;  // no log open: the report is ignored and raises nothing
    {
        TriMat quiet(INT_MAX);
        EXPECT_EQ(quiet.dim, 0);
        EXPECT_EQ(quiet.rows, nullptr);
    }
    E.logOpen = was_open;
    test_support::LogCapture log;
    EXPECT_THROW({ TriMat m(INT_MAX); }, ExceptionType);
    EXPECT_EQ(log.count("] from function \"TriMat::TriMat(const int& dim\" : not enough memory"),
              1);

    TriMat m(2);
    m(1, 0) = 1.0;
    EXPECT_THROW(m.create(INT_MAX), ExceptionType);
    EXPECT_EQ(m.dim, 0);
    EXPECT_EQ(m.rows, nullptr);
    EXPECT_EQ(log.count("\"TriMat::allocate_matrix()\" : not enough memory"), 1);
    EXPECT_EQ(log.count(" #[MEMORY # "), 2);
}
