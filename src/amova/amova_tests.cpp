/*
 * Runs the permutation tests of the variance components and of the population-specific FIS, and
 * holds the print helpers for their results. Building a TestRun settles the number of permutations
 * and the batch layout, and stores that number back in the analysis. Each run then draws values
 * for one component, counts those that reach the observed one, and derives a P value, its error
 * and the histogram classes. print_histogram comes after the runs, because it reads the classes
 * they leave in each Test. For FIS, the observed values are computed first, counted against after
 * each permutation and divided at the end.
 */
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>

#include "amova/amova_design_util.h"
#include "core/counts.h"
#include "core/escape.h"
#include "core/resfile.h"
#include "core/references.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/sumstat.h"

namespace amova_detail {

// These flags stay on the stream, and the masks clear any competing notation or alignment.
// Precision is left to put.
void set_table_format(std::ostream& os) {
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.setf(std::ios::showpoint);
}

// The precision stays changed after the call, so later plain output uses p unless it sets its own.
void put(std::ostream& os, double v, int w, int p) {
    os.precision(p);
    if (std::isfinite(v))
        os << std::setw(w) << v;
    else
        os << std::setw(w) << "N.A.";
}

// The batch form has no padding and writes "NA", unlike the "N.A." of the tables.
void put_batch(std::ostream& os, double v) {
    if (std::isfinite(v))
        os << v;
    else
        os << "NA";
}

void put_batch_values(std::ostream& os, std::initializer_list<double> values) {
    for (double v : values) {
        os << "\t";
        put_batch(os, v);
    }
}

void print_rule(std::ostream& os) { os << std::string(70, '-') << "\n"; }

// Labels and values are walked in parallel and only the labels end the loop, so there must be at
// least as many values as labels.
void print_indices(std::ostream& os, std::initializer_list<const char*> labels,
                   std::initializer_list<double> values) {
    os << " Fixation Indices\n";
    const double* v = values.begin();
    for (const char* label : labels) {
        os << label;
        put(os, *v++, 12, 5);
        os << "\n";
    }
    os << std::string(70, '-') << std::endl;
}

// Entries must not be null here, because each is dereferenced. Amova::compute_SSDWP, in contrast,
// skips null ones.
double within_ssd_sum(const std::vector<Population*>& pops, const DistMat& m) {
    double S = 0;
    for (Population* p : pops) S += *ssdwp_div_freq(*p, m);
    return S;
}

void print_block_head(std::ostream& os) {
    os << "\n--------------------------\n"
       << "AMOVA design and results :\n"
       << "--------------------------\n\n";
    References(os, my_string("Weir_Cockerham"), 0);
    References(os, my_string("Excoffier_Smouse_Quattro"), 1);
    References(os, my_string("Weir"), 2);
    print_rule(os);
    os << " Source of                  Sum of      Variance         Percentage\n"
       << " variation      d.f.        squares     components       of variation\n";
    print_rule(os);
    set_table_format(os);
}

// The label text carries its own padding and dfWidth makes up the rest, so that the df columns
// line up. A component of 1.5 in a total of 6 prints 25.00, while a total of 0 gives a non-finite
// share and prints "N.A.".
void print_row(std::ostream& os, const char* labels, int df, int dfWidth, double ssd, double comp,
               const char* name, double total, const char* after) {
    os << labels << std::setw(dfWidth) << df;
    put(os, ssd, 15, 3);
    put(os, comp, 15, 5);
    os << name;
    put(os, comp / total * 100, 17, 2);
    os << after;
}

void print_total(std::ostream& os, int df, double ssd, double total) {
    print_rule(os);
    os << " Total" << std::setw(13) << df;
    put(os, ssd, 15, 3);
    put(os, total, 15, 5);
    os << "\n";
    print_rule(os);
}

// Any infinity is stored as NaN too, and the flag is raised even when the value is undefined.
void store_sumstat(double& slot, bool& flag, double v) {
    slot = std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
    flag = true;
}

// Takes two gene copies per individual. With size 20, sswp 14 and sswi 5, m is 10, vc is 0.5 and
// vb is ((14 - 5) / 9 - 0.5) / 2 = 0.25, so the index is 0.25 / 0.75 = 0.3333. With one individual
// or fewer, vb is set to 0, which avoids dividing by m - 1.
double population_fis(double sswp, double sswi, double size) {
    const double m = size / 2;
    const double vc = sswi / m;
    const double vb = m > 1 ? ((sswp - sswi) / (m - 1) - vc) / 2 : 0;
    return vb + vc != 0 ? vb / (vb + vc) : kUndefinedIndex;
}

}  // namespace amova_detail

