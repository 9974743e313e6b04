// The short way of writing fixed-notation cells against the stream's own
// formatting, which stays the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

#include "core/fixedfmt.h"

namespace {

std::string by_stream(int width, double v, int decimals) {
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::showpoint);
    os << std::setw(width) << std::setprecision(decimals) << v;
    return os.str();
}

// The precision is left unset because write_fixed_cell takes the decimals as an argument. When
// used comes back false the cell was refused, so the text alone does not tell the whole result.
std::string short_way(int width, double v, int decimals, bool& used) {
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::showpoint);
    used = write_fixed_cell(os, width, v, decimals);
    return os.str();
}

}  // namespace

TEST(FixedCell, SameTextAsTheStream) {
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Values where rounding or the sign can go wrong: 0.125 is an exact tie at 2 decimals, -1e-9
    // rounds to zero but keeps its minus sign, 9.99999 at 4 decimals carries into a new digit and
    // gives 10.0000, and the 3.4e38 pair needs 39 digits before the point.
    const double special[] = {0.0,
                              -0.0,
                              0.5,
                              0.125,
                              1.0 / 3,
                              2.0 / 3,
                              1e-9,
                              -1e-9,
                              0.000005,
                              0.0000049999,
                              123456789.987654321,
                              3.4028234663852886e38,
                              -3.4028234663852886e38,
                              9.99999,
                              99999.999995,
                              1e15};
    for (int decimals = 1; decimals <= 8; ++decimals)
        for (int width : {0, 6, 12, 20}) {
            for (double v : special) {
                bool used = false;
                EXPECT_EQ(short_way(width, v, decimals, used), by_stream(width, v, decimals)) << v;
                EXPECT_TRUE(used);
            }
            for (int i = 0; i < 2000; ++i) {
                // The exponent runs from -4 to 7. The remainder is unsigned, so it is cast to int
                // before 4 is taken off; otherwise a remainder of 0 would wrap to a huge power.
                const double v = unit(gen) * std::pow(10.0, static_cast<int>(gen() % 12) - 4);
                bool used = false;
                ASSERT_EQ(short_way(width, v, decimals, used), by_stream(width, v, decimals)) << v;
            }
        }
}

TEST(FixedCell, LeavesOtherFormatsToTheStream) {
    const double inf = std::numeric_limits<double>::infinity();
    std::ostringstream os;
    os.setf(std::ios::fixed, std::ios::floatfield);
    EXPECT_FALSE(write_fixed_cell(os, 8, std::nan(""), 3));
    EXPECT_FALSE(write_fixed_cell(os, 8, inf, 3));
    EXPECT_FALSE(write_fixed_cell(os, 8, 1.5, 0));
    os.setf(std::ios::left, std::ios::adjustfield);
    EXPECT_FALSE(write_fixed_cell(os, 8, 1.5, 3));
    std::ostringstream sci;
    sci.setf(std::ios::scientific, std::ios::floatfield);
    EXPECT_FALSE(write_fixed_cell(sci, 8, 1.5, 3));
    // A refusal must leave no text behind, or the stream's own writing of the same cell would
    // follow a partial one.
    EXPECT_EQ(os.str() + sci.str(), "");
    // The precision stays as the stream's own writing leaves it.
    std::ostringstream p;
    p.setf(std::ios::fixed, std::ios::floatfield);
    ASSERT_TRUE(write_fixed_cell(p, 0, 2.0, 4));
    // This takes 4 decimals from the cell before it, not the default 6, because setprecision lasts
    // while setw ends with one output.
    p << 1.0;
    EXPECT_EQ(p.str(), "2.00001.0000");
}

TEST(FixedCell, WholeNumbersAsTheStreamWritesThem) {
    // The two largest magnitudes lie near the ends of the long long range, about 9.22e18 either
    // way, where every digit must survive.
    for (long long v : {0LL, 7LL, -7LL, 123456789LL, -9000000000000000000LL, 9000000000000000000LL})
        for (int width : {0, 3, 12}) {
            std::ostringstream a, b;
            a.setf(std::ios::fixed, std::ios::floatfield);
            b.setf(std::ios::fixed, std::ios::floatfield);
            ASSERT_TRUE(write_int_cell(a, width, v));
            b << std::setw(width) << v;
            EXPECT_EQ(a.str(), b.str());
        }
    // The stream would write 255 as ff here, so the decimal writer has to refuse.
    std::ostringstream hex;
    hex << std::hex;
    EXPECT_FALSE(write_int_cell(hex, 4, 255));
    EXPECT_EQ(hex.str(), "");
}
