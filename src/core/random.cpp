#include "core/random.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>

#include "core/errors.h"
#include "core/messages.h"
#include "core/numeric.h"
#include "core/resfile.h"
#include "core/core_state.h"
#include "core/run_outputs.h"
#include "platform/winrt.h"

static_assert(sizeof(int) == 4, "the stream state is made of 32-bit integers");

namespace {

const int MBIG = 1000000000;
const int MSEED = 161803398;
const int MZ = 0;

using ran3_state::inext;
using ran3_state::inextp;
using ran3_state::ma;

// Poisson cache: the mean of the previous call and what derives from it.
struct PoissonCache {
    float oldm = -1.0f;
    float pg = 0.0f;
    float psq = 0.0f;
    float palxm = 0.0f;
};
PoissonCache poisson;

// A double truncated toward zero and wrapped into 32 bits, so that an
// out-of-range clock product cannot make the conversion undefined.
int wrap_to_int32(double v) {
    if (!std::isfinite(v)) return 0;
    double w = std::fmod(std::trunc(v), 4294967296.0);
    if (w >= 2147483648.0) w -= 4294967296.0;
    if (w < -2147483648.0) w += 4294967296.0;
    return static_cast<int>(w);
}

// The same for 64-bit integers, on the draw path: modular, no division.
int wrap_to_int32(long long v) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

// Counts are converted with saturation: a draw of exactly 0 or an absurd
// mean must not turn into an undefined conversion.
int clamp_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// The clock seed's magnitude from the live readings.
int clock_value() {
    if (clockSeedSource) return clockSeedSource();
    const std::clock_t t = std::clock();
    const long long us =
        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
    return clock_value_from(us / 1000000, us % 1000000, static_cast<double>(t), _getpid());
}

void log_line(const char* text, int value) {
    *_AOS_ << text << value << "\n";
    _AOS_->flush();
}

}  // namespace

int ran3_state::ma[56];
int ran3_state::inext = 0;
int ran3_state::inextp = 0;
bool ran3_state::started = false;

void ran3_state::report_out_of_range(double r) {
    *_AOS_ << " ** strange ran3:" << r << "\n";
    _AOS_->flush();
}

int (*clockSeedSource)() = nullptr;

int clock_value_from(long long seconds, long long microseconds, double ticks, int pid) {
    crt_srand(1);
    const int d = crt_rand() % 1000;
    const long long sm = seconds % 1000;
    const long long um = microseconds % 1000000;
    int f = wrap_to_int32(sm * um);  // |f| < 999 * 999999 < 2^31
    f = wrap_to_int32(static_cast<double>(f) + static_cast<double>(d) * (ticks - d));
    const long long m = 2000000 - d;
    long long c = static_cast<long long>(f) % m;
    if (c < 0) c = -c;  // a negative value would be a non-restarting seed
    // The process id is mixed in so that runs a pipeline starts within one
    // clock tick still get different streams.
    long long p = static_cast<long long>(pid) % m;
    if (p < 0) p = -p;
    return static_cast<int>((c + p * 7919) % m);  // 7919 is prime and coprime with m
}

void reset_random_stream() {
    ran3_state::started = false;
    for (int& entry : ma) entry = 0;
    inext = 0;
    inextp = 0;
    poisson = PoissonCache();
}

void ran3_state::restart(int seed) {
    started = true;
    // |seed| in 64 bits: the most negative int has no 32-bit magnitude.
    long long mag = seed;
    if (mag < 0) mag = -mag;
    // A seed beyond MSEED gives a negative start and entries outside the
    // usual range; the arithmetic is done in 64 bits and stored wrapped so
    // that it stays defined.
    long long mj = (MSEED - mag) % MBIG;
    ma[55] = static_cast<int>(mj);
    long long mk = 1;
    for (int i = 1; i <= 54; ++i) {
        const int ii = (21 * i) % 55;
        ma[ii] = wrap_to_int32(mk);
        mk = mj - mk;
        if (mk < MZ) mk += MBIG;
        mj = ma[ii];
    }
    for (int k = 1; k <= 4; ++k) {
        for (int i = 1; i <= 55; ++i) {
            long long v = static_cast<long long>(ma[i]) - ma[1 + (i + 30) % 55];
            if (v < MZ) v += MBIG;
            ma[i] = wrap_to_int32(v);
        }
    }
    inext = 0;
    inextp = 31;
}

double ran3(int* idum) {
    if (*idum < 0 || !ran3_state::started) {
        ran3_state::restart(*idum);
        *idum = 1;
    }
    return ran3_state::draw(ma, inext, inextp);
}