using namespace amova_detail;

// Stores the observed values, so it must run while the populations still hold the sums of the
// unpermuted data.
void Amova::compute_population_fis() {
    if (!sett->PopSpecificFIS) return;
    for (std::size_t p = 0; p < pops.size(); ++p)
        popFIS[p] = population_fis(pops[p]->ssdWithinPerCopy, pops[p]->ssdWithinIndividuals,
                                   pops[p]->sampleSize);
}

void Amova::count_population_fis() {
    if (!sett->PopSpecificFIS) return;
    for (std::size_t p = 0; p < pops.size(); ++p) {
        const double f = population_fis(pops[p]->ssdWithinPerCopy, pops[p]->ssdWithinIndividuals,
                                        pops[p]->sampleSize);
        // Ties count towards the P value. A permutation in which the index is undefined counts as
        // not reaching the observed value, but it stays in the divisor.
        if (f != kUndefinedIndex && f >= popFIS[p]) popFISTestCount[p] += 1;
    }
}

void Amova::finish_population_fis() {
    if (!sett->PopSpecificFIS) return;
    // Turns counts into P values in place, so it may run only once per test. The divisor has to be
    // the number of permutations really done, which is why TestRun writes its adjusted count back.
    for (double& c : popFISTestCount) c /= nbPermutations;
    if (print == 1) print_fis_table(true);
}

namespace {

MY_TArrayAsVector<double>& record_vector(amova_results& r, int component) {
    switch (component) {
    case 0: return r.Va;
    case 1: return r.Vb;
    case 2: return r.Vc;
    default: return r.Vd;
    }
}

const my_string& file_name(const settings& s, int component) {
    switch (component) {
    case 0: return s.NullDistribFileVa;
    case 1: return s.NullDistribFileVb;
    case 2: return s.NullDistribFileVc;
    default: return s.NullDistribFileVd;
    }
}

bool value_before(const FloatsAndPops* x, const FloatsAndPops* y) { return x->value < y->value; }
bool double_before(const double& x, const double& y) { return x < y; }

}  // namespace

// Splits the permutations into k batches of b for the error estimate. A request of 1000 gives k =
// 31 and b = 1000 / 31 + 1 = 33. run() divides the hits of each batch by b, so perm has to equal k
// * b.
Amova::TestRun::TestRun(Amova& amova, const bool (&components)[4]) : a(amova) {
    perm = a.nbPermutations;
    k = static_cast<int>(std::sqrt(static_cast<double>(perm)));
    if (k < 1) k = 1;
    b = perm / k + 1;
    // The constructor refused a count whose batches pass the int range.
    perm = static_cast<int>(batched_count(perm));
    a.nbPermutations = perm;
    nclasses = static_cast<int>(std::sqrt(static_cast<double>(perm)));
    // At least 3 classes keeps the divisor nclasses - 2 in run() above zero. A count of 100 gives
    // 10 classes, and from 441 upwards the limit of 20 applies.
    if (nclasses < 3) nclasses = 3;
    if (nclasses > 20) nclasses = 20;
    // The permuted values are kept only where something reads them: the
    // null distribution files and histograms, and the record of one locus,
    // whose summary adds them up over the loci. Otherwise counts suffice and
    // memory does not grow with the number of permutations.
    keepValues = a.sett->KeepNullDistrib != 0;
    keepRecord = keepValues || a.locus == 1;
    for (int c = 0; c < 4; ++c)
        if (components[c]) record_vector(*a.results, c).Reallocate(keepRecord ? perm : 0);
}

