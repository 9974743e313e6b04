// The EM block of a sample of unknown phase: the conventional estimation
// over all loci or the zipper over growing windows of loci, their report
// (summary, haplotype table, genotype frequencies) and the bootstrap
// standard deviations.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/xml.h"
#include "model/alldb.h"
#include "model/model_shared.h"
#include "model/pheno.h"
#include "phase/beyond_em.h"
#include "phase/em_subsets.h"
#include "phase/phase_estimation.h"
#include "population/popgen.h"

namespace {

constexpr const char* kBlockContext = "PopGenetics::comp_gam_phase_EM()";

// The method's citation, in the document's form.
void write_reference(std::ostream& os) {
    // text points into cite, so cite has to live until the text is written; a null string prints
    // as an empty reference.
    const my_string cite = References::get_reference(my_string("Excoffier_Slatkin"));
    const char* text = cite.str ? cite.str : "";
    // In XML output the reference is an element of its own, so the open data element is closed
    // before it and reopened after it; the caller must be inside a data element.
    if (xmlOutput)
        os << "Reference: </data>\n<Reference>" << text << "</Reference>\n<data>\n";
    else
        os << "Reference: <i>" << text << "</i>"
           << "\n";
}

// The settings every estimation of one block call shares.
struct EMRun {
    // Overwritten by every estimation that is given this run, so a count worth keeping is copied
    // before the next one, as estimate_by_zipper() does.
    int maxima = 0;
    int model = 0;
    // Starts as the fixed value of the settings and goes by reference into the estimation, which
    // stores the coefficient here when it estimates one.
    double f = 0;
    int compact = 0;
    int starts = 0;
    int iterations = 0;
    double epsilon = 0;
};

// One locus order of the zipper: its databases of the last two steps.
struct ZipOrder {
    // The first step estimates straight into the prev pair; a later step fills the cur pair, uses
    // prev_hapl as its restriction and then copies cur over prev for the step after it.
    TPhenDB prev_pheno, cur_pheno;
    TPopHaploDB prev_hapl, cur_hapl;
};

}  // namespace

namespace beyond_em {

// The tests stop at the first bad value, so one call reports one key at most. Limits that matter
// only to a feature are tested only when it is on: bootstrap starts need bootstraps, the window
// needs the zipper.
bool settings_usable(settings const& s, int loci) {
    auto refuse = [](const char* key, double value) {
        char line[200];
        std::snprintf(line, sizeof line, "\tEM haplotype estimation not run: %s=%g\n", key, value);
        *_AOS_ << line << std::flush;
        std::string ctx = std::string(kBlockContext) + ": " + key;
        E.error(ERROR, my_string(ctx.c_str()), kMsgInvalidKeywordValue);
        return false;
    };
    if (s.InitialConditionsEM < 1) return refuse("InitialConditionsEM", s.InitialConditionsEM);
    if (s.MaximumNumOfIterationsEM < 1)
        return refuse("MaximumNumOfIterationsEM", s.MaximumNumOfIterationsEM);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too; the inbreeding test below does the same.
    if (!(s.EpsilonValue > 0)) return refuse("EpsilonValue", s.EpsilonValue);
    if (s.NumBootstrapReplicatesEM < 0)
        return refuse("NumBootstrapReplicatesEM", s.NumBootstrapReplicatesEM);
    if (s.NumBootstrapReplicatesEM > 0 && s.NumInitCondBootstrapEM < 1)
        return refuse("NumInitCondBootstrapEM", s.NumInitCondBootstrapEM);
    if (!(s.EMInbreedingFixedVal >= 0 && s.EMInbreedingFixedVal < 1))
        return refuse("EMInbreedingFixedVal", s.EMInbreedingFixedVal);
    // The same condition selects the zipper in comp_gam_phase_EM(), and the two must stay alike:
    // estimate_by_zipper() divides by the window size and relies on it lying within 1 .. loci.
    if (s.EMUseZipper == 1 && s.ComputeAllHaplotypesEM) {
        // A window must fit the loci at least once, and there must be an order.
        if (s.EMWinSize < 1 || s.EMWinSize > loci) return refuse("EMWinSize", s.EMWinSize);
        if (s.EMNumZipRandOrders < 0) return refuse("EMNumZipRandOrders", s.EMNumZipRandOrders);
    }
    return true;
}

std::string format_lnl(double lnl, bool show_point) {
    if (lnl != lnl) return "NA";
    char buf[64];
    // Ten significant digits either way: -1234.5 becomes "-1234.500000" with the point shown and
    // "-1234.5" without.
    std::snprintf(buf, sizeof buf, show_point ? "%#.10g" : "%.10g", lnl);
    return buf;
}

}  // namespace beyond_em

