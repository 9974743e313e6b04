// The one uniform random stream of the program (subtractive generator)
// and the deviates drawn from it. One process-wide state: results depend
// on the order of the draws.
#ifndef PELLISTRAD_CORE_RANDOM_H
#define PELLISTRAD_CORE_RANDOM_H

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Next uniform deviate in [0, 1). A negative *idum restarts the stream
// from that seed and sets *idum to 1; any other value continues it.
double ran3(int* idum);

// The stream's state, shared with the inline draws below so that the
// chains of the exact tests draw without a call. Only ran3 (re)starts it.
namespace ran3_state {
extern int ma[56];
extern int inext;
extern int inextp;
extern bool started;
// Restarts the stream from the seed (as ran3 with that seed, without the
// draw).
void restart(int seed);
// Logs a deviate of 1 or more (entries out of range after an odd seed).
void report_out_of_range(double r);

// The next deviate from the state (table, next, nextp). The table holds
// 32-bit values in ints or in wider integers.
template <class Entry>
inline double draw(Entry* table, int& next, int& nextp) {
    int i = next + 1;
    if (i == 56) i = 1;
    int j = nextp + 1;
    if (j == 56) j = 1;
    next = i;
    nextp = j;
    long long mj = static_cast<long long>(table[i]) - table[j];
    if (mj < 0) mj += 1000000000;
    // Stored wrapped to 32 bits, which stays defined for any entries.
    const int v = static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long long>(mj)));
    table[i] = v;
    const double r = static_cast<double>(v) * 1.0e-9;
    if (v >= 1000000000) report_out_of_range(r);  // r >= 1
    return r;
}
}  // namespace ran3_state

// ran3 with its common case inline: the same deviate and state as ran3(idum).
inline double ran3_inline(int* idum) {
    if (*idum < 0 || !ran3_state::started) return ran3(idum);
    return ran3_state::draw(ran3_state::ma, ran3_state::inext, ran3_state::inextp);
}

// The deviates that ran3 with a seed of 1 or more would give, drawn from a
// copy of the state that the object holds while it lives, so that the long
// loops of the Markov chains keep it in registers and their own memory; the
// state goes back to the stream when it goes. Nothing else may draw while
// one lives.
class Ran3Cursor {
public:
    Ran3Cursor() {
        if (!ran3_state::started) ran3_state::restart(1);
        for (int i = 0; i < 56; ++i) ma_[i] = ran3_state::ma[i];
        next_ = ran3_state::inext;
        nextp_ = ran3_state::inextp;
    }
    ~Ran3Cursor() {
        for (int i = 0; i < 56; ++i) ran3_state::ma[i] = static_cast<int>(ma_[i]);
        ran3_state::inext = next_;
        ran3_state::inextp = nextp_;
    }
    Ran3Cursor(const Ran3Cursor&) = delete;
    Ran3Cursor& operator=(const Ran3Cursor&) = delete;

    double next() { return ran3_state::draw(ma_, next_, nextp_); }

private:
    // Wider than the ints of the table being walked, so that a store to
    // either cannot be taken for a store to the other or to next_.
    long long ma_[56];
    int next_;
    int nextp_;
};

// The stream's next values computed ahead in blocks, for loops whose number
// of draws depends on the values drawn (redraws, conditional draws): they
// read ahead, branch-free, and say how many values they took; when the
// object goes the stream stands exactly after the values taken. Beside each
// deviate u it lays out, as bytes, the integer parts of u * n for two bounds
// n, as ran3(..) * n gives them. Usable only when ok(): a stream whose table
// holds its usual entries (0 .. 10^9 - 1, which every seed that
// initialize_ran3 admits gives) and bounds of 1 .. 255; otherwise the caller
// draws with a Ran3Cursor. Nothing else may draw while one lives.
class Ran3Ahead {
public:
    // Values readable past the position after refill().
    static constexpr int kReach = 32;

    Ran3Ahead(int n1, int n2) {
        if (!ran3_state::started) ran3_state::restart(1);
        const int next = ran3_state::inext;
        ok_ = n1 >= 1 && n1 <= 255 && n2 >= 1 && n2 <= 255 && next >= 0 && next <= 55 &&
              (ran3_state::inextp - 1) % 55 == (next + 30) % 55;
        for (int i = 1; i <= 55 && ok_; ++i)
            ok_ = ran3_state::ma[i] >= 0 && ran3_state::ma[i] < kBig;
        if (!ok_) return;
        bound_[0].n = n1;
        bound_[1].n = n2;
        // x[m] is the value drawn m - 55 draws from now: for m < 55 the
        // table entry that draw reads (stored 55 draws before it).
        phase_ = next % 55;
        for (int m = 0; m < kLag; ++m) x_[m] = ran3_state::ma[(phase_ + m) % 55 + 1];
        pos_ = end_ = kLag;
        extend();
    }
    ~Ran3Ahead() {
        if (!ok_ || !taken_) return;
        // The table holds the 55 values last taken, each in the slot it was
        // drawn into.
        for (int m = pos_ - kLag; m < pos_; ++m) ran3_state::ma[(phase_ + m) % 55 + 1] = x_[m];
        ran3_state::inext = (phase_ + pos_ - 1) % 55 + 1;
        ran3_state::inextp = (phase_ + pos_ + 30) % 55 + 1;
    }
    Ran3Ahead(const Ran3Ahead&) = delete;
    Ran3Ahead& operator=(const Ran3Ahead&) = delete;

