// Pieces the designs share: the writers of the result block and a few sums.
// The permutation test itself (Amova::Test, Amova::TestRun) is declared in
// amova.h.
#ifndef PELLISTRAD_AMOVA_AMOVA_DESIGN_UTIL_H
#define PELLISTRAD_AMOVA_AMOVA_DESIGN_UTIL_H

#include <initializer_list>
#include <ostream>
#include <vector>

#include "amova/amova.h"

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

#endif