// Each round draws a sample from the estimated frequencies, re-estimates it without inbreeding and
// adds the result to sums kept in estimate; calc_sd() turns the sums into deviations after the
// last round. The unnamed argument is ignored, since the starts come from NumInitCondBootstrapEM.
void calc_sd_hapl_freq(Population& pop, TPhenDB& db, TPopHaploDB& estimate, settings& s,
                       int const& /*initialConditions*/, int const& bootstraps,
                       int const& maxIterations, double const& epsilon) {
    // A separate database for the re-estimated frequencies, so that the ones being sampled from
    // are not overwritten.
    TPopHaploDB work(estimate);
    const int n = db.nb_individuals();
    double drop_all = 2;
    for (int b = 0; b < bootstraps; ++b) {
        TPhenDB replicate(n, estimate);
        work.cleanDB(drop_all);
        replicate.convert_freq_to_real();
        int maxima = 0;
        double f = 0;
        const double L =
            calc_ML_hapl_freq_hill95_LD(pop, replicate, work, s, maxima, 0, f, nullptr, nullptr, 0,
                                        s.NumInitCondBootstrapEM, maxIterations, epsilon);
        // -1000 can also be a true log-likelihood, so the cancel flag is asked as well before the
        // rounds are abandoned.
        if (L == -1000 && s.CancelRun) return;
        estimate.sums_hapl_frequencies(work, 1e-7);
    }
    estimate.calc_sd(bootstraps);
    // One replicate has no spread; its sums are no deviation to print.
    if (bootstraps == 1)
        for (int h = 0; h < estimate.num_haplotypes(); ++h) estimate.at(h)->sum_sq = 0;
}

namespace {

// The settings of one block call, read once at entry.
EMRun em_run_of(settings const& s) {
    EMRun run;
    run.model = s.EMEstimateInbreedingCoeff;
    run.f = s.EMInbreedingFixedVal;
    run.compact = s.CompactHaplotypeDataBaseEM;
    run.starts = s.InitialConditionsEM;
    run.iterations = s.MaximumNumOfIterationsEM;
    run.epsilon = s.EpsilonValue;
    return run;
}

// The zipper's best locus order: its estimate and what the report shows.
struct ZipperResult {
    int status = 1;  // 1 done, 0 out of memory, -1000 cancelled
    double lnl = TPhenDB::kImpossibleLnL;
    int maxima = 0;
    // With one window the later steps never run and the cur pair stays empty, so the accessors
    // must return the prev pair.
    bool last_is_first = true;  // the estimate sits in the first step's databases
    std::vector<int> sel, order;
    std::unique_ptr<ZipOrder> dbs;  // none when no order was estimated