namespace {

// The stream's usual state: entries of 0 .. MBIG - 1 and the two positions
// 31 apart, as every restart from an admitted seed leaves them. Then each
// value is x[m] = x[m - 55] - x[m - 24], plus MBIG when negative, in int.
bool usual_state() {
    if ((inextp - 1) % 55 != (inext + 30) % 55 || inext < 0 || inext > 55) return false;
    for (int i = 1; i <= 55; ++i)
        if (ma[i] < 0 || ma[i] >= MBIG) return false;
    return true;
}

// ran3_indices' values are made in blocks of 24, the shorter lag, so that a
// block depends only on values before it and is computed lane by lane.
constexpr int kLag = 55;
constexpr int kBlock = 24;

// The index a value gives, as ran3(..) * bound gives it.
inline int index_of(int v, double bound) {
    return static_cast<int>(static_cast<double>(v) * 1.0e-9 * bound);
}

// The values x[kLag .. kLag + n) after the 55 before them, made in whole
// blocks (those past n are the stream's next values, not taken), and their
// indices into out[0 .. n). With Steps >= 0 the index is the number of
// steps[] at or below the value; with Steps 0 the runtime count of steps
// is `runtime_steps`, or -1 for the product itself.
template <int Steps>
void draw_indices(int* x, int n, int* out, const int* steps, int runtime_steps, double bound) {
    int tail[kBlock];
    for (int m = 0; m < n; m += kBlock) {
        int* v = x + kLag + m;
        for (int k = 0; k < kBlock; ++k) {
            const int d = v[k - 55] - v[k - 24];
            v[k] = d + (d < 0 ? MBIG : 0);
        }
        int* o = m + kBlock <= n ? out + m : tail;
        if (Steps > 0) {
            for (int k = 0; k < kBlock; ++k) {
                int c = 0;
                for (int j = 0; j < Steps; ++j) c += v[k] >= steps[j];
                o[k] = c;
            }
        } else if (runtime_steps >= 0) {
            for (int k = 0; k < kBlock; ++k) o[k] = 0;
            for (int j = 0; j < runtime_steps; ++j)
                for (int k = 0; k < kBlock; ++k) o[k] += v[k] >= steps[j];
        } else {
            for (int k = 0; k < kBlock; ++k) o[k] = index_of(v[k], bound);
        }
        if (o == tail) std::memcpy(out + m, tail, sizeof(int) * static_cast<std::size_t>(n - m));
    }
}

}  // namespace

