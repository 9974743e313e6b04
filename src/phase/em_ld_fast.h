// The all-pairs linkage-disequilibrium test on the EM with an optional
// inbreeding model, as functions of this folder over the sample: its
// parameter file and its batches.
#ifndef PELLISTRAD_PHASE_EM_LD_FAST_H
#define PELLISTRAD_PHASE_EM_LD_FAST_H

#include <iosfwd>
#include <iosfwd>
#include <string>

class Population;
class TPhenDB;
class settings;

// Every pair of loci of db with the parameters of "HapFreqPar.txt" (the
// arguments are its defaults; values no test can run with are refused,
// ERROR 55, before anything is written).
void calc_all_link_dis_fast(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                            int const& starts, long const& permutations, int const& maxIterations,
                            double const& epsilon);
// Permutation P value of the pair {2, i, j} in round(sqrt(permutations))
// batches (also in LDPValue, its s.d. in PrecisionOnPValueLD); |-2 (ln L
// with LD - ln L without)| into chiSquare. 1 for a monomorphic locus, 0
// after error 118, -1000 when cancelled, NaN when not computed (no
// permutation, an EM that could not run, or refused values).
double calc_link_dis_prob_fast(Population& pop, int* loci, TPhenDB const& db, settings& s,
                               long& permutationsDone, double& chiSquare,
                               int const& inbreedingModel, double const& handOver,
                               int const& compact, int const& starts, long const& permutations,
                               int const& maxIterations, double const& epsilon);

namespace em_ld_fast {

// The eight values of "HapFreqPar.txt", in the order of its lines.
struct HapFreqParams {
    int inbreedingModel = 0;
    double handOver = 0.0;  // non-zero: the coefficient estimated with LD is used without LD
    long long starts = 1;
    int compaction = 0;
    long long iterations = 1;
    long long unused = 0;
    double epsilon = 1e-7;
    long long permutations = 0;
};

// The file's defaults: no inbreeding model, no hand-over, no compaction and
// the caller's starts, iteration limit, epsilon and permutations.
HapFreqParams hap_freq_defaults(int starts, int iterations, double epsilon, long permutations);
// Reads the eight lines over p: each starts with its value, the rest of the
// line is free text; a value that cannot be read keeps what p held.
void read_hap_freq_params(std::istream& in, HapFreqParams& p);
// "HapFreqPar.txt" in the settings' working directory (the current
// directory when it has none).
std::string hap_freq_par_path(const settings& s);
// The first value no test can run with, as "key=value" (starts or
// iterations below 1, epsilon not above 0, permutations negative or beyond
// what a count can hold); empty when all can.
std::string hap_freq_params_refusal(const HapFreqParams& p);

// Permutations in round(sqrt(n)) batches of n / batches + 1; none for n < 1.
struct FastBatches {
    long long batches = 0;
    long long size = 0;
    long long done() const { return batches * size; }
};
FastBatches fast_batches(long long permutations);

// Most permutations a test takes: what it does must fit a 32-bit count.
constexpr long long kMaxPermutations = 2000000000LL;

}  // namespace em_ld_fast

#endif
