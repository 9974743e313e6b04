// Exact test of differentiation between samples: a Markov chain walks the
// contingency tables (samples x haplotypes, or x genotypes for diploid data
// of unknown phase) that share the observed margins, and the P value is the
// share of visited tables not more probable than the observed one. One test
// on all samples, then one per pair, reported in the result document.
#ifndef PELLISTRAD_COMPARISONS_EXACTTEST_H
#define PELLISTRAD_COMPARISONS_EXACTTEST_H

#include <vector>

class settings;
class Samples;
class Population;

class DiffInterPop {
public:
    // The table of the test under way: one row per sample of the test,
    // numCols counts each. Empty outside a test.
    std::vector<std::vector<int>> table;
    int pop1 = 0, pop2 = 0;  // positions in samples of the pair under test
    int numCols = 0;         // distinct haplotypes (or genotypes) of table
    double pValue = 0;       // of the last test; -1 when it failed
    double sd = 0;           // s.d. of pValue; 1 when the test failed
    int steps = 0;           // counted Markov steps of the last test
    int failed = 0;          // some test of the run failed; never reset
    // The last test had a single column (one haplotype or genotype over its
    // samples): nothing to test, P value 1.
    bool singleColumn = false;
    // The last test made no Markov step (NumPermutPopDiff below 1): it has
    // no P value, and the report says "not computed".
    bool noSteps = false;
    settings* calcSettings = nullptr;  // not owned; also gives the result stream
    Samples* samples = nullptr;        // not owned

    // Global test, all pair tests and the whole report.
    void make_all_tests();
    // Global test on all samples; sets pValue, sd, steps or marks failure.
    void make_sample_test();
    // Test of the pair pop1, pop2; same results.
    void make_diff_test();

    // Tables of all samples or of two, by haplotype (entries of the samples'
    // haplotype lists) or by genotype (unordered at every locus); false, with
    // table empty, when it has no column or cannot be built. One column is a
    // table (see singleColumn).
    bool build_all_table();
    bool build_all_table(Population* first, Population* second);
    bool build_pheno_table();
    bool build_pheno_table(Population* first, Population* second);

    // One Metropolis step on a two-row table and on a table of any number of
    // rows; the probability ratio of the new to the old table, or 1 when the
    // table is left as it was.
    double swap_in_table(int& seed, const int& cols);
    double swap_in_table2(int& seed, const int& cols);

    // Free the table of a pair test and of the global test (the tests free
    // their own; no analysis calls these). numCols is left as it was.
    void clean_table();
    void clean_big_table();

private:
    bool build_haplotypes(const std::vector<Population*>& pops);
    bool build_genotypes(const std::vector<Population*>& pops);
    bool genotype_table() const;
    // The chain on the observed table (kept here, copied into table for
    // every batch); global chooses the step and the stop rule.
    void run_chain(bool global, std::vector<std::vector<int>>& observed);
    void test_on(const std::vector<Population*>& pops, bool global);
};

#endif