    bool ok() const { return ok_; }
    // Position of the next value not taken; values from there to end() are
    // readable, at u()[pos], int1()[pos] and int2()[pos].
    int pos() const { return pos_; }
    int end() const { return end_; }
    const double* u() const { return u_; }
    const unsigned char* int1() const { return bound_[0].bytes; }
    const unsigned char* int2() const { return bound_[1].bytes; }
    // Takes the values before `pos` and makes at least kReach readable from
    // it; returns the new position of the same value (the arrays shift).
    int refill(int pos) {
        take(pos);
        const int shift = pos_ - kLag;
        const int rest = end_ - pos_;
        std::memmove(x_, x_ + shift, sizeof(int) * static_cast<unsigned>(kLag + rest));
        std::memmove(u_ + kLag, u_ + pos_, sizeof(double) * static_cast<unsigned>(rest));
        for (Bound& b : bound_)
            std::memmove(b.bytes + kLag, b.bytes + pos_, static_cast<unsigned>(rest));
        phase_ = (phase_ + shift) % 55;
        pos_ = kLag;
        end_ = kLag + rest;
        extend();
        return pos_;
    }
    // Takes the values before `pos` (at most end()).
    void take(int pos) {
        taken_ = taken_ || pos != pos_;
        pos_ = pos;
    }

private:
    static constexpr int kLag = 55;
    static constexpr int kBig = 1000000000;
    // Values are made in blocks of 24, the shorter lag: a block depends only
    // on values before it, so it is computed lane by lane.
    static constexpr int kBlock = 24;
    static constexpr int kSize = kLag + 21 * kBlock;
    struct Bound {
        double n = 1;
        unsigned char bytes[kSize + 8] = {};
        // Integer parts of u[0 .. kBlock - 1] * n into bytes[m ..]: the same
        // product and truncation as for one draw, lane by lane.
        void fill(const double* u, int m) {
#if defined(__SSE2__)
            const __m128d bound = _mm_set1_pd(n);
            const auto two = [&](int k) {
                return _mm_cvttpd_epi32(_mm_mul_pd(_mm_loadu_pd(u + k), bound));
            };
            for (int k = 0; k < kBlock; k += 8) {
                const __m128i lo = _mm_unpacklo_epi64(two(k), two(k + 2));
                const __m128i hi = _mm_unpacklo_epi64(two(k + 4), two(k + 6));
                const __m128i words = _mm_packs_epi32(lo, hi);  // 0 .. 254: no saturation
                _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + m + k),
                                 _mm_packus_epi16(words, words));
            }
#else
            for (int k = 0; k < kBlock; ++k)
                bytes[m + k] = static_cast<unsigned char>(static_cast<int>(u[k] * n));
#endif
        }
    };

    // Fills the arrays with the stream's next values while a block fits:
    // x[m] = x[m - 55] - x[m - 24], plus 10^9 when negative, as ran3 draws.
    void extend() {
        for (int m = end_; m + kBlock <= kSize; m += kBlock) {
            int* x = x_ + m;
            for (int k = 0; k < kBlock; ++k) {
                const int v = x[k - 55] - x[k - 24];
                x[k] = v + (v < 0 ? kBig : 0);
            }
            double* u = u_ + m;
            for (int k = 0; k < kBlock; ++k) u[k] = static_cast<double>(x[k]) * 1.0e-9;
            bound_[0].fill(u, m);
            bound_[1].fill(u, m);
            end_ = m + kBlock;
        }
    }

    bool ok_ = false;
    bool taken_ = false;
    int phase_ = 0;  // x[m] belongs to table slot (phase + m) % 55 + 1
    int pos_ = 0;
    int end_ = 0;
    int x_[kSize];
    double u_[kSize];
    Bound bound_[2];
};

// out[0 .. count - 1] = static_cast<int>(ran3(&one) * bound) for the
// stream's next count draws in order, the stream then standing after them
// as if ran3 had drawn them; long runs are read ahead in blocks
// (Ran3Ahead). Restarts the stream from seed 1 when it was never started,
// as ran3(&one) does.
void ran3_indices(int* out, int count, int bound);

// Seeds the stream for a project: -161803398 <= seed < 0 restarts with the
// seed (logged); seed >= 0 uses a clock seed (logged and written to
// "randseed.txt"); a smaller seed is warned about and replaced by a clock
// seed.
void initialize_ran3(const int& seed);

// The clock value that the clock seed is the negative of (>= 0).
int my_rand();
// When set, stands in for the clock readings: a build that must replay
// its draws (the comparison of the 32- and 64-bit programs) sets it
// before main.
extern int (*clockSeedSource)();
// The same value from given readings: time of day (seconds and
// microseconds), processor clock ticks and process id.
int clock_value_from(long long seconds, long long microseconds, double ticks, int pid);

// Uniform integer in 0 .. *n - 1; *n is passed to ran3 as its seed.
int rand_long(int* n);

// Fills idx[0 .. n-1] with indices drawn uniformly from 0 .. n-1.
void bootstrap_index(int* idx, int n);

// Number of successes before the first failure, each trial continuing
// with probability p.
int geometric(const double& p);

// Poisson deviate of the given mean, drawn through *idum.
int poidev(float xm, int* idum);

// Gamma deviates of scale 1: integer shape n, and real shape a.
double igamma_dev(int n);
double gamma_dev(double a);

#endif
