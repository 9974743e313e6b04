// The writer of a pass's summary tables (one column per sample, then the
// mean and s.d. across samples). It stands apart from the driver that picks
// the sections, so that the layout of rows and cells sits in one file.
#ifndef PELLISTRAD_SAMPLES_SUMMARY_TABLES_H
#define PELLISTRAD_SAMPLES_SUMMARY_TABLES_H

#include <ostream>
#include <vector>

#include "core/arrays.h"
#include "core/profile.h"
#include "population/popgen.h"
#include "samples/sample.h"

class settings;

namespace summary_detail {

enum class NARule { None, N1, N2 };

// Whether a per-sample value is a mark of a value that could not be
// computed: the largest single-precision value, of either sign (a theta or
// FS), and with upperLimit the 1e8 of an interval that has no upper limit.
bool is_mark(double x, bool upperLimit = false);
// Mean and s.d. across samples of values some of which may be marks
// (marked[k] true): both NaN (NA) as soon as one is, since a mark is no
// value to average.
MeanSd mean_sd_of_values(const std::vector<double>& v, const std::vector<bool>& marked);
// Fu's FS of each sample as the statistics line holds it, and which of them
// are marks (the 0 of a test not made counts as one).
std::vector<double> fu_fs_values(const std::vector<PopGenetics*>& pops, std::vector<bool>& marked);

// Shared state of one call of the summary writer.
class SummaryWriter {
public:
    SummaryWriter(Samples& set, settings& s, std::ostream& os, int numHaplDefs);

    int samples() const { return n_; }
    const std::vector<PopGenetics*>& pops() const { return pops_; }

    void section_a();
    void section_b();
    void section_c();
    void section_d();

private:
    Samples& set_;
    settings& s_;
    std::ostream& os_;
    int numHaplDefs_;
    std::vector<PopGenetics*> pops_;
    int n_;
    int w_;
    TDataType type_;
    bool haplotypic_;
    int m_;                             // loci of the per-locus tables
    std::vector<double> totalAlleles_;  // A(l), from the allele-number table

    int rule(int k) const { return n_ * w_ + k; }

    void anchor(const char* name, const char* menu);
    void title(const char* text);
    void open_element(const char* tag, const char* attr, bool extraLine = false);
    void close_element(const char* tag);
    void header(const char* label, int L, const char* total = nullptr);
    void table_top(int k, const char* label, int L, const char* total = nullptr);
    // The cells of one row after its label, and the mean and s.d. across
    // samples; intCells writes the sample cells as counts. Returns the
    // mean and s.d. (stored whatever the rule shows).
    MeanSd cells(const std::vector<double>& v, bool intCells, int cellDecimals, int statDecimals,
                 NARule na = NARule::None, const std::vector<bool>* marked = nullptr);
    void label(const char* text, int L);
    void locus_label(int l);

    template <typename F>
    std::vector<double> per_sample(F f) const;
    static void store(MY_TArrayAsVector<double>& target, const std::vector<double>& v);

    void basic_table();
    void heterozygosity_table();
    void theta_h_table();
    void allele_number_table();
    void range_table(std::vector<double>& totalRange);
    void gw_table();
    void modified_gw_table(const std::vector<double>& totalRange);
    void follow_ups();
    // Section C: one test's heading and the allele-count rows it opens with.
    void test_heading(const char* text);
    void allele_count_rows();
    void row(const char* text, const std::vector<double>& v, bool counts, NARule na,
             MeanSd* ms = nullptr, const std::vector<bool>* marked = nullptr);
    void exp_fit_rows(double (PopGenetics::*fit)[PopGenetics::kExpFitValues],
                      const char* const names[3]);
};

}  // namespace summary_detail

#endif