    // Both accessors dereference dbs, so callers have to test it first.
    TPhenDB& pheno() const { return last_is_first ? dbs->prev_pheno : dbs->cur_pheno; }
    TPopHaploDB& hapl() const { return last_is_first ? dbs->prev_hapl : dbs->cur_hapl; }
};

// The zipper estimation: R locus orders (random ones when asked), each
// growing the loci K windows of W at a time; the best order is kept.
ZipperResult estimate_by_zipper(PopGenetics& pop, settings& s, EMRun& run, int L, int W, int R) {
    ZipperResult best;
    // For 10 loci and windows of 3, K is 3 and the locus at the tenth position of the order takes
    // no part. settings_usable() has ensured 1 <= W <= L, so K is at least 1.
    const int K = L / W;  // the loci of an incomplete last window stay out
    // The masks are handed to build_sub_PhenDB() with this length, so they cover the larger of the
    // two locus counts; entries from L on stay 0, because order holds only 0 .. L-1.
    const int mask_len = std::max(L, pop.alleleDB ? pop.alleleDB->num_loci() : 0);
    std::vector<int> cur_sel, prev_sel, order;
    std::unique_ptr<ZipOrder> z;
    try {
        cur_sel.assign(static_cast<size_t>(mask_len), 0);
        prev_sel.assign(static_cast<size_t>(mask_len), 0);
        order.assign(static_cast<size_t>(L), 0);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, kBlockContext, kMsgNotEnoughMemory);
        best.status = 0;
        return best;
    }
    for (int r = 0; r < R; ++r) {
        try {
            z.reset(new ZipOrder());
        } catch (const std::bad_alloc&) {
            E.error(MEMORY, kBlockContext, kMsgNotEnoughMemory);
            best.status = 0;
            return best;
        }
        std::fill(cur_sel.begin(), cur_sel.end(), 0);
        std::fill(prev_sel.begin(), prev_sel.end(), 0);
        for (int i = 0; i < L; ++i) order[static_cast<size_t>(i)] = i;
        if (s.EMNumZipRandOrders != 0) {
            for (int i = L - 1; i >= 1; --i) {
                const int j = static_cast<int>(model_shared::running_uniform() * i);
                std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);
            }
        }
        // First window: both masks get the same loci, because prev_sel must describe the loci that
        // prev_hapl is about to hold.
        for (int p = 0; p < W; ++p) cur_sel[order[p]] = prev_sel[order[p]] = 1;
        z->prev_pheno.build_sub_PhenDB(cur_sel.data(), pop.individuals, mask_len);
        double lnl = calc_ML_hapl_freq_hill95_LD(pop, z->prev_pheno, z->prev_hapl, s, run.maxima,
                                                 run.model, run.f, nullptr, nullptr, run.compact,
                                                 run.starts, run.iterations, run.epsilon);
        for (int step = 1; step < K && !Population::em_not_run(lnl) && lnl != -1000; ++step) {
            // cur_sel grows by one window while prev_sel still marks the loci of prev_hapl, the
            // database passed with it as the restriction. With W = 2 and the natural order, step 1
            // estimates loci 0 to 3 restricted by the haplotypes of loci 0 and 1.
            for (int p = step * W; p < (step + 1) * W; ++p) cur_sel[order[p]] = 1;
            z->cur_pheno.build_sub_PhenDB(cur_sel.data(), pop.individuals, mask_len);
            lnl = calc_ML_hapl_freq_hill95_LD(pop, z->cur_pheno, z->cur_hapl, s, run.maxima,
                                              run.model, run.f, &z->prev_hapl, prev_sel.data(),
                                              run.compact, run.starts, run.iterations, run.epsilon);
            // prev_sel may catch up only after the estimation; the copies below then make the prev
            // databases match it again.
            for (int p = step * W; p < (step + 1) * W; ++p) prev_sel[order[p]] = 1;
            z->prev_pheno = z->cur_pheno;
            z->prev_hapl = z->cur_hapl;
        }
        if (lnl == -1000 && s.CancelRun) {
            best.status = -1000;
            return best;
        }
        if (Population::em_not_run(lnl)) {
            // A sample that cannot be estimated ends the search and drops any earlier best; the
            // report then shows NA for the likelihood and leaves the tables out.
            best.dbs.reset();
            best.lnl = lnl;
            break;
        }
        // Strictly greater, so among equal likelihoods the earliest order stays.
        if (lnl > best.lnl) {
            best.lnl = lnl;
            best.maxima = run.maxima;
            best.last_is_first = K == 1;
            best.sel = cur_sel;
            best.order = order;
            best.dbs = std::move(z);
        }
    }
    return best;
}

// The title of either version's report, underlined, and the lines both
// begin with; the epsilon in exponential notation.
void write_report_head(std::ostream& os, const std::string& title, const PopGenetics& pop,
                       settings const& s, int maxima) {
    const std::string rule(title.size(), '-');
    os << "\n" << rule << "\n" << title << "\n" << rule << "\n";
    os << "No. of gene copies in sample                : " << pop.sampleSize << "\n";
    os << "No. of random initial conditions for EM     : " << s.InitialConditionsEM << "\n";
    os << "No. of different maximum likelihoods found  : " << maxima << "\n";
    // The scientific flag remains set on the stream, which is why both callers clear the float
    // field before they print likelihoods.
    os << std::scientific;
    os << "Epsilon value for stopping iterations       : " << s.EpsilonValue << "\n";
}