// Returns 1 when the test is complete and 0 when it was cancelled or the component has no file
// name. After a 0, the P values and histogram classes of t have not been set by this call.
int Amova::TestRun::run(Test& t) {
    settings& s = *a.sett;
    std::vector<float> batch(static_cast<std::size_t>(k) + 2, 0.0f);
    long long beyond = 0, equal = 0;
    MY_TArrayAsVector<double>& rec = record_vector(*a.results, t.component);
    t.values.clear();
    t.popValues.clear();
    if (keepValues && t.withPops)
        t.popValues.reserve(static_cast<std::size_t>(perm) + 1);
    else if (keepValues)
        t.values.reserve(static_cast<std::size_t>(perm) + 1);
    const std::clock_t start = std::clock();
    for (int i = 0; i < perm; ++i) {
        const double x = t.next();
        // Differences below 1e-10 are treated as ties, so rounding noise cannot push a value equal
        // to the observed one to either side.
        if (std::fabs(x - t.observed) < 1e-10) {
            ++equal;
            // Draws are dealt to the batches in turn: with k = 31, draws 0, 31 and 62 all go to
            // batch 0. Ties are added here as well as values beyond, because the error belongs to
            // the P value that includes both.
            batch[i % k] += 1;
        } else if (t.lower ? x < t.observed : x > t.observed) {
            ++beyond;
            batch[i % k] += 1;
        }
        if (keepValues && t.withPops)
            t.popValues.emplace_back(
                new FloatsAndPops(x, static_cast<int>(a.pops.size()), a.pops.data()));
        else if (keepValues)
            t.values.push_back(x);
        // The record receives values in draw order, before the sorting below, because the summary
        // over loci adds value j of each locus together.
        if (keepRecord) rec.Add(x);
        if (i % 100 == 0) {
            settings::global_work_done =
                static_cast<float>(settings::global_work_done + t.workPer100);
            settings::print_message();
            // Cancelling is noticed only here, once in 100 draws, and the values already added to
            // the record stay there.
            if (s.CancelRun) return 0;
        }
    }
    if (t.withPops) {
        // Sorts plain pointers and then hands them back to their owners. Each slot is released
        // before its reset; otherwise the reset would delete an object that order still points to.
        // Two slots can briefly own the same object, so nothing may leave this loop early.
        std::vector<FloatsAndPops*> order;
        for (auto& p : t.popValues) order.push_back(p.get());
        my_array_detail::quick_sort_slots(static_cast<int>(order.size()), order.data(),
                                          &value_before);
        for (std::size_t i = 0; i < order.size(); ++i) {
            t.popValues[i].release();
            t.popValues[i].reset(order[i]);
        }
        for (auto& p : t.popValues) t.values.push_back(p->value);
    } else {
        my_array_detail::quick_sort_slots(static_cast<int>(t.values.size()), t.values.data(),
                                          &double_before);
    }
    // This is processor time, not elapsed time. It covers the draws and the sorting but not the
    // writing of the file.
    const long long ms =
        static_cast<long long>(static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC);

    const my_string& name = file_name(s, t.component);
    // The name is checked whether or not distributions are kept, so each tested component needs
    // one.
    if (name.length == 0) {
        // The table holds the messages of Vb, Vc and Vd right after that of Va.
        static_assert(kMsgMissingVarDFile == kMsgMissingVarAFile + 3, "Va..Vd messages adjoin");
        E.error(t.missingKind, t.design, kMsgMissingVarAFile + t.component);
        return 0;
    }
    if (s.KeepNullDistrib) {
        TResultStream f;
        if (f.open(name.str, std::ios::out | std::ios::trunc)) {
            f << "File creation time    " << a.timeStamp << "\n"
              << "===============================================\n\n"
              << "Number of permutations : " << perm << "\n"
              << "Time for computation   : " << ms << " ms\n\n"
              << "Results : V" << static_cast<char>('a' + t.component) << "\n"
              << "============\n"
              << "\n";
            if (t.withPops || t.popList) a.print_popvect(&f);
            if (t.withPops) {
                for (auto& p : t.popValues) a.print_p(*p, &f);
            } else {
                for (double& v : t.values) print_VXL_DOUBLE(v, &f);
            }
        }
        *_AOS_ << "\t\tdone ! (" << ms << " ms)";
        if (t.lineEndAfterMs) *_AOS_ << "\n";
        *_AOS_ << "\tResults in file : \""
               << escaped_text(name.str, static_cast<size_t>(name.length)) << "\"\n";
    }

    // With 1023 permutations, 30 values beyond and 3 equal give 0.0293, 0.0029 and a P value of 33
    // / 1023 = 0.0323. The observed value is not counted as a draw, so P can be 0.
    t.pBeyond = static_cast<double>(beyond) / perm;
    t.pEqual = static_cast<double>(equal) / perm;
    t.p = static_cast<double>(beyond + equal) / perm;
    float sd = 0;
    if (k >= 2) {
        const float pf = static_cast<float>(t.p);
        // The product is taken in double because k * (k - 1) is not guaranteed to fit an int. With
        // a single batch there is no spread to measure and the error stays 0.
        const float kk = static_cast<float>(static_cast<double>(k) * (k - 1));
        float sum = 0;
        for (int j = 0; j < k; ++j) {
            const float q = batch[j] / static_cast<float>(b);
            sum += (q - pf) * (q - pf);
        }
        // Standard error of the mean over batches. With k = 2, b = 3 and 1 and 2 hits, the
        // fractions 0.333 and 0.667 around 0.5 sum to 0.0556; divided by 2, the root is 0.167.
        sd = std::sqrt(sum / kk);
    }
    t.sd = sd;

    if (a.print == 1 && s.ResultsStream) {
        std::ostream& os = *s.ResultsStream;
        set_table_format(os);
        // One TestRun serves several components, and the flag keeps the heading to the first that
        // prints.
        if (!headDone) {
            os << "\nSignificance tests (" << perm << " permutations)\n"
               << "------------------\n\n";
            headDone = true;
        }
        os.precision(5);
        os << t.label << std::setw(8) << t.pBeyond << std::endl;
        os << "             P(rand. value = obs. value)  = " << std::setw(8) << t.pEqual
           << std::endl;
        os << "                                  P-value = " << std::setw(8) << t.p << "+-" << sd
           << "\n\n";
    }

    if (s.KeepNullDistrib && !t.values.empty()) {
        const double lo = t.values.front();
        const double hi = t.values[static_cast<std::size_t>(perm) - 1];
        // Dividing by nclasses - 2 puts the highest value on a lower class bound, since classes
        // exclude their upper bound. With 5 classes from 0 to 3, the width is 1 and the bounds are
        // 0 to 4, so the value 3 falls in class 3. The last class only closes the one before it,
        // and its count stays 0.
        const float w = static_cast<float>((hi - lo) / (nclasses - 2));
        t.classBounds.assign(static_cast<std::size_t>(nclasses), 0.0f);
        t.classCounts.assign(static_cast<std::size_t>(nclasses), 0);
        for (int j = 0; j < nclasses; ++j) t.classBounds[j] = static_cast<float>(lo + j * w);
        for (double v : t.values)
            for (int j = 0; j + 1 < nclasses; ++j)
                if (t.classBounds[j] <= v && v < t.classBounds[j + 1]) {
                    ++t.classCounts[j];
                    break;
                }
    }
    return 1;
}

