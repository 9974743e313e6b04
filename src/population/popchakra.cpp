// Chakraborty's test of selective neutrality, the allele-frequency records
// of the frequency-based tests and their printed tables.
#include <cmath>
#include <iomanip>
#include <ostream>
#include <string>

#include "core/errors.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "core/xml.h"
#include "population/popgen.h"

namespace {

// These two limits bound both the tests and the wording of their refusal messages, so changing a
// value here changes the tests and the texts together.
constexpr int kMaxGenes = 5000;
constexpr int kMaxAlleles = 1000;
// Above this theta the tests report P(k or more alleles) as 1 without calling proba_less_than_k.
constexpr double kMaxTheta = 10000;

// Gives the stream only when the switch is on, the pointer is set and the file is open. Callers
// must handle null, which means that no rows are wanted or possible.
std::ostream* chakra_row() {
    return _CHAKRABORTY_ && ofs_chakra && ofs_chakra->is_open() ? ofs_chakra : nullptr;
}

// Adds one tab-separated row for a completed test; samples that are skipped or refused get none.
// The file and sample names are quoted, and a null string is written as an empty one so that the
// columns stay aligned.
void write_row(const PopGenetics& pop, int n, int k, double hom, double expected, double p_exactly,
               double p_at_least) {
    std::ostream* row = chakra_row();
    if (!row) return;
    const my_string& file = settings::input_file;
    *row << '"' << (file.str ? file.str : "") << "\"\t\"" << (pop.name.str ? pop.name.str : "")
         << "\"\t" << n << "\t" << k << "\t" << std::fixed << std::setprecision(5) << hom << "\t"
         << expected << "\t" << p_exactly << "\t" << p_at_least << "\n";
}

// The same message goes to two streams, the log through _AOS_ and the caller's result stream,
// besides the skip notice for the task.
void single_haplotype_warning(const PopGenetics& pop, std::ostream& out) {
    tell_sample_skipped(pop, kTaskChakraborty, "the sample holds a single haplotype");
    *_AOS_ << "\t\tWarning: Chakraborty's test of selective neutrality cannot be performed \n"
           << "\t\twhen there is a single haplotype in the sample. Skipping task...\n"
           << std::endl;
    out << "Warning: Chakraborty's test of selective neutrality cannot be performed \n"
        << "when there is a single haplotype in the sample. Skipping task...\n"
        << std::endl;
}

void all_different(const PopGenetics& pop, std::ostream& out, double n, int k) {
    tell_sample_skipped(pop, kTaskChakraborty, "all gene copies of the sample are different");
    out << std::fixed << std::setprecision(5) << "No. of genes in sample   : " << std::setw(12) << n
        << "\n"
        << "No. of alleles in sample : " << std::setw(12) << k << "\n"
        << "\nThe test is impossible because all gene copies are different\n"
        << std::endl;
}

// Only sends the skip notice; each caller writes its own explanation to the result stream
// afterwards.
void tell_past_limits(const PopGenetics& pop) {
    tell_sample_skipped(pop, kTaskChakraborty,
                        "the sample holds more than " + std::to_string(kMaxAlleles) +
                            " alleles or " + std::to_string(kMaxGenes) + " gene copies");
}

// Truncates a gene count to int, so 12.7 gives 12. The negated comparison also sends NaN to 0, and
// large values stop at the greatest 32-bit int, because converting an out-of-range double to int
// is undefined.
int whole(double n) {
    if (!(n > 0)) return 0;
    return n >= 2147483647.0 ? 2147483647 : static_cast<int>(n);
}

}  // namespace

// Turns the sums gathered by += into statistics, in place. Sizes 3 and 5 from two replicates give
// count 8 and sumSquares 34, hence mean 4, variance (34 - 64/2)/1 = 2 and sd 1.4142; with
// sampleSize 10, count becomes 0.4 and sumSquares 0.1414. Call it once per accumulation, since a
// second call would take these relative values for sums.
int AHaplFreq::calc_mean_freq(int const& replicates, int const& sampleSize) {
    // Nothing can be averaged or scaled here, so the record is zeroed instead of being divided by
    // zero, and 0 tells the caller so.
    if (sampleSize == 0 || replicates <= 0) {
        count = sumSquares = mean = sd = 0;
        return 0;
    }
    const double r = replicates;
    mean = count / r;
    // Rounding may leave a tiny negative variance when all sizes agree.
    const double v = replicates >= 2 ? (sumSquares - count * count / r) / (r - 1) : 0;
    sd = v > 0 ? std::sqrt(v) : 0;
    // From here count and sumSquares hold the relative mean and its s.d. They must be overwritten
    // last, because the mean and the variance above are computed from the sums.
    count = mean / sampleSize;
    sumSquares = sd / sampleSize;
    return 1;
}