void write_zipper_report(std::ostream& os, const PopGenetics& pop, settings const& s,
                         const EMRun& run, const ZipperResult& best, int L, int W, int R) {
    write_report_head(os, "Zipper version of the EM algorithm", pop, s, best.maxima);
    os << "\nWindow size for zipper EM                   : " << W << "\n";
    os << "Number or loci order                        : " << R << "\n";
    os << "Loci within window                          : ";
    for (int p = 0; p < L && !best.order.empty(); ++p) {
        // order gives the sequence of use and sel drops the loci of an incomplete window; loci are
        // printed counting from 1. With order 2, 0, 1 and one window of 2 the line reads "3 1".
        const int locus = best.order[static_cast<size_t>(p)];
        if (best.sel[static_cast<size_t>(locus)]) os << locus + 1 << " ";
    }
    os << "\n";
    // Fixed added to scientific: general notation, ten digits.
    os.unsetf(std::ios::floatfield);
    os << std::setprecision(10);
    os << "LogLhood  : " << beyond_em::format_lnl(best.lnl, false) << "\n";
    if (run.model && best.dbs)
        os << "Inbreeding coefficient                      : "
           << beyond_em::format_lnl(best.pheno().inbreeding_coeff, false) << "\n";
    *_AOS_ << "\t\tdone." << std::endl;
    if (best.dbs) {
        best.hapl().print(os, 1, s.FrequencyThreshold);
        os << "\n//------------------------------------------------------\n\n";
        best.pheno().printGenotypeFrequencies(os, s.FrequencyThreshold);
    }
}

// The zipper version: 1 when done, 0 out of memory, -1000 cancelled.
int zipper_block(PopGenetics& pop, settings& s, EMRun& run, std::ostream& os, int L) {
    run.compact = 0;
    // Splits phenotypes counted several times into one entry per individual. This changes
    // pop.individuals itself, so allele tables computed after the zipper work on the split entries
    // too.
    pop.individuals.explode_base();
    const int W = s.EMWinSize;
    // Zero random orders still means one pass, over the loci in their natural order.
    const int R = s.EMNumZipRandOrders == 0 ? 1 : s.EMNumZipRandOrders;
    *_AOS_ << "\t\tComputing ML haplotype frequencies using the EM algorithm...\n";
    const ZipperResult best = estimate_by_zipper(pop, s, run, L, W, R);
    if (best.status != 1) return best.status;
    if (s.PrintResults) write_zipper_report(os, pop, s, run, best, L, W, R);
    return 1;
}

void write_conventional_summary(std::ostream& os, const PopGenetics& pop, settings const& s,
                                const EMRun& run, double lnl) {
    write_report_head(os, "Conventional EM algorithm  (one pass)", pop, s, run.maxima);
    // Fixed added to scientific: general notation with the point kept.
    os.unsetf(std::ios::floatfield);
    os << std::showpoint << std::right << std::setprecision(10);
    os << "LogLHood  : " << beyond_em::format_lnl(lnl, true) << "\n\n";
    write_reference(os);
    os << "\n";
    if (run.model)
        os << "Inbreeding coefficient                      : "
           << beyond_em::format_lnl(
                  Population::em_not_run(lnl) ? lnl : pop.individuals.inbreeding_coeff, true)
           << "\n";
    *_AOS_ << "\t\tdone." << std::endl;
}