void ran3_indices(int* out, int count, int bound) {
    if (count <= 0) return;
    if (!ran3_state::started) ran3_state::restart(1);
    // Short runs, and a state outside the usual one (whose deviates of 1 or
    // more ran3 logs), draw one by one.
    if (count < kLag || !usual_state()) {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>(ran3_state::draw(ma, inext, inextp) * bound);
        return;
    }
    // x[m] is the value drawn m - 55 draws from now: for m < 55 the table
    // entry that draw reads, stored 55 draws before it.
    constexpr int kChunk = 40 * kBlock;
    int x[kLag + kChunk];
    const int phase = inext % 55;
    for (int m = 0; m < kLag; ++m) x[m] = ma[(phase + m) % 55 + 1];
    // The index is a step function that never decreases with the value
    // (each rounding keeps the order): for a few indices, the number of
    // steps at or below the value, steps found by bisection on the function
    // itself.
    const double scale = bound;
    constexpr int kFewIndices = 16;
    int steps[kFewIndices];
    const int num_steps = bound >= 1 && bound <= kFewIndices ? bound - 1 : -1;
    for (int k = 1; k <= num_steps; ++k) {
        int lo = 0;
        int hi = MBIG;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (index_of(mid, scale) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        steps[k - 1] = lo;
    }
    for (int done = 0; done < count;) {
        const int n = std::min(kChunk, count - done);
        int* o = out + done;
        switch (num_steps) {
        case 1: draw_indices<1>(x, n, o, steps, num_steps, scale); break;
        case 2: draw_indices<2>(x, n, o, steps, num_steps, scale); break;
        case 3: draw_indices<3>(x, n, o, steps, num_steps, scale); break;
        default: draw_indices<0>(x, n, o, steps, num_steps, scale); break;
        }
        done += n;
        // The last 55 values lead the next chunk.
        std::memmove(x, x + n, sizeof(int) * kLag);
    }
    // The table holds the 55 values last drawn, each in the slot it was
    // drawn into (the first lies count draws past the start).
    const int shift = count % 55;
    for (int m = 0; m < kLag; ++m) ma[(phase + shift + m) % 55 + 1] = x[m];
    inext = (phase + count - 1) % 55 + 1;
    inextp = (phase + count + 30) % 55 + 1;
}

int my_rand() { return clock_value(); }

void initialize_ran3(const int& seed) {
    if (seed < -MSEED) {
        E.error(WARNING, "initialize_ran3(const int seed) ", kMsgSeedTooLarge);
        int lidum = -clock_value();
        ran3(&lidum);
        return;
    }
    if (seed < 0) {
        int lidum = seed;
        ran3(&lidum);
        log_line("Random generator initialized with seed=", seed);
        return;
    }
    int lidum = -clock_value();
    const char* text = "Random number generator initialized with lidum=";
    log_line(text, lidum);
    {
        std::ofstream ofs;
        if (open_file_no_follow(ofs, kSeedRecordFile, std::ios::out | std::ios::trunc))
            ofs << text << lidum << "\n";
    }
    ran3(&lidum);
}

int rand_long(int* n) {
    const double u = ran3(n);
    const int bound = *n;
    if (bound <= 0) return 0;  // no index exists; never hand back -1
    const int k = static_cast<int>(u * bound);
    return k == bound ? bound - 1 : k;
}

void bootstrap_index(int* idx, int n) {
    if (idx == nullptr) return;
    int one = 1;
    for (int i = 0; i < n; ++i) idx[i] = static_cast<int>(ran3(&one) * n);
}

int geometric(const double& p) {
    // Also 0 for p above 1 or NaN: no count follows from such a probability.
    if (!(p >= 1e-10) || !(p < 1.0)) return 0;
    int one = 1;
    return clamp_to_int(std::floor(std::log(ran3(&one)) / std::log(p)));
}

int poidev(float xm, int* idum) {
    // A mean that is not a number would make the rejection loop endless.
    if (!std::isfinite(xm)) return 0;
    // Single-precision state with the published routine's double-precision
    // library calls and constants; the rounding decides borderline draws.
    const double PI = 3.141592654;
    PoissonCache& c = poisson;
    float em;
    float t;
    if (xm < 12.0f) {
        if (xm != c.oldm) {
            c.oldm = xm;
            c.pg = static_cast<float>(std::exp(-static_cast<double>(xm)));
        }
        em = -1.0f;
        t = 1.0f;
        do {
            ++em;
            t = static_cast<float>(t * ran3_inline(idum));
        } while (t > c.pg);
    } else {
        if (xm != c.oldm) {
            c.oldm = xm;
            c.psq = static_cast<float>(std::sqrt(2.0 * xm));
            c.palxm = static_cast<float>(std::log(static_cast<double>(xm)));
            c.pg = static_cast<float>(xm * c.palxm - gammln(xm + 1.0));
        }
        do {
            float y;
            do {
                y = static_cast<float>(std::tan(PI * ran3_inline(idum)));
                em = c.psq * y + xm;
            } while (em < 0.0f);
            em = std::floor(em);
            t = static_cast<float>(
                0.9 * (1.0 + y * y) *
                std::exp(static_cast<double>(em * c.palxm) - gammln(em + 1.0) - c.pg));
        } while (ran3_inline(idum) > t);
    }
    return clamp_to_int(em);
}

double igamma_dev(int n) {
    if (n < 1) return 0.0;
    int one = 1;
    if (n < 6) {
        double x = 1.0;
        for (int j = 1; j <= n; ++j) x *= ran3(&one);
        return -std::log(x);
    }
    const double am = n - 1.0;
    const double s = std::sqrt(2.0 * am + 1.0);
    double x, e;
    do {
        double y;
        do {
            double w1, w2;
            do {
                w1 = 2.0 * ran3(&one) - 1.0;
                w2 = 2.0 * ran3(&one) - 1.0;
            } while (w1 * w1 + w2 * w2 > 1.0);
            y = w2 / w1;
            x = s * y + am;
        } while (x <= 0.0);
        e = (1.0 + y * y) * std::exp(am * std::log(x / am) - s * y);
    } while (ran3(&one) > e);
    return x;
}

double gamma_dev(double a) {
    if (!(a > 0.0)) return 0.0;
    // A shape beyond the int range is drawn as the largest integer shape.
    if (a >= 2147483647.0) return igamma_dev(INT_MAX);
    const int n = static_cast<int>(std::floor(a));
    const double f = a - n;
    double dev = 0.0;
    if (n > 0) {
        dev = igamma_dev(n);
        if (f == 0.0) return dev;
    }
    const double e = 2.718281828459;
    const double b = (f + e) / e;
    int one = 1;
    double x;
    for (;;) {
        const double p = b * ran3(&one);
        if (p > 1.0) {
            x = -std::log((b - p) / f);
            if (ran3(&one) <= std::pow(x, f - 1.0)) break;
        } else {
            x = std::pow(p, 1.0 / f);
            if (ran3(&one) <= std::exp(-x)) break;
        }
    }
    return dev + x;
}
