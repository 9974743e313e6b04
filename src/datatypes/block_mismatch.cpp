// The mismatch block of the per-sample driver: the distribution of pairwise
// differences, the expansion fits of DNA and RFLP samples with their batch
// rows, and the moment fit of microsatellite and standard samples.
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "core/glbobj.h"
#include "core/references.h"
#include "core/settings.h"
#include "core/textstream.h"
#include "datatypes/blocks.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "demography/mismatchfit.h"

namespace sampledriver {

namespace {

// A fresh stream for each number keeps the precision and the fixed flag from staying on the
// document. The width is a minimum, so fixed(2.5, 12, 3) gives seven blanks and 2.500, while a
// longer number is printed whole and pushes its column out.
std::string fixed(double v, int width, int decimals) {
    TTextStream os;
    os << std::fixed << std::setprecision(decimals) << std::setw(width) << v;
    return os.str();
}

std::string right(long long v, int width) {
    TTextStream os;
    os << std::setw(width) << v;
    return os.str();
}

std::string plain(double v) {
    TTextStream os;
    os << v;
    return os.str();
}

// Code 0 and whatever lies outside 1 to 6 read as the plain pairwise difference.
const char* dna_method_name(int code) {
    switch (code) {
    case 1: return "Jukes and Cantor";
    case 2: return "Kimura 2P";
    case 3: return "Proportion of difference";
    case 4: return "Tajima and Nei";
    case 5: return "Tamura";
    case 6: return "Tamura and Nei";
    default: return "Pairwise difference";
    }
}

// The short form goes to the batch rows, the long form above to the document. Both switch on the
// same codes, so a method added to one has to be added to the other.
const char* dna_method_code(int code) {
    switch (code) {
    case 1: return "JC";
    case 2: return "K2P";
    case 3: return "%Diff";
    case 4: return "TajNei";
    case 5: return "Tam";
    case 6: return "TamNei";
    default: return "#Diff";
    }
}

// The sample size is held as a double and is cut to a whole number first. Ten gene copies give 9 *
// 10 / 2 = 45 pairs; none, one or a negative size gives 0. Of two neighbouring numbers one is
// even, so the halving is exact.
long long number_of_pairs(double n) {
    const long long k = n > 0 ? static_cast<long long>(n) : 0;
    return (k - 1) * k / 2;
}

// A fitted value on a batch row: "NA" when the fit failed.
std::string value(double v, bool failed) { return failed ? "NA" : plain(v); }

// Collects what a fit needs to know about the sample. It has to run after compute_mm_distr, since
// the counts and the last expected class are read from the population. The simulations are
// attached last, to a record whose counts are already filled. A sample size that is not above 0 is
// passed on as 0 gene copies.
MismatchObservation observation(PopGenetics& p) {
    MismatchObservation o;
    o.counts = p.mm_counts;
    o.largest_diff = p.max_pairwise_diff;
    o.last_expected = p.mm_max_class;
    o.gene_copies = p.sampleSize > 0 ? static_cast<int>(p.sampleSize) : 0;
    o.pol_sites = p.num_poly_loci;
    attach_expansion_simulations(o, p);
    return o;
}

// Both fits call this between init_data and their first solve, so that the replicates and alpha
// are in place when solving starts. A negative number of bootstraps becomes 0 replicates.
void configure(ann_missmatch& f, PopGenetics& p, settings& s) {
    f.name = p.name;
    f.model_kind = 2;
    f.replicates = s.NumBootExpDem > 0 ? s.NumBootExpDem : 0;
    f.alpha = 0.05;
    f.obs_pol_sites = p.num_poly_loci;
}

// The rows of one sample in the mismatch batch files, each written whole.
struct Rows {
    // One text per batch file, gathered while the block runs and sent out at its end. The open
    // flag follows ofs_mismatch alone, but each of the four files is tested again before its row
    // is written.
    TTextStream sudden, sp3, sp4, only;
    bool open = false;
};

// Fits of the sudden expansion; false when the fit failed.
bool est_demog_mis(PopGenetics& p, settings& s, std::ostream& doc, Rows& rows) {
    // The observation is taken anew for this fit, so the spatial fit starts from the counts of the
    // sample and not from what this one leaves in its own object.
    ann_missmatch fit(observation(p), &s);
    fit.init_data(0, 0, 0, 1.0);
    configure(fit, p, s);
    fit.solve_least_square_rh(doc);
    const bool failed = fit.failed != 0;
    // The row takes theta0, tau, theta1, while the record below begins with tau. The caller has
    // already put the mean and the variance on the row, so these three columns follow them.
    if (rows.open)
        rows.sudden << value(fit.theta0, failed) << "\t" << value(fit.tau, failed) << "\t"
                    << value(fit.theta1, failed) << "\t";
    double* r = p.sudden_exp_fit;
    // The whole record is set to -1, so no number of an earlier fit can pass for a result of this
    // one.
    if (failed) {
        for (int i = 0; i < PopGenetics::kExpFitValues; ++i) r[i] = -1;
    } else {
        r[0] = fit.tau;
        r[1] = fit.theta0;
        r[2] = fit.theta1;
        // The sixteen results fill slots 3 to 18, so kExpFitValues must be at least 19.
        for (int i = 0; i < 16; ++i) r[3 + i] = fit.results[i];
    }
    return !failed;
}

// The spatial fits the settings ask for; each writes its own row. False
// when one of them failed.
bool est_spatial_mis(PopGenetics& p, settings& s, std::ostream& doc, Rows& rows) {
    // One object serves both spatial fits. The values of the four-parameter fit are put on their
    // row before the three-parameter solve runs on the same object, so the two parts cannot be
    // interleaved.
    mismatchSpatialExpansion fit(observation(p), &s);
    fit.init_data(0, 0, 0, 0, 1.0);
    configure(fit, p, s);
    // 2 asks for both fits, 3 for the three-parameter one alone, 4 for the four-parameter one
    // alone.
    const int kind = s.MismatchSpatialExpNumParams;
    bool ok = true;
    if (kind == 2 || kind == 4) {
        fit.solve_least_square_spatial_expansion_4_par(doc);
        const bool failed = fit.failed != 0;
        ok = ok && !failed;
        if (rows.open)
            rows.sp4 << value(fit.theta0, failed) << "\t" << value(fit.tau, failed) << "\t"
                     << value(fit.theta1, failed) << "\t" << value(fit.M, failed) << "\t";
    }
    // The summary record keeps the three-parameter fit only: tau, theta1 and M in slots 0 to 2,
    // twelve results in 3 to 14 and the four quantiles of M in 15 to 18. The four-parameter fit
    // leaves its values on its batch row.
    double* r = p.spatial_exp_fit;
    if (kind == 2 || kind == 3) {
        fit.solve_least_square_spatial_expansion_3_par(doc);
        const bool failed = fit.failed != 0;
        ok = ok && !failed;
        if (rows.open)
            rows.sp3 << value(fit.tau, failed) << "\t" << value(fit.theta1, failed) << "\t"
                     << value(fit.M, failed) << "\t";
        if (failed) {
            for (int i = 0; i < PopGenetics::kExpFitValues; ++i) r[i] = -1;
        } else {
            r[0] = fit.tau;
            r[1] = fit.theta1;
            r[2] = fit.M;
            for (int i = 0; i < 12; ++i) r[3 + i] = fit.results[i];
            for (int i = 0; i < 4; ++i) r[15 + i] = fit.M_quantiles[i];
        }
    } else {
        // The constant-size record holds no other fit.
        for (int i = 0; i < PopGenetics::kExpFitValues; ++i) r[i] = -1;
    }
    return ok;
}

// The observed and expected counts, classes 0 .. M.
void distribution_table(Block& b) {
    PopGenetics& p = b.pop;
    // Without a last expected class the table ends at the largest observed difference.
    const int M = p.mm_max_class > 0 ? p.mm_max_class : p.max_pairwise_diff;
    TTextStream os;
    os << std::setw(8) << "#Diff." << std::setw(8) << "Count" << std::setw(12) << "Exp. Count"
       << "\n"
       << std::setw(8) << "------" << std::setw(8) << "-----" << std::setw(12) << "----------"
       << "\n";
    // With no class above 0, or without the two arrays, every pair is shown in class 0. Ten gene
    // copies then give the single row 0, 45, 0. This test also keeps the loop below from reading a
    // null array.
    if (M == 0 || !p.mm_counts || !p.mm_freqs) {
        os << right(0, 8) << right(number_of_pairs(p.sampleSize), 8) << right(0, 8) << "\n";
    } else {
        // The expected curve can run far past the data, so the table stops at twice the largest
        // observed difference. With M = 30 and a largest difference of 10, the last row is class
        // 20.
        const int last = M < 2 * p.max_pairwise_diff ? M : 2 * p.max_pairwise_diff;
        for (int i = 0; i <= last; ++i)
            os << right(i, 8) << right(p.mm_counts[i], 8) << fixed(p.mm_freqs[i], 12, 3) << "\n";
    }
    b.write(os.str());
}

// The text begins with the line breaks its callers leave out and ends without one, so whatever is
// written next has to open with its own.
void mean_and_variance(Block& b) {
    b.write("\n\nMismatch observed mean              : " + fixed(b.pop.mm_obs_mean, 12, 3) +
            "\nMismatch observed variance          : " + fixed(b.pop.mm_obs_var, 12, 3));
}

// The path for microsatellite and standard samples: distances, then the distribution, then a
// report of the moment estimates which compute_mm_distr leaves in the population. No batch row is
// written here.
void allelic_block(Block& b) {
    PopGenetics& p = b.pop;
    // The choice of distance has to be on the sample before the matrix is computed. The test of
    // the kind is also what makes the cast valid.
    if (b.kind == kMicrosat)
        static_cast<PopulMicrosat&>(p).size_dist_flag = b.s.MismatchDistanceMethod;
    // This stream is not attached to a file, so text written to it goes nowhere; the block prints
    // the results itself.
    std::fstream scratch;
    p.compute_distance_matrix(nullptr, &b.s, 0);
    p.compute_mm_distr(scratch, b.s);
    distribution_table(b);
    mean_and_variance(b);
    // A variance below the mean, or one that is practically zero, rules the estimates out: a mean
    // of 4.2 with a variance of 3.9 ends here. The negated comparison also catches a variance that
    // is not a number, which a plain "<=" would let through.
    if (p.mm_obs_var < p.mm_obs_mean || !(p.mm_obs_var > 1e-7)) {
        b.write(
            "\n\nImposible to estimate the parameters of the sudden expansion model of Rogers "
            "1995\nusing the current observed mismatch distribution\n");
    } else {
        b.write("\n\nParameters estimated under the sudden expansion model of Rogers 1995\n" +
                std::string("\nTheta_0                             : ") +
                fixed(p.mm_theta0, 12, 3) +
                "\nTau                                 : " + fixed(p.mm_tau, 12, 3) +
                "\nHarpending's Raggedness index       : " + fixed(p.mm_raggedness, 12, 3));
        // With no degrees of freedom only the test is left out; theta, tau and the raggedness
        // index above are still reported.
        if (p.mm_chi2_df <= 0) {
            b.write(
                "\n\nImpossible to perform a test of goodness of fit between observed "
                "\nand expected mismatch counts : Expected distribution could not be "
                "computed");
        } else {
            b.write("\n\nTest of goodness of fit between observed and expected mismatch counts \n" +
                    std::string("\nChi2 value                          : ") +
                    fixed(p.mm_chi2, 15, 3) + "\nP value                             : " +
                    fixed(p.mm_chi2_P, 15, 3) + " (" + std::to_string(p.mm_chi2_df) + " d.f.)");
        }
    }
    b.write("\n");
}

// The path for DNA and RFLP samples. The method is set first, then distances and distribution are
// computed, then the requested fits run and add to the rows, and the observed counts close each
// row. If the distances fail, the rows are finished with NA and the block returns before any fit.
void sequence_block(Block& b) {
    PopGenetics& p = b.pop;
    settings& s = b.s;
    const bool dna = b.kind == kDna;
    std::string method, method_col;
    if (dna) {
        PopulDNA& d = static_cast<PopulDNA&>(p);
        // These fields have to be set before compute_distance_matrix. The diversity block stores
        // its own method and gamma value in the same fields, so nothing can be assumed about what
        // they hold on entry.
        d.dist_method = s.MismatchDistanceMethod;
        d.gamma_a = s.MismatchGammaAValue;
        d.indel_weight = s.DeletionWeight;
        d.transition_weight = s.TransitionWeight;
        d.transversion_weight = s.TranversionWeight;
        method = dna_method_name(d.dist_method);
        // A gamma value of 0 means no correction. The row says inf for it, because an infinite
        // shape parameter is the case of equal rates at all sites.
        method_col = std::string(dna_method_code(d.dist_method)) + "\t" +
                     (d.gamma_a != 0 ? plain(d.gamma_a) : std::string(" inf")) + "\t";
    } else {
        PopulRFLP& r = static_cast<PopulRFLP&>(p);
        r.indel_weight = s.DeletionWeight;
        r.dist_method = s.MismatchDistanceMethod;
        method = r.dist_method == 1 ? "Proportion of difference" : "Pairwise difference";
        // RFLP distances have no gamma value here; the inf fills the column so that the rows keep
        // the layout of the DNA ones.
        method_col = method + "\t inf\t";
    }
    std::fstream scratch;
    // The distribution is built from the matrix, so the && keeps compute_mm_distr from running
    // when the distances failed.
    const bool distances = p.compute_distance_matrix(nullptr, &s, 1) != 0;
    const bool computed = distances && p.compute_mm_distr(scratch, s) != 0;
    const double g = dna ? static_cast<PopulDNA&>(p).gamma_a : 0;

    if (dna) {
        b.write("Distance method : " + method +
                (g == 0 ? std::string(" (no Gamma correction)\n\n")
                        : " (Gamma correction : a=" + plain(g) + ")\n\n"));
    } else {
        b.write("Distance method : " + method + "\n\n");
        // For RFLP samples the table of classes goes into the document here; for DNA this block
        // puts the observed counts on the batch rows.
        if (distances) distribution_table(b);
    }

    Rows rows;
    rows.open = _MISMATCH_ && ofs_mismatch && ofs_mismatch->is_open();
    // Building a std::string from a null pointer is undefined, so a missing file or sample name is
    // replaced by an empty one between its quotes.
    const std::string names =
        "\"" + std::string(settings::input_file.str ? settings::input_file.str : "") + "\"\t\"" +
        std::string(p.name.str ? p.name.str : "") + "\"\t";
    if (rows.open) {
        // The three fit rows share this start. The row of rows.only has no method columns and gets
        // its names further down.
        rows.sudden << names << method_col;
        rows.sp3 << names << method_col;
        rows.sp4 << names << method_col;
    }
    if (!distances) {
        // No distribution, and no fit of one: the document says why, the
        // rows read NA where their values would stand.
        b.distances_failed(method.c_str(), g,
                           "MismatchDistanceMethod=" + std::to_string(s.MismatchDistanceMethod));
        // A later summary must not show fits left in these arrays by another run, so both are
        // marked as not available.
        for (double& v : p.sudden_exp_fit) v = -1;
        for (double& v : p.spatial_exp_fit) v = -1;
        if (rows.open) {
            // These two NA stand in the columns of the mean and the variance; the NA added in the
            // loop stands for the distribution.
            if (s.MismatchDemogExp) rows.sudden << "NA\tNA\t";
            if (s.MismatchSpatialExp) rows.sp3 << "NA\tNA\t";
            const std::pair<TBatchStream*, std::ostringstream*> files[4] = {
                {ofs_mismatch, &rows.sudden},
                {ofs_mismatch_sp3, &rows.sp3},
                {ofs_mismatch_sp4, &rows.sp4},
                {ofs_only_mismatch, &rows.only}};
            rows.only << names;
            for (const auto& f : files) {
                if (!f.first || !f.first->is_open()) continue;
                *f.first << f.second->str() << "NA\n";
                f.first->flush();
            }
        }
        b.write("\n");
        return;
    }
    // A stream without a buffer ignores what is written to it, so the fits can be handed a valid
    // reference even when there is no document.
    std::ostream discard(nullptr);
    std::ostream& doc = b.out ? static_cast<std::ostream&>(*b.out) : discard;
    // The same threshold as in allelic_block: a sample whose pairs differ by almost the same
    // number leaves no spread to fit a curve to.
    const bool fittable = computed && p.mm_obs_var > 1e-7;
    const char* too_small =
        "\n\n    The variance of the mismatch distribution is to small,\n"
        "    no demographic parameters can be estimated.\n";
    // DNA headings stand between two rows of 54 stars, the others above a row of dashes. Each ends
    // with the observed mean and variance, so these are shown even if no fit follows.
    auto heading = [&](const char* framed, const char* plain_heading) {
        if (dna)
            b.write("\n\n" + std::string(54, '*') + "\n" + framed + "\n" + std::string(54, '*'));
        else
            b.write("\n\n" + std::string(plain_heading) + "\n" + std::string(53, '-'));
        mean_and_variance(b);
    };
    if (s.MismatchDemogExp) {
        heading("Parameters estimated under the sudden expansion model:",
                "Estimated parameters from the sudden expansion model:");
        // This has to stay ahead of est_demog_mis, which appends theta0, tau and theta1 behind the
        // mean and the variance.
        if (rows.open) rows.sudden << p.mm_obs_mean << "\t" << p.mm_obs_var << "\t";
        if (!fittable) {
            b.write(too_small);
            for (double& v : p.sudden_exp_fit) v = -1;
        } else {
            est_demog_mis(p, s, doc, rows);
            b.write("\n");
        }
    }
    if (s.MismatchSpatialExp) {
        heading("Parameters estimated under the spatial expansion model:",
                "Estimated parameters from the spatial expansion model:");
        if (rows.open) {
            rows.sp3 << p.mm_obs_mean << "\t" << p.mm_obs_var << "\t";
            // The same condition as in est_spatial_mis, so the four-parameter row gets a mean and
            // a variance only when that fit is asked for.
            if (s.MismatchSpatialExpNumParams == 2 || s.MismatchSpatialExpNumParams == 4)
                rows.sp4 << p.mm_obs_mean << "\t" << p.mm_obs_var << "\t";
        }
        const int kind = s.MismatchSpatialExpNumParams;
        if (kind < 2 || kind > 4) {
            // Told where the fit would stand, in the words of the log.
            b.write("\n\n    No fit is made: MismatchSpatialExpNumParams=" + std::to_string(kind) +
                    " selects none\n    (2: both fits, 3: theta, M and tau, 4: theta0, theta1, M "
                    "and tau).\n");
            for (double& v : p.spatial_exp_fit) v = -1;
        } else if (!fittable) {
            b.write(too_small);
            for (double& v : p.spatial_exp_fit) v = -1;
        } else {
            est_spatial_mis(p, s, doc, rows);
        }
    }
    if (rows.open) {
        rows.only << names;
        // The same choice of last class as in distribution_table, used here only to tell whether
        // there is anything above class 0.
        const int M = p.mm_max_class > 0 ? p.mm_max_class : p.max_pairwise_diff;
        if (M == 0 || !p.mm_counts || !p.mm_freqs) {
            // All pairs are then alike, and their number is the one count on the row.
            const long long pairs = number_of_pairs(p.sampleSize);
            rows.sudden << pairs;
            rows.sp3 << pairs;
            rows.sp4 << pairs;
        } else {
            // Only classes up to the largest observed difference are written, since beyond it no
            // pair is left to count. A largest difference of 7 gives eight counts, so the number
            // of columns changes from sample to sample.
            for (int i = 0; i <= p.max_pairwise_diff; ++i) {
                rows.sudden << p.mm_counts[i] << "\t";
                rows.sp3 << p.mm_counts[i] << "\t";
                rows.sp4 << p.mm_counts[i] << "\t";
                rows.only << p.mm_counts[i] << "\t";
            }
        }
        const std::pair<TBatchStream*, TTextStream*> files[4] = {{ofs_mismatch, &rows.sudden},
                                                                 {ofs_mismatch_sp3, &rows.sp3},
                                                                 {ofs_mismatch_sp4, &rows.sp4},
                                                                 {ofs_only_mismatch, &rows.only}};
        // A file that is null or closed loses its own row and does not hold up the others. The
        // flush hands each finished row over before the next sample begins.
        for (const auto& f : files) {
            if (!f.first || !f.first->is_open()) continue;
            *f.first << f.second->str() << "\n";
            f.first->flush();
        }
    }
    b.write("\n");
}

}  // namespace

// The last argument tells References where a citation stands in the list: 0 for the first, 2 for
// the last, 1 for those between. A new key therefore changes the array size, the loop bound and
// the index that gets the 2.
void mismatch_citations(Block& b) {
    if (!b.out) return;
    static const char* const kKeys[5] = {"Rogers_Harpending", "Rogers", "Harpending",
                                         "Schneider_Excoffier", "Ray_Currat_Excoffier"};
    for (int i = 0; i < 5; ++i)
        References(*b.out, my_string(kKeys[i]), i == 0 ? 0 : i == 4 ? 2 : 1);
}

// The kind decides which casts the chosen path makes, so it has to agree with the real class of
// the population.
void mismatch_block(Block& b) {
    if (b.kind == kDna || b.kind == kRflp)
        sequence_block(b);
    else
        allelic_block(b);
}

}  // namespace sampledriver
