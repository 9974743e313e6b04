#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_support.h"
#include "core/errors.h"
#include "core/core_state.h"

using test_support::read_file;

namespace {

// Knuth's subtractive generator written out again from the published
// description (lags 55 and 24, modulus 10^9, seed constant 161803398), as
// an independent reference for the stream.
class RefSubtractive {
public:
    explicit RefSubtractive(int seed) {
        const long long m = 1000000000, mseed = 161803398;
        long long j = (mseed - std::llabs(static_cast<long long>(seed))) % m;
        t_[55] = j;
        long long k = 1;
        for (int i = 1; i < 55; ++i) {
            const int pos = (21 * i) % 55;
            t_[pos] = k;
            k = mod(j - k);
            j = t_[pos];
        }
        for (int round = 0; round < 4; ++round)
            for (int i = 1; i <= 55; ++i) t_[i] = mod(t_[i] - t_[1 + (i + 30) % 55]);
        a_ = 0;
        b_ = 31;
    }
    double next() {
        a_ = a_ % 55 + 1;
        b_ = b_ % 55 + 1;
        t_[a_] = mod(t_[a_] - t_[b_]);
        return static_cast<double>(t_[a_]) / 1e9;
    }

private:
    static long long mod(long long x) { return ((x % 1000000000) + 1000000000) % 1000000000; }
    long long t_[56] = {};
    int a_ = 0, b_ = 0;
};

double next_uniform() {
    int one = 1;
    return ran3(&one);
}

void restart(int seed) {
    int s = seed;
    ran3(&s);
}

// Runs a test inside its own temporary directory with a log file open.
class Ran3Seeding : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.enter()); }
    bool file_exists(const char* name) { return std::ifstream(dir_ + "/" + name).good(); }

    test_support::ScratchDir scratch_{"random_test"};
    const std::string dir_ = scratch_.path();
    const std::string log_ = dir_ + "/log.txt";
    test_support::LogCapture capture_{log_};
};

struct Moments {
    double mean, var;
};

template <class Draw>
Moments sample_moments(int n, Draw draw) {
    double s = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        const double x = draw();
        s += x;
        s2 += x * x;
    }
    const double mean = s / n;
    return {mean, (s2 - n * mean * mean) / (n - 1)};
}

// Mean within 5 standard errors and variance within 5 % of theory.
void expect_moments(const Moments& m, double mean, double var, int n, const std::string& what) {
    EXPECT_NEAR(m.mean, mean, 5.0 * std::sqrt(var / n)) << what;
    EXPECT_NEAR(m.var, var, 0.05 * var) << what;
}

}  // namespace