// Adds only the two running sums; mean and sd keep their old values until calc_mean_freq derives
// them again.
AHaplFreq& AHaplFreq::operator+=(AHaplFreq const& o) {
    count += o.count;
    sumSquares += o.sumSquares;
    return *this;
}

// Deliberately reversed: the larger count compares as less, so an ascending sort puts the most
// frequent haplotype first.
bool operator<(AHaplFreq const& a, AHaplFreq const& b) { return a.count > b.count; }

// The column widths 12, 12, 16 and 12 match the heading of print_exp_freq. The first two columns
// are relative values only once calc_mean_freq has run; before that they are raw sums.
std::ostream& operator<<(std::ostream& os, AHaplFreq const& f) {
    os << std::fixed << std::setprecision(7) << std::setw(12) << f.count << std::setw(12)
       << f.sumSquares << std::setprecision(4) << std::setw(16) << f.mean << std::setw(12) << f.sd
       << "\n";
    return os;
}

int PopGenetics::get_first_rand_freq(AHaplFreq& out, int const& k, int const& n) {
    int seed = 1;
    const double u = ran3(&seed);
    const int i = ewens_first_class_size(u, n, k);
    out.count = i;
    // The size is widened to double before it is multiplied, so the square cannot overflow int.
    // With both fields set, the record is one replicate ready to be added with +=.
    out.sumSquares = static_cast<double>(i) * i;
    return i;
}

// Takes the number of alleles from the data lines, without checking whether two entries are the
// same haplotype; the overload below takes it from a list instead.
void PopGenetics::Chakraborty_neutr_test(std::ostream& out) {
    const int k = dataLineCount;
    const double n = sampleSize;
    if (k < 2) {
        single_haplotype_warning(*this, out);
        return;
    }
    // Compares with the unrounded size, so a fractional sampleSize never counts as all different.
    // Ten lines for ten gene copies stop here.
    if (static_cast<double>(k) == n) {
        all_different(*this, out, n, k);
        return;
    }
    const int genes = whole(n);
    // The limits are tested first, so the table is requested only for sizes within them; when it
    // cannot be provided, the sample falls through to the refusal below.
    if (n < kMaxGenes && k <= kMaxAlleles - 1 && ensure_bnum_table(genes, k)) {
        const double theta = *calc_theta_Hom();
        // The upper tail is the complement of P(fewer than k): 0.97 for fewer than k gives 0.03.
        const double at_least = theta > kMaxTheta ? 1 : 1 - proba_less_than_k(k, genes, theta);
        // The early returns and the refusal do not assign these fields. The list overload sets
        // chakraborty_P alone, so chakraborty_P_copy still holds this result after it.
        chakraborty_P = chakraborty_P_copy = at_least;
        const double exactly = proba_exactly_k(k, genes, theta);
        const double expected = k_est(theta, genes);
        // The homozygosity printed below is the member as it stands at this point, not a value
        // computed in this function.
        out << std::fixed << std::setprecision(5)
            << "No. of genes in sample       :" << std::setw(12) << n << "\n"
            << "No. of alleles in sample (k) :" << std::setw(12) << k << "\n"
            << "Observed Homozygosity        :" << std::setw(12) << homozygosity << "\n"
            << "Exp. No. of alleles          :" << std::setw(12) << expected << "\n"
            << "P(exactly k alleles)         :" << std::setw(12) << exactly << "\n"
            << "P(k or more alleles)         :" << std::setw(12) << at_least << "\n"
            << std::endl;
        write_row(*this, genes, k, homozygosity, expected, exactly, at_least);
        return;
    }
    tell_past_limits(*this);
    out << "Chakraborty neutrality test not possible with more than " << kMaxAlleles
        << " alleles or\n"
        << "more than " << kMaxGenes << " gene copy.\n"
        << std::endl;
}

