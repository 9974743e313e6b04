// Pieces the designs share: the permutation test of one variance component
// (loop, counts, null distribution file, P values, significance lines,
// histogram classes) and the writers of the result block.
#ifndef PELLISTRAD_AMOVA_AMOVA_DESIGN_UTIL_H
#define PELLISTRAD_AMOVA_AMOVA_DESIGN_UTIL_H

#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include "amova/amova.h"
#include "core/errors.h"

namespace amova_detail {

constexpr double kUndefinedIndex = -9.99999;

// Fixed notation, right alignment and the decimal point shown; they stay set.
void set_table_format(std::ostream& os);
// The value in width w with p decimals; "N.A." in its place when it is not
// a finite number.
void put(std::ostream& os, double v, int w, int p);
// A batch-file value in default notation, "NA" when not finite.
void put_batch(std::ostream& os, double v);
// Each value after a tab, as put_batch writes it.
void put_batch_values(std::ostream& os, std::initializer_list<double> values);
// Banner, the three references and the table header.
void print_block_head(std::ostream& os);
// One level of the table: labels, df, SSD, component, its name, percentage.
void print_row(std::ostream& os, const char* labels, int df, int dfWidth, double ssd, double comp,
               const char* name, double total, const char* after);
void print_total(std::ostream& os, int df, double ssd, double total);
void print_rule(std::ostream& os);
// " Fixation Indices", a line per label and value, and the closing rule.
void print_indices(std::ostream& os, std::initializer_list<const char*> labels,
                   std::initializer_list<double> values);
// Sum over the populations of their within-population SSD per gene copy.
double within_ssd_sum(const std::vector<Population*>& pops, const DistMat& m);
// SumStat slot and presence flag; a value that is not finite is stored NaN.
void store_sumstat(double& slot, bool& flag, double v);
// Population FIS from its sums: -9.99999 when undefined.
double population_fis(double sswp, double sswi, double size);

}  // namespace amova_detail

struct Amova::Test {
    Test() = default;
    Test(const char* design_, int component_, double observed_, const char* label_)
        : design(design_), component(component_), observed(observed_), label(label_) {}
    const char* design = "";  // reporting function name
    int component = 0;        // 0 Va, 1 Vb, 2 Vc, 3 Vd
    double observed = 0;
    bool lower = false;     // beyond means below the observed value
    bool withPops = false;  // values kept with the population order
    bool popList = false;   // the file lists the populations before the values
    ErrorType missingKind = WARNING;
    double workPer100 = 1;
    const char* label = "";
    bool lineEndAfterMs = false;
    std::function<double()> next;  // shuffles and gives the permuted value
    // Results.
    double pBeyond = 0, pEqual = 0, p = 0, sd = 0;
    std::vector<double> values;  // sorted once the loop ends
    std::vector<std::unique_ptr<FloatsAndPops>> popValues;
    std::vector<float> classBounds;
    std::vector<int> classCounts;
};

// The set-up common to a design's tests and their running.
struct Amova::TestRun {
    Amova& a;
    int perm = 0, k = 0, b = 0, nclasses = 0;
    bool headDone = false;
    bool keepValues = false;  // the tests' values, for the files and histograms
    bool keepRecord = false;  // the values in the record as well

    // Rounds the number of permutations up, stores it in the object and
    // empties the record's null vectors named by the flags (Va..Vd); they
    // are filled only when kept.
    TestRun(Amova& amova, const bool (&components)[4]);
    // 1 when the test ran to its end; 0 on cancellation or a missing file
    // name (reported).
    int run(Test& t);
    // Histogram block (and observed values) for the given tests.
    void print_histogram(std::ostream& os, const std::vector<Test*>& tests,
                         const std::vector<double>& observed, int observedWidth,
                         bool resetPrecision);
};

#endif