TEST(Ran3, MatchesIndependentSubtractiveGenerator) {
    for (int seed : {-1, -12345, -161803398, -987654321 / 10}) {
        RefSubtractive ref(seed);
        int s = seed;
        EXPECT_DOUBLE_EQ(ran3(&s), ref.next()) << seed;
        EXPECT_EQ(s, 1) << "the seed argument is set to 1 after a restart";
        for (int i = 1; i < 500; ++i) {
            const double u = ran3(&s);
            ASSERT_DOUBLE_EQ(u, ref.next()) << "seed " << seed << " draw " << i;
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
    }
}

TEST(Ran3, NegativeSeedRepeatsStreamOtherSeedsContinueIt) {
    std::vector<double> first, again;
    restart(-4242);
    for (int i = 0; i < 100; ++i) first.push_back(next_uniform());
    // A zero or positive seed argument continues the running stream.
    int zero = 0, seven = 7;
    const double a = ran3(&zero);
    const double b = ran3(&seven);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(seven, 7);
    restart(-4242);
    for (int i = 0; i < 100; ++i) again.push_back(next_uniform());
    EXPECT_EQ(first, again);
    EXPECT_DOUBLE_EQ(next_uniform(), a);
    EXPECT_DOUBLE_EQ(next_uniform(), b);
}

TEST(Ran3, UnseededStreamStartsAsIfSeededWithFirstArgument) {
    // Fresh process: the table is filled on the first draw from |seed|.
    int five = 5;
    const double u = ran3(&five);
    RefSubtractive ref(5);
    EXPECT_DOUBLE_EQ(u, ref.next());
    EXPECT_DOUBLE_EQ(next_uniform(), ref.next());
}

// The inline draw and the cursor of the Markov chains give the stream's
// own deviates, one after the other, and leave it where ran3 would.
TEST(Ran3, InlineDrawsAndCursorContinueTheSameStream) {
    std::vector<double> plain, mixed;
    int first = -777;
    plain.push_back(ran3(&first));
    for (int i = 1; i < 300; ++i) plain.push_back(next_uniform());

    int seed = -777;  // a negative seed restarts through the inline draw too
    mixed.push_back(ran3_inline(&seed));
    EXPECT_EQ(seed, 1);
    for (int i = 1; i < 100; ++i) mixed.push_back(ran3_inline(&seed));
    {
        Ran3Cursor cursor;
        for (int i = 0; i < 100; ++i) mixed.push_back(cursor.next());
    }
    for (int i = 0; i < 100; ++i) mixed.push_back(next_uniform());
    EXPECT_EQ(plain, mixed);
}

TEST(Ran3, CursorOnAnUnstartedStreamStartsItAsSeedOne) {
    // Fresh process, as ran3 with a seed of 1 would start it.
    RefSubtractive ref(1);  // divides by 10^9 where the stream multiplies by 10^-9
    {
        Ran3Cursor cursor;
        EXPECT_DOUBLE_EQ(cursor.next(), ref.next());
    }
    EXPECT_DOUBLE_EQ(next_uniform(), ref.next());
}

// Values read ahead are the stream's own deviates with the integer parts
// that a draw times n gives, and the stream goes on after exactly the values
// taken, whether they end before the first refill, on it or many refills
// later, and wherever refills are asked for.
TEST(Ran3, LookaheadGivesTheStreamsValuesAndLeavesItAfterThoseTaken) {
    struct Case {
        int n1, n2;
        int taken;
        int refillEvery;  // also refill after this many values (0: never)
    };
    const Case cases[] = {{2, 3, 0, 0},  {3, 4, 1, 0},       {1, 255, 54, 0}, {7, 2, 55, 0},
                          {2, 2, 56, 1}, {255, 16, 600, 37}, {5, 9, 3000, 0}, {128, 3, 5000, 200}};
    for (const Case& c : cases) {
        restart(-4321);
        std::vector<double> ref;
        for (int k = 0; k <= c.taken; ++k) ref.push_back(next_uniform());
        restart(-4321);
        for (int k = 0; k < 7; ++k) next_uniform();  // not at the table's start
        std::vector<double> ref7;
        for (int k = 0; k <= c.taken; ++k) ref7.push_back(next_uniform());
        for (int skip : {0, 7}) {
            restart(-4321);
            for (int k = 0; k < skip; ++k) next_uniform();
            const std::vector<double>& want = skip ? ref7 : ref;
            {
                Ran3Ahead ahead(c.n1, c.n2);
                ASSERT_TRUE(ahead.ok());
                int pos = ahead.pos();
                for (int k = 0; k < c.taken; ++k) {
                    if (ahead.end() - pos < Ran3Ahead::kReach ||
                        (c.refillEvery && k % c.refillEvery == 0))
                        pos = ahead.refill(pos);
                    ASSERT_EQ(ahead.u()[pos], want[k]) << k;
                    ASSERT_EQ(ahead.int1()[pos], static_cast<int>(want[k] * c.n1)) << k;
                    ASSERT_EQ(ahead.int2()[pos], static_cast<int>(want[k] * c.n2)) << k;
                    ++pos;
                }
                ahead.take(pos);
            }
            EXPECT_EQ(next_uniform(), want[c.taken]) << c.n1 << ", " << c.taken << ", " << skip;
        }
    }
}

TEST(Ran3, LookaheadRefusesOddStreamsAndBoundsBeyondAByte) {
    restart(-99);
    const double first = next_uniform();
    for (const auto& bounds : {std::pair<int, int>{0, 2}, {2, 256}}) {
        restart(-99);
        {
            Ran3Ahead ahead(bounds.first, bounds.second);
            EXPECT_FALSE(ahead.ok());
        }
        EXPECT_EQ(next_uniform(), first);  // left as it was
    }
    // |seed| beyond MSEED leaves table entries outside 0 .. 10^9 - 1.
    restart(-2147483647 - 1);
    Ran3Ahead odd(2, 2);
    EXPECT_FALSE(odd.ok());
}

// A run of indices is the stream's deviates times the bound, truncated, in
// order, and the stream goes on after the last of them: runs shorter than
// the lag, ending inside, on and just past a block of the read-ahead, many
// blocks long; bounds found by counting steps and by the product; runs
// started anywhere in the table; and a table of odd entries, whose values
// of 1 or more are logged as ran3 logs them.
TEST(Ran3, IndexRunsAreTheDrawsTimesTheBoundInOrder) {
    test_support::LogCapture log;
    const int counts[] = {1, 54, 55, 56, 100, 959, 960, 961, 5000};
    const int bounds[] = {1, 2, 3, 4, 5, 16, 17, 255, 1000, 0};
    const int most_negative = -2147483647 - 1;  // entries outside 0 .. 10^9 - 1
    for (int seed : {-4321, most_negative}) {
        for (int skip : {0, 7, 54}) {
            for (int count : counts) {
                for (int bound : bounds) {
                    SCOPED_TRACE(testing::Message() << "seed " << seed << " skip " << skip
                                                    << " count " << count << " bound " << bound);
                    restart(seed);
                    for (int k = 0; k < skip; ++k) next_uniform();
                    log.clear();
                    std::vector<int> want;
                    for (int k = 0; k < count; ++k)
                        want.push_back(static_cast<int>(next_uniform() * bound));
                    const std::string logged = log.text();
                    const double after = next_uniform();

                    restart(seed);
                    for (int k = 0; k < skip; ++k) next_uniform();
                    log.clear();
                    std::vector<int> got(static_cast<std::size_t>(count), -1);
                    ran3_indices(got.data(), count, bound);
                    ASSERT_EQ(got, want);
                    EXPECT_EQ(log.text(), logged);
                    EXPECT_EQ(next_uniform(), after);
                }
            }
        }
    }
}

// With the table planted so that the next draws are the values just below,
// at and just above each point where the index steps up (j * 10^9 / bound,
// rounded down), a run gives the indices that the products give.
TEST(Ran3, IndexRunsStepUpWhereTheProductsDo) {
    for (int bound : {2, 3, 4, 5, 7, 8}) {
        SCOPED_TRACE(bound);
        std::vector<int> planted;
        for (int j = 1; j < bound; ++j) {
            const int at = static_cast<int>(j * 1000000000LL / bound);
            for (int v : {at - 1, at, at + 1}) planted.push_back(v);
        }
        ASSERT_LE(planted.size(), 24u);  // one lag: the draws read planted entries only
        const auto plant = [&] {
            restart(-4321);
            ran3_state::inext = 0;  // the next draw reads ma[1] and ma[32], and so on
            ran3_state::inextp = 31;
            for (std::size_t k = 0; k < planted.size(); ++k) {
                ran3_state::ma[k + 1] = planted[k];
                ran3_state::ma[k + 32] = 0;
            }
        };
        plant();
        std::vector<int> want;
        for (int k = 0; k < 100; ++k) want.push_back(static_cast<int>(next_uniform() * bound));
        for (std::size_t k = 0; k < planted.size(); ++k)
            ASSERT_EQ(want[k], static_cast<int>(planted[k] * 1.0e-9 * bound));
        plant();
        std::vector<int> got(100);
        ran3_indices(got.data(), 100, bound);
        EXPECT_EQ(got, want);
    }
}

TEST(Ran3, IndexRunOnAnUnstartedStreamStartsItAsSeedOne) {
    reset_random_stream();
    std::vector<int> want;
    for (int k = 0; k < 300; ++k) want.push_back(static_cast<int>(next_uniform() * 4));
    const double after = next_uniform();
    reset_random_stream();
    std::vector<int> got(300);
    ran3_indices(got.data(), 300, 4);
    EXPECT_EQ(got, want);
    EXPECT_EQ(next_uniform(), after);
}

TEST_F(Ran3Seeding, MostNegativeSeedDoesNotOverflowAndOddValuesAreLogged) {
    // |seed| beyond MSEED gives a negative start: the stream leaves [0, 1),
    // and every value not below 1 is logged and returned all the same.
    int s = -2147483647 - 1;
    std::ostringstream expected;
    int odd = 0;
    for (int i = 0; i < 200; ++i) {
        const double u = ran3(&s);
        EXPECT_EQ(s, 1);
        if (u >= 1.0) {
            ++odd;
            expected << " ** strange ran3:" << u << "\n";
        }
    }
    E.CloseLog_file();
    ASSERT_GT(odd, 0) << "this seed is known to reach values of 1 or more";
    EXPECT_EQ(read_file(log_), expected.str());
}

TEST_F(Ran3Seeding, InitializeWithNegativeSeedRestartsAndLogs) {
    initialize_ran3(-161803398);
    E.CloseLog_file();
    EXPECT_EQ(read_file(log_), "Random generator initialized with seed=-161803398\n");
    EXPECT_FALSE(file_exists("randseed.txt"));
    RefSubtractive ref(-161803398);
    ref.next();  // consumed by the restart
    EXPECT_DOUBLE_EQ(next_uniform(), ref.next());
    EXPECT_DOUBLE_EQ(next_uniform(), ref.next());
}

TEST_F(Ran3Seeding, InitializeWithNonNegativeSeedUsesLoggedClockSeed) {
    {
        std::ofstream old("randseed.txt");
        old << "stale line 1\nstale line 2\n";
    }
    initialize_ran3(1);
    E.CloseLog_file();
    const std::string log = read_file(log_);
    const std::string prefix = "Random number generator initialized with lidum=";
    ASSERT_EQ(log.compare(0, prefix.size(), prefix), 0) << log;
    ASSERT_EQ(log.back(), '\n');
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "exactly one line";
    const int lidum = std::atoi(log.c_str() + prefix.size());
    EXPECT_LE(lidum, 0);
    EXPECT_GT(lidum, -(2000000 - 41));
    EXPECT_EQ(read_file(dir_ + "/randseed.txt"), log) << "randseed.txt holds the same single line";
    if (lidum < 0) {
        RefSubtractive ref(lidum);
        ref.next();
        EXPECT_DOUBLE_EQ(next_uniform(), ref.next());
    }
    const int c = my_rand();
    EXPECT_GE(c, 0);
    EXPECT_LT(c, 2000000 - 41);
}

TEST_F(Ran3Seeding, InitializeWithTooLargeSeedWarnsAndUsesClockSeed) {
    initialize_ran3(-161803399);
    E.CloseLog_file();
    const std::string log = read_file(log_);
    EXPECT_NE(log.find("#[WARNING # "), std::string::npos) << log;
    EXPECT_NE(log.find("] from function \"initialize_ran3(const int seed) \" : given seed is too "
                       "large, initializing ran3 with random seed \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("initialized with"), std::string::npos) << "the clock seed is not logged";
    EXPECT_FALSE(file_exists("randseed.txt"));
}

TEST(Ran3ClockSeed, ComposedFromClockReadingsAndProcessId) {
    // By hand, with d = 41 and m = 2000000 - 41 = 1999959:
    // f = (s mod 1000) * u + 41 * (t - 41), wrapped to 32 bits;
    // c = (|f rem m| + pid * 7919) mod m.
    const struct {
        long long s, u;
        double t;
        int pid, c;
    } cases[] = {
        // 700 * 123456 + 41 * 4959 = 86622519; rem m = 624282;
        // + 4321 * 7919 = 34842281; mod m = 842978.
        {1765703700, 123456, 5000, 4321, 842978},
        // The next process id gives another seed (7919 further on).
        {1765703700, 123456, 5000, 4322, 850897},
        // f = 41 * (0 - 41) = -1681: its magnitude is used.
        {1765703000, 0, 0, 0, 1681},
        // 998999001 + 41 * (10^9 - 41) = 41998997320 wraps to -950675640;
        // 950675640 rem m = 695115.
        {1765703999, 999999, 1e9, 0, 695115},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clock_value_from(c.s, c.u, c.t, c.pid), c.c) << c.s << " " << c.pid;
    }
}

TEST(RandomDeviates, UniformIntegersAndBootstrapIndices) {
    restart(-31);
    for (int i = 0; i < 1000; ++i) {
        int one = 1;
        ASSERT_EQ(rand_long(&one), 0);
    }
    int zero = 0;
    EXPECT_EQ(rand_long(&zero), 0) << "no bound: 0, never -1";

    const int n = 200000;
    std::vector<int> hits(7, 0);
    const Moments m = sample_moments(n, [&] {
        int bound = 7;
        const int k = rand_long(&bound);
        EXPECT_EQ(bound, 7);
        if (k < 0 || k > 6)
            ADD_FAILURE() << k;
        else
            ++hits[static_cast<size_t>(k)];
        return static_cast<double>(k);
    });
    expect_moments(m, 3.0, 4.0, n, "rand_long(7)");  // (n^2 - 1) / 12
    for (int h : hits) EXPECT_NEAR(h, n / 7.0, 5 * std::sqrt(n / 7.0));

    int idx[10];
    double s = 0;
    const int reps = 20000;
    for (int r = 0; r < reps; ++r) {
        bootstrap_index(idx, 10);
        for (int v : idx) {
            ASSERT_GE(v, 0);
            ASSERT_LT(v, 10);
            s += v;
        }
    }
    EXPECT_NEAR(s / (10.0 * reps), 4.5, 5 * std::sqrt(8.25 / (10.0 * reps)));
    bootstrap_index(idx, 0);  // nothing to do, nothing drawn
}

TEST(RandomDeviates, GeometricCounts) {
    restart(-77);
    for (double p : {1.0, 1e-11, 0.0, 1.5}) EXPECT_EQ(geometric(p), 0) << p;
    EXPECT_EQ(geometric(std::nan("")), 0);
    const int n = 200000;
    for (double p : {0.3, 0.6, 0.9}) {
        const Moments m = sample_moments(n, [&] { return static_cast<double>(geometric(p)); });
        expect_moments(m, p / (1 - p), p / ((1 - p) * (1 - p)), n, "geometric");
    }
}

TEST(RandomDeviates, PoissonMeansBothSidesOfTheSwitch) {
    restart(-555);
    int one = 1;
    EXPECT_EQ(poidev(0.0f, &one), 0);
    EXPECT_EQ(poidev(std::nanf(""), &one), 0);
    // Means drawn in alternation, so each call has to rebuild the cache of
    // the previous mean.
    const struct {
        float a, b;
    } pairs[] = {{0.5f, 3.7f}, {11.9f, 12.0f}, {25.0f, 2.0f}, {100.0f, 40.0f}};
    const int n = 100000;
    for (const auto& pr : pairs) {
        double sa = 0, sa2 = 0, sb = 0;
        for (int i = 0; i < n; ++i) {
            const int x = poidev(pr.a, &one);
            ASSERT_GE(x, 0);
            sa += x;
            sa2 += static_cast<double>(x) * x;
            sb += poidev(pr.b, &one);
        }
        const double ma = sa / n, va = (sa2 - n * ma * ma) / (n - 1);
        EXPECT_NEAR(ma, pr.a, 5 * std::sqrt(pr.a / n)) << pr.a;
        EXPECT_NEAR(va, pr.a, 0.05 * pr.a) << pr.a;
        EXPECT_NEAR(sb / n, pr.b, 5 * std::sqrt(pr.b / n)) << pr.b;
    }
    EXPECT_EQ(one, 1);
}

TEST(RandomDeviates, GammaOfIntegerAndRealShape) {
    restart(-9001);
    EXPECT_EQ(igamma_dev(0), 0.0);
    EXPECT_EQ(igamma_dev(-3), 0.0);
    EXPECT_EQ(gamma_dev(0.0), 0.0);
    EXPECT_EQ(gamma_dev(-2.5), 0.0);
    EXPECT_EQ(gamma_dev(std::nan("")), 0.0);
    const int n = 200000;
    for (int k : {1, 3, 5, 6, 10, 40}) {
        const Moments m = sample_moments(n, [&] { return igamma_dev(k); });
        expect_moments(m, k, k, n, "igamma_dev " + std::to_string(k));
    }
    for (double a : {0.3, 0.5, 1.0, 2.7, 7.25}) {
        const Moments m = sample_moments(n, [&] {
            const double x = gamma_dev(a);
            if (!(x >= 0)) ADD_FAILURE() << x;
            return x;
        });
        expect_moments(m, a, a, n, "gamma_dev " + std::to_string(a));
    }
}

TEST(RandomDeviates, SmallIntegerShapeIsMinusLogOfUniformProduct) {
    // gamma_dev(3.0) draws exactly igamma_dev(3): -log(u1 u2 u3).
    for (bool through_real : {false, true}) {
        RefSubtractive ref(-2024);
        ref.next();
        restart(-2024);
        const double x = through_real ? gamma_dev(3.0) : igamma_dev(3);
        const double u1 = ref.next(), u2 = ref.next(), u3 = ref.next();
        EXPECT_NEAR(x, -std::log(u1 * u2 * u3), 1e-12);
        EXPECT_DOUBLE_EQ(next_uniform(), ref.next()) << "no further draw";
    }
}

// Each deviate written out again from its published steps on the uniforms
// of the reference generator: the values and the number of uniforms each
// draw consumes must agree, since results depend on the order of draws.
TEST(RandomDeviates, DrawForDrawAsThePublishedSteps) {
    const double pi = 3.141592654;
    auto poisson = [pi](double m, RefSubtractive& r) {
        if (m < 12) {
            const double g = std::exp(-m);
            double em = -1, t = 1;
            do {
                ++em;
                t *= r.next();
            } while (t > g);
            return em;
        }
        const double sq = std::sqrt(2 * m), alxm = std::log(m), g = m * alxm - std::lgamma(m + 1);
        for (;;) {
            double y, em;
            do {
                y = std::tan(pi * r.next());
                em = sq * y + m;
            } while (em < 0);
            em = std::floor(em);
            const double t = 0.9 * (1 + y * y) * std::exp(em * alxm - std::lgamma(em + 1) - g);
            if (r.next() <= t) return em;
        }
    };
    auto integer_gamma = [](int n, RefSubtractive& r) {
        if (n < 6) {
            double x = 1;
            for (int j = 0; j < n; ++j) x *= r.next();
            return -std::log(x);
        }
        const double am = n - 1, s = std::sqrt(2 * am + 1);
        for (;;) {
            double w1, w2;
            do {
                w1 = 2 * r.next() - 1;
                w2 = 2 * r.next() - 1;
            } while (w1 * w1 + w2 * w2 > 1);
            const double y = w2 / w1, x = s * y + am;
            if (x <= 0) continue;
            const double e = (1 + y * y) * std::exp(am * std::log(x / am) - s * y);
            if (r.next() <= e) return x;
        }
    };
    // Integer part first, then the fraction by rejection (method GS).
    auto real_gamma = [integer_gamma](double a, RefSubtractive& r) {
        const int n = static_cast<int>(a);
        const double f = a - n, e = 2.718281828459, b = (f + e) / e;
        const double dev = n > 0 ? integer_gamma(n, r) : 0.0;
        for (;;) {
            const double p = b * r.next();
            const double x = p > 1 ? -std::log((b - p) / f) : std::pow(p, 1 / f);
            const double bound = p > 1 ? std::pow(x, f - 1) : std::exp(-x);
            if (r.next() <= bound) return dev + x;
        }
    };
    const struct {
        const char* what;
        std::function<double()> draw;
        std::function<double(RefSubtractive&)> expected;
    } cases[] = {
        {"rand_long(7)",
         [] {
             int n = 7;
             return static_cast<double>(rand_long(&n));
         },
         [](RefSubtractive& r) { return std::floor(r.next() * 7); }},
        {"geometric(0.7)", [] { return static_cast<double>(geometric(0.7)); },
         [](RefSubtractive& r) { return std::floor(std::log(r.next()) / std::log(0.7)); }},
        {"poidev(3)",
         [] {
             int one = 1;
             return static_cast<double>(poidev(3.0f, &one));
         },
         [&](RefSubtractive& r) { return poisson(3.0, r); }},
        {"poidev(20)",
         [] {
             int one = 1;
             return static_cast<double>(poidev(20.0f, &one));
         },
         [&](RefSubtractive& r) { return poisson(20.0, r); }},
        {"igamma_dev(8)", [] { return igamma_dev(8); },
         [&](RefSubtractive& r) { return integer_gamma(8, r); }},
        {"gamma_dev(0.5)", [] { return gamma_dev(0.5); },
         [&](RefSubtractive& r) { return real_gamma(0.5, r); }},
        {"gamma_dev(2.25)", [] { return gamma_dev(2.25); },
         [&](RefSubtractive& r) { return real_gamma(2.25, r); }},
    };
    for (const auto& c : cases) {
        restart(-8642);
        RefSubtractive ref(-8642);
        ref.next();  // consumed by the restart
        for (int i = 0; i < 50; ++i) {
            const double want = c.expected(ref);
            ASSERT_NEAR(c.draw(), want, 1e-9 * (1 + std::fabs(want))) << c.what << " draw " << i;
        }
        EXPECT_DOUBLE_EQ(next_uniform(), ref.next()) << c.what << ": as many uniforms consumed";
    }
}