// The conventional version over all loci, with its bootstrap deviations and
// the two-locus tables: 1 when done, -1000 cancelled.
int conventional_block(PopGenetics& pop, settings& s, EMRun& run, std::fstream& os) {
    const int bootstraps = s.NumBootstrapReplicatesEM;
    // Leaves the frequencies in pop.popHaplotypes and the coefficient in pop.individuals; the
    // summary, the bootstrap and the tables read them from there.
    const double lnl = calc_ML_hapl_freq_hill95_LD(
        pop, pop.individuals, pop.popHaplotypes, s, run.maxima, run.model, run.f, nullptr, nullptr,
        run.compact, run.starts, run.iterations, run.epsilon);
    if (s.PrintResults) write_conventional_summary(os, pop, s, run, lnl);
    // A refused sample has no estimate to show; its pairs of loci can
    // still be estimated.
    if (!Population::em_not_run(lnl)) {
        if (bootstraps == 0) {
            os << "Standard deviations not computed "
               << "\n";
        } else {
            os << "No. of bootstraps for generating s.d.'s      : " << bootstraps << "\n";
            settings::message = "Computing ML hapl. freq. standard deviations ...";
            settings::print_message();
            if (s.CancelRun) return -1000;
            *_AOS_ << "\t\tComputing ML haplotype frequencies standard deviations ...\n";
            // Must come before the table is printed, because the deviations are stored in
            // popHaplotypes. The stopping value is a fixed 1e-7 here, not EpsilonValue.
            calc_sd_hapl_freq(pop, pop.individuals, pop.popHaplotypes, s, s.InitialConditionsEM,
                              bootstraps, s.MaximumNumOfIterationsEM, 1e-7);
            *_AOS_ << "\t\tdone !" << std::endl;
        }
        pop.popHaplotypes.print(os, 1, s.FrequencyThreshold);
        pop.individuals.printGenotypeFrequencies(os, s.FrequencyThreshold);
    }
    if (s.ComputeAllSubHaplotypesEM) {
        settings::message = "Computing bi-locus haplotype ML frequencies ...";
        settings::print_message();
        if (s.CancelRun) return -1000;
        os << " \n \n*************************************************************"
           << " \n\nBi-locus ML haplotype frequencies : \n\n"
           << "(" << bootstraps << " bootstrap replicates)"
           << "\n";
        *_AOS_ << "\t\tAnalyzing all pairs of loci...\n";
        calc_all_pairs(pop, os, pop.individuals, s, s.InitialConditionsEM, bootstraps,
                       s.MaximumNumOfIterationsEM, s.EpsilonValue);
        *_AOS_ << "\t\tdone !" << std::endl;
    }
    return 1;
}

// The allele frequencies of every locus.
void allele_tables(PopGenetics& pop, settings& s, std::fstream& os) {
    const int bootstraps = s.NumBootstrapReplicatesEM;
    os << " \n \n*************************************************************"
       << " \n\nAllele frequencies : \n\n"
       << "(" << bootstraps << " bootstrap replicates)\n";
    *_AOS_ << "\t\tAnalyzing all loci...\n";
    calc_all_sites(pop, os, pop.individuals, s, s.InitialConditionsEM, bootstraps,
                   s.MaximumNumOfIterationsEM, s.EpsilonValue);
    *_AOS_ << "\t\tdone !" << std::endl;
}

}  // namespace

int comp_gam_phase_EM(PopGenetics& pop, settings& s) {
    const int L = pop.individuals.num_loci();
    // Nothing asked for counts as done. ComputeAllSubHaplotypesEM alone does not start the block,
    // since the pair tables are reached only through the conventional estimation.
    if (!(s.ComputeAllHaplotypesEM || s.ComputeAllAllelesEM)) return 1;
    // A refusal has been reported already and returns 1 like a finished block; only a cancel or a
    // lack of memory gives another value.
    if (!beyond_em::settings_usable(s, L)) return 1;

    // Stands in when no result file is open: a stream without a file discards what is written, so
    // the code below needs no test of its own.
    std::fstream unattached;
    std::fstream& os =
        (s.ResultsStream && s.ResultsStream->is_open()) ? *s.ResultsStream : unattached;
    EMRun run = em_run_of(s);
    if (s.EMUseZipper == 1 && s.ComputeAllHaplotypesEM) {
        const int done = zipper_block(pop, s, run, os, L);
        if (done != 1) return done;
        if (!s.ComputeAllAllelesEM) return 1;
    }
    if (s.ComputeAllHaplotypesEM) {
        const int done = conventional_block(pop, s, run, os);
        if (done != 1) return done;
    }
    if (s.ComputeAllAllelesEM) allele_tables(pop, s, os);
    return 1;
}