void PopGenetics::Chakraborty_neutr_test(std::ostream& out, THaplFreqList const& list) {
    const int k = list.count;
    const double n = sampleSize;
    if (k <= 1) {
        single_haplotype_warning(*this, out);
        return;
    }
    const int genes = whole(n);
    if (k <= kMaxAlleles && n <= kMaxGenes && ensure_bnum_table(genes, k)) {
        // Tested after the limits and against the truncated count, so 10 haplotypes with a size of
        // 10.4 are all different here. A list past the limits gets the refusal even when all its
        // copies differ.
        if (k == genes) {
            all_different(*this, out, n, k);
            return;
        }
        const double theta = calc_theta_Hom(list);
        const double at_least = theta > kMaxTheta ? 1 : 1 - proba_less_than_k(k, genes, theta);
        chakraborty_P = at_least;
        const double exactly = proba_exactly_k(k, genes, theta);
        const double expected = k_est(theta, genes);
        // Computed from the list, so that it describes the same haplotypes as k and theta rather
        // than the sample's original entries.
        const double hom = calc_sample_homozygosity(list);
        out << std::fixed << std::setprecision(5)
            << "Haplotype real differences were checked before tests\n\n"
            << "No. of genes in sample                    :" << std::setw(12) << n << "\n"
            << "No. of original haplotypes in sample      :" << std::setw(12)
            << entryCountBeforeMerge << "\n"
            << "No. of different haplotypes in sample (k) :" << std::setw(12) << k << "\n"
            << "Obs. Homozygosity                         :" << std::setw(12) << hom << "\n"
            << "Exp. No. of alleles                       :" << std::setw(12) << expected << "\n"
            << "P(exactly k alleles)                      :" << std::setw(12) << exactly << "\n"
            << "P(k or more alleles)                      :" << std::setw(12) << at_least << "\n"
            << std::endl;
        write_row(*this, genes, k, hom, expected, exactly, at_least);
        return;
    }
    tell_past_limits(*this);
    out << "Chakraborty neutrality test not possible with more than " << kMaxAlleles
        << " alleles or \n"
        << "with more than " << kMaxGenes << " gene copies" << std::endl;
}

// Expects records already converted by calc_mean_freq, as the columns are headed as frequencies
// and their deviations.
void PopGenetics::print_exp_freq(std::ostream& out, THaplFreqList const& list) {
    TXmlTag tag("expHapFreq");
    tag.attributeName = "pop";
    tag.attributeValue = name;
    if (xmlOutput) out << tag.open() << "\n";
    const std::string rule(62, '-');
    out << "\n"
        << rule << "\n"
        << "Expected haplotype frequencies under the infinite-allele model\n"
        << "as predicted by Ewens' (1972) sampling distribution\n"
        << rule << "\n"
        << std::setw(10) << "All.#" << std::setw(12) << "Rel. freq." << std::setw(12) << "s.d."
        << std::setw(16) << "Abs. Freq." << std::setw(12) << "s.d."
        << "\n"
        << rule << "\n";
    for (int i = 0; i < list.count; ++i) {
        const AHaplFreq* f = list.data[i];
        // A null entry is skipped but keeps its number, so the printed numbers are list positions
        // and may have gaps.
        if (!f) continue;
        out << std::setw(10) << i + 1 << *f;
    }
    out << rule << "\n" << std::endl;
    if (xmlOutput) out << tag.close() << "\n";
}

void print_obs_hapl_freq(std::ostream& out, THaplFreqList const& list, int const& n,
                         my_string name) {
    TXmlTag tag("obsHapFreq");
    tag.attributeName = "pop";
    tag.attributeValue = name;
    if (xmlOutput) out << tag.open() << "\n";
    const std::string rule(45, '-');
    out << "\n"
        << rule << "\n"
        << "Observed haplotype frequencies\n"
        << rule << "\n"
        << std::setw(10) << "All.#" << std::setw(12) << "Rel. freq." << std::setw(16)
        << "Abs. Freq."
        << "\n"
        << rule << "\n";
    out << std::fixed;
    double total_rel = 0;
    double total_abs = 0;
    for (int i = 0; i < list.count; ++i) {
        const AHaplFreq* f = list.data[i];
        if (!f) continue;
        double c = f->count;
        // A count below 1 is taken as a relative frequency and rounded to whole copies of n: 0.13
        // with n = 20 gives 2.6 + 0.5, cut to 3.
        if (c < 1) c = static_cast<int>(n * c + 0.5);
        // Recomputed from the rounded copies, so that 0.13 is printed as 3/20 = 0.15 and both
        // columns agree. Without gene copies it is 0, which avoids a division by zero.
        const double rel = n > 0 ? c / n : 0;
        total_rel += rel;
        total_abs += c;
        out << std::setw(10) << i + 1 << std::setprecision(7) << std::setw(12) << rel
            << std::setprecision(4) << std::setw(16) << c << "\n";
    }
    out << rule << "\n";
    if (xmlOutput) out << tag.close() << "\n";
    // The totals are sums of the printed rows, so after rounding they may differ slightly from 1
    // and n.
    out << std::setw(10) << "Total" << std::setprecision(7) << std::setw(12) << total_rel
        << std::setprecision(4) << std::setw(16) << total_abs << "\n"
        << rule << "\n"
        << std::endl;
}
