// The one uniform random stream of the program (subtractive generator)
// and the deviates drawn from it. One process-wide state: results depend
// on the order of the draws.
#ifndef PELLISTRAD_CORE_RANDOM_H
#define PELLISTRAD_CORE_RANDOM_H

// Next uniform deviate in [0, 1). A negative *idum restarts the stream
// from that seed and sets *idum to 1; any other value continues it.
double ran3(int* idum);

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