void Amova::TestRun::print_histogram(std::ostream& os, const std::vector<Test*>& tests,
                                     const std::vector<double>& observed, int observedWidth,
                                     bool resetPrecision) {
    os << "\n\nHistogram of variance components null distributions\n"
       << "===================================================\n"
       << std::endl;
    static const char* const kNames[4] = {"Va", "Vb", "Vc", "Vd"};
    for (Test* t : tests) os << std::setw(10) << " " << std::setw(10) << kNames[t->component];
    os << std::endl;
    for (int j = 0; j < nclasses; ++j) {
        for (Test* t : tests) {
            // A test has no classes when the distributions were not kept, and zeros then hold its
            // two columns.
            if (t->classBounds.size() < 2) {
                os << std::setw(10) << 0.0 << std::setw(10) << 0;
                continue;
            }
            const double width = t->classBounds[1] - t->classBounds[0];
            // Prints the middle of the class, 0.5 for bounds 0 and 1. Passing the stream's own
            // precision keeps put from changing it.
            put(os, t->classBounds[j] + width * 0.5, 10, static_cast<int>(os.precision()));
            os << std::setw(10) << t->classCounts[j];
        }
        os << std::endl;
    }
    os << "\nObserved  values:"
       << "\n-----------------";
    os.setf(std::ios::fixed, std::ios::floatfield);
    // Observed values are matched to tests by position, and the shorter list ends the loop.
    for (std::size_t i = 0; i < tests.size() && i < observed.size(); ++i) {
        os << "\n" << kNames[tests[i]->component] << " : ";
        put(os, observed[i], observedWidth, 8);
    }
    // Without this reset the precision of 8 from the observed values stays on the stream.
    if (resetPrecision) os.precision(5);
    os << std::endl;
}
