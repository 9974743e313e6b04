// The one uniform random stream of the program (subtractive generator)
// and the deviates drawn from it. One process-wide state: results depend
// on the order of the draws.
#ifndef PELLISTRAD_CORE_RANDOM_H
#define PELLISTRAD_CORE_RANDOM_H

#include <cstdint>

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
